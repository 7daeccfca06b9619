#pragma once
#include "Mentor/MentorAnswer.h"
#include "Support/Clock.h"
#include "Support/HttpClient.h"
#include "Support/Places.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// The local trace of answer requests and support messages (JSON lines kept both under the
// caller's root and in ~/.rodaza), the answer-request submission and the support-feedback
// exchange, at the addresses the account gate gives.
namespace AnswerRecords {

inline const QString answerRequestsFile = QStringLiteral("answer_requests.jsonl");
inline const QString feedbackRecordsFile = QStringLiteral("feedback_records.jsonl");
// Records and bodies name the desk's platform so; the service reads this word.
inline const QString recordPlatform = QStringLiteral("Linux");

struct FeedbackResult {
    bool ok = false;
    QString note;
    bool operator==(const FeedbackResult &) const = default;
};
struct FeedbackNote {
    bool ok = false;
    QString note;
    QString failKind; // "", "network", "auth" or "other"
    bool operator==(const FeedbackNote &) const = default;
};

// {"msg_id":…,"question":<first 500 characters>,"status":"pending","ts":…} and a line feed;
// keys sorted, "/" written "\/", non-ASCII as UTF-8.
[[nodiscard]] QString answerRequestJSONLine(const QString &messageID, const QString &question, qint64 timestamp);
// account "" -> "未登录"; the message trimmed, 2000 characters; "fail_kind" only when not empty.
[[nodiscard]] QString feedbackRecordJSONLine(const QString &message, const QString &account, const QString &platform,
                                             qint64 timestamp, const QString &outcome, const QString &failKind);
// Each record file's size at most; older lines go whole to make room.
inline constexpr qint64 recordCapBytes = 1024 * 1024;
// Appends the whole line to primaryRoot/fileName and <home>/.rodaza/fileName (home is homeRoot,
// else the user's home), each kept within recordCapBytes. Failures are ignored, root by root.
void appendLineToRoots(const QString &line, const QString &fileName, const QString &primaryRoot,
                       const std::optional<QString> &homeRoot = std::nullopt);

// Records the request, then posts it to the H5 base's submit page without waiting for the
// reply; the post runs on the calling thread's event loop.
void persistAndSubmitAnswerRequest(const QString &messageID, const QString &question, const QString &account,
                                   const QString &primaryRoot, const std::optional<QByteArray> &imageJPEG,
                                   const HttpClient &http, const EnvMap &env = Places::processEnvironment(),
                                   const std::optional<QString> &homeRoot = std::nullopt,
                                   const Clock &clock = Clock::system());

// How long the support request may take, and who may end it early (a watchdog that gave up).
struct FeedbackLimits {
    int timeoutMs = 35 * 1000;
    std::shared_ptr<HttpClient::Stopper> stopper;
};
// Sends a support message to the administrator and records the attempt; completes on the
// calling thread. http must outlive the returned task. A stopped send tries no further address.
[[nodiscard]] QCoro::Task<FeedbackResult> sendSupportFeedback(QString message, QString account, QString primaryRoot,
                                                              EnvMap env, const HttpClient &http,
                                                              std::optional<QString> homeRoot = std::nullopt,
                                                              Clock clock = Clock::system(),
                                                              FeedbackLimits limits = {});
// How a feedback reply reads: 200 with data.record_id succeeds; 401/403 is "auth"; else "other".
[[nodiscard]] FeedbackNote noteFromFeedbackResponse(int status, const QByteArray &data);

// " a@b.cn " -> "a@b.cn"; a masked label ("*") or text without "@" -> "".
[[nodiscard]] QString contactForMail(const QString &account);
// The newest non-blank "user" turn, else the newest non-blank turn; trimmed, maxLength characters.
[[nodiscard]] QString extractMentorQuestion(const QList<MentorAnswer::Turn> &turns, qsizetype maxLength);
}
