#pragma once
#include "Support/HttpClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

class QUrl;

// Rules of the tutor-approved answer: question keys, admission, the submit body with its
// dialog excerpt, the prompt after approval, how the answer or its failure is shown, and the
// log-safe form of a text. Pure; safe on any thread.
namespace MentorAnswer {

// One chat turn as the gate sees it. role is "user", "assistant" or "parent"; answerKey names
// the question a tutor-authorised answer belongs to (may be empty).
struct Turn {
    QString role;
    QString text;
    QString answerKey;
    bool operator==(const Turn &) const = default;
};

enum class Admit { Write, Already, Inflight };

// One entry of the dialog excerpt: role "student" or "ai".
struct DialogItem {
    QString role;
    QString text;
    bool operator==(const DialogItem &) const = default;
};

inline const QString roleLabel = QStringLiteral("导师授权");
inline const QString alreadyInChat = QStringLiteral("本题的导师授权答案已经在对话里");
inline const QString writingNow = QStringLiteral("正在生成本题的导师授权答案");
inline const QString revealing = QStringLiteral("导师已允许给答案，正在把答案放进这条问答。");
inline const QString unboundLine = QStringLiteral("请先在登录页绑定导师后再答案");
inline const QString emptyLine = QStringLiteral("这次没有写出答案。请再点一次「答案」。");

// " a\t\n b " -> "a b", at most 400 characters: questions differing only in spacing share a key.
[[nodiscard]] QString key(const QString &question);
// Blank, or carrying the empty-answer or model-failure words.
[[nodiscard]] bool isFailed(const QString &answer);
// The tutor-authorised turn answering the question: one keyed to it, else the last unkeyed one.
[[nodiscard]] std::optional<Turn> existing(const QList<Turn> &turns, const QString &question);
// An answer in the chat or in done wins over inflight.
[[nodiscard]] Admit admit(const QList<Turn> &turns, const QString &question, const QSet<QString> &done,
                          const QSet<QString> &inflight);
// Drops a repeated "答案：" block (same first line) and keeps the first.
[[nodiscard]] QString collapseRepeated(const QString &answer);
[[nodiscard]] QString userPrompt(const QString &question);
[[nodiscard]] QString waitingLine(const QString &mentorName);
// The answer, or the failure line with the error note made log-safe.
[[nodiscard]] QString present(const QString &text, const QString &errorNote, const QString &vendor,
                              const QString &model);
[[nodiscard]] QString vendor(const QString &model);
// Non-blank turns, "user" -> "student" and the rest "ai", 1500 characters each, the last 30.
[[nodiscard]] QList<DialogItem> dialogItems(const QList<Turn> &turns);
// The submit body. The account token never goes in it (see serviceRequest); "bind_code" is the
// given code, else the six digits of a "stub_" token, else "".
[[nodiscard]] QJsonObject submitFields(const QString &requestID, const QString &question, const QString &account,
                                       const QString &token, const QString &bindCode, const QList<DialogItem> &dialog,
                                       const std::optional<QByteArray> &imageJPEG);
// A GET to the answer-request service (submit or status; the caller sets method and body) with
// a 30 s limit, carrying a real account token as "Authorization: Bearer …"; a blank or "stub_"
// token adds no header.
[[nodiscard]] HttpClient::Request serviceRequest(const QUrl &url, const QString &token);
// Every key the pasted-key rules find ("AIza…", "xai-…", a long random token) keeps only its
// vendor prefix, every "sk-…" run, "Bearer …" value, signed token ("eyJ….….…") and value of a
// query parameter named for a secret ("?token=…") is masked whole; at most 180
// characters remain. "bad sk-abc123 x" -> "bad sk-*** x".
[[nodiscard]] QString redact(const QString &text);
}
