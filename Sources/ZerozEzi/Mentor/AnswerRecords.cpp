/*
 * Keeps a JSON line for each answer request and support message, and sends both to the service. An
 * answer request is written down as pending first and then posted with nobody waiting, so its line
 * never learns the result. A support message goes the other way: its addresses are tried in turn,
 * and one line is written when the outcome is known. Both paths share appendLineToRoots for the
 * files and jsonPost for the requests, while the last functions read replies and pick out texts
 * without touching files or the network.
 */
#include "Mentor/AnswerRecords.h"

#include "Services/AccountGate.h"
#include "Support/Files.h"
#include "Support/HttpClient.h"
#include "Support/Json.h"
#include "Support/Text.h"
#include "Updates/SupportSendMachine.h"

#include <QJsonObject>
#include <QUrl>

namespace AnswerRecords {
namespace {

// The question and message lengths cut the local record and the posted body alike, so the two
// carry the same text. accountLength applies only to what is posted; the record keeps the account
// whole.
constexpr qsizetype questionLength = 500;
constexpr qsizetype messageLength = 2000;
constexpr qsizetype accountLength = 120;
constexpr int submitTimeoutMs = 30 * 1000;

const QString outcomeSuccess = QStringLiteral("success");
const QString outcomeFailed = QStringLiteral("failed");
const QString failNetwork = QStringLiteral("network");
const QString failAuth = QStringLiteral("auth");
const QString failOther = QStringLiteral("other");

HttpClient::Request jsonPost(const QUrl &url, const QByteArray &body, int timeoutMs)
{
    HttpClient::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    request.body = body;
    request.timeoutMs = timeoutMs;
    return request;
}

qint64 unixSeconds(const Clock &clock)
{
    return clock.now().toSecsSinceEpoch();
}

}

QString answerRequestJSONLine(const QString &messageID, const QString &question, qint64 timestamp)
{
    const QJsonObject record{
        {QStringLiteral("msg_id"), messageID},
        {QStringLiteral("question"), Text::graphemePrefix(question, questionLength)},
        {QStringLiteral("status"), QStringLiteral("pending")},
        {QStringLiteral("ts"), timestamp},
    };
    return QString::fromUtf8(Json::write(record)) + u'\n';
}

QString feedbackRecordJSONLine(const QString &message, const QString &account, const QString &platform,
                               qint64 timestamp, const QString &outcome, const QString &failKind)
{
    // The message is trimmed before it is cut, so blanks at its start do not use up the 2000
    // characters.
    QJsonObject record{
        {QStringLiteral("account"), account.isEmpty() ? QStringLiteral("未登录") : account},
        {QStringLiteral("message"), Text::graphemePrefix(Text::trimmed(message), messageLength)},
        {QStringLiteral("outcome"), outcome},
        {QStringLiteral("platform"), platform},
        {QStringLiteral("to_email"), AccountGate::adminSupportEmail},
        {QStringLiteral("ts"), timestamp},
    };
    // A successful send passes an empty failKind, so its line has no such key at all.
    if (!failKind.isEmpty())
        record.insert(QStringLiteral("fail_kind"), failKind);
    return QString::fromUtf8(Json::write(record)) + u'\n';
}

void appendLineToRoots(const QString &line, const QString &fileName, const QString &primaryRoot,
                       const std::optional<QString> &homeRoot)
{
    const QString home = homeRoot.value_or(Places::home());
    const QByteArray bytes = line.toUtf8();
    for (const QString &root : {primaryRoot, home + QStringLiteral("/.rodaza")}) {
        // Pupil questions: a private folder, and each line lands in one write at the end.
        (void)Files::makePrivateFolder(root);
        (void)Files::appendLineKeepingNewest(root + u'/' + fileName, bytes, recordCapBytes, Files::Torn::NewLine);
    }
}

void persistAndSubmitAnswerRequest(const QString &messageID, const QString &question, const QString &account,
                                   const QString &primaryRoot, const std::optional<QByteArray> &imageJPEG,
                                   const HttpClient &http, const EnvMap &env,
                                   const std::optional<QString> &homeRoot, const Clock &clock)
{
    // Recorded before the address is looked at, so a request that cannot be posted still leaves
    // its pending line.
    appendLineToRoots(answerRequestJSONLine(messageID, question, unixSeconds(clock)), answerRequestsFile, primaryRoot,
                      homeRoot);
    // StrictMode makes a malformed address invalid instead of letting QUrl repair it. The scheme
    // is checked as well because a relative address such as "host/submit" counts as valid but
    // names no protocol to send by.
    const QUrl url(AccountGate::requestsSubmitURL(env), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    QJsonObject body{
        {QStringLiteral("msg_id"), messageID},
        {QStringLiteral("question"), Text::graphemePrefix(question, questionLength)},
        {QStringLiteral("student"), account.isEmpty() ? QStringLiteral("Mac端学生") : account},
    };
    // Without a picture the key is left out, not sent empty.
    if (imageJPEG && !imageJPEG->isEmpty())
        body.insert(QStringLiteral("image_b64"), QString::fromLatin1(imageJPEG->toBase64()));
    // Nobody waits for the answer: the task runs on by itself once dropped.
    (void)http.send(jsonPost(url, Json::write(body), submitTimeoutMs));
}

// A coroutine can be suspended after its caller has moved on, so the texts, env, clock and limits
// are taken by value and live in its frame. Only http is a reference.
QCoro::Task<FeedbackResult> sendSupportFeedback(QString message, QString account, QString primaryRoot, EnvMap env,
                                                const HttpClient &http, std::optional<QString> homeRoot,
                                                Clock clock, FeedbackLimits limits)
{
    // A blank message ends here with a note: nothing is sent and no line is recorded.
    const QString trimmed = Text::trimmed(message);
    if (trimmed.isEmpty())
        co_return FeedbackResult{false, SupportSendMachine::emptyMessageNote};
    // Reads the clock when called, so "ts" is the time the outcome was known, not the time sending
    // began. It must be called once on each path that follows.
    const auto record = [&](const QString &outcome, const QString &failKind) {
        appendLineToRoots(feedbackRecordJSONLine(message, account, recordPlatform, unixSeconds(clock), outcome, failKind),
                          feedbackRecordsFile, primaryRoot, homeRoot);
    };
    const QStringList urls = AccountGate::feedbackPostURLs(env);
    // Having no address to post to is recorded as a network failure, the same as addresses that
    // never replied.
    if (urls.isEmpty()) {
        record(outcomeFailed, failNetwork);
        co_return FeedbackResult{false, SupportSendMachine::failNote};
    }
    // Built once and posted unchanged to each address tried. "contact" is empty when the account
    // is not a usable mail address, while "account" still carries the label.
    const QByteArray body = Json::write(QJsonObject{
        {QStringLiteral("message"), Text::graphemePrefix(trimmed, messageLength)},
        {QStringLiteral("account"), Text::graphemePrefix(account, accountLength)},
        {QStringLiteral("contact"), contactForMail(account)},
        {QStringLiteral("platform"), recordPlatform},
    });
    for (const QString &url : urls) {
        // Each address gets the full timeout: with the default 35 s, two silent addresses can take
        // about 70 s together.
        HttpClient::Request request = jsonPost(QUrl(url), body, limits.timeoutMs);
        request.stopper = limits.stopper;
        const HttpClient::Outcome reply = co_await http.send(std::move(request));
        // Leaves the loop, not the function, so a stopped send is still recorded below as a
        // network failure.
        if (reply.error == HttpClient::Error::Stopped)
            break;
        // No HTTP reply at all: try the next address.
        if (!reply.status)
            continue;
        // Any HTTP status settles the send, a 500 included; the remaining addresses are for the
        // case of no reply at all.
        const FeedbackNote read = noteFromFeedbackResponse(*reply.status, reply.body);
        record(read.ok ? outcomeSuccess : outcomeFailed, read.failKind);
        co_return FeedbackResult{read.ok, read.note};
    }
    record(outcomeFailed, failNetwork);
    co_return FeedbackResult{false, SupportSendMachine::failNote};
}

FeedbackNote noteFromFeedbackResponse(int status, const QByteArray &data)
{
    if (status == 200) {
        // A body that does not parse, or has no "data", becomes an empty object and so an empty
        // id. A 200 carrying some other page therefore reads as "other", not as success.
        const auto payload = Json::object(Json::parseObject(data).value_or(QJsonObject{}), QStringLiteral("data"));
        const QString id =
            Text::trimmed(Json::string(payload.value_or(QJsonObject{}), QStringLiteral("record_id")).value_or(QString()));
        if (!id.isEmpty())
            return {true, SupportSendMachine::successNote(id), {}};
        return {false, SupportSendMachine::failNote, failOther};
    }
    if (status == 401 || status == 403)
        return {false, SupportSendMachine::failNote, failAuth};
    return {false, SupportSendMachine::failNote, failOther};
}

QString contactForMail(const QString &account)
{
    const QString t = Text::trimmed(account);
    // The "*" test is needed beside the "@" test: a masked label such as "a***@b.cn" has an "@"
    // but cannot receive mail.
    if (t.isEmpty() || t.contains(u'*') || !t.contains(u'@'))
        return {};
    return Text::graphemePrefix(t, accountLength);
}

QString extractMentorQuestion(const QList<MentorAnswer::Turn> &turns, qsizetype maxLength)
{
    // The first pass looks at user turns only, the second at every role, each from the newest
    // back. With user "Q1", assistant "ok" and a blank user turn, the first pass skips the blank
    // one and returns "Q1", never reaching "ok".
    for (const bool userOnly : {true, false}) {
        for (auto it = turns.crbegin(); it != turns.crend(); ++it) {
            if (userOnly && it->role != QLatin1String("user"))
                continue;
            const QString t = Text::trimmed(it->text);
            if (!t.isEmpty())
                return Text::graphemePrefix(t, maxLength);
        }
    }
    return {};
}
}
