/*
 * Decides whether a question still needs a tutor-authorised answer, and shapes the texts and
 * requests around it. key() gives a question the identity that existing() and admit() compare. The
 * excerpt from dialogItems() goes into the body built by submitFields(), while the account token
 * travels apart from it, in the header set by serviceRequest(). When a model run ends, present()
 * yields the answer or a failure line whose note has passed through redact(). isFailed()
 * recognises those failure lines, so a failed turn does not count as an answer and the question
 * can be tried again.
 */
#include "Mentor/MentorAnswer.h"

#include "Dialog/DialogSkills.h"
#include "Services/AccountGate.h"
#include "Support/Regex.h"
#include "Support/Text.h"

#include <QJsonArray>
#include <QStringList>
#include <QUrl>

namespace MentorAnswer {
namespace {

// These two phrases must stay in step with emptyLine and with the line present() builds. If the
// wording drifts apart, isFailed() takes a failure for an answer and admit() refuses another try.
const QString noAnswerWords = QStringLiteral("这次没有写出答案");
const QString modelFailedWords = QStringLiteral("【大模型失败】");
const QString answerHead = QStringLiteral("答案：");
const QString unnamed = QStringLiteral("未选择");

constexpr qsizetype keyLength = 400;
constexpr qsizetype dialogTextLength = 1500;
constexpr qsizetype dialogTurns = 30;
constexpr qsizetype redactedLength = 180;
constexpr int requestTimeoutMs = 30 * 1000;

// Goes by code point, because a number outside the basic plane takes two QChars. An empty text
// passes, so the caller checks the length first.
bool allNumbers(const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        if (!QChar::isNumber(c))
            return false;
    }
    return true;
}

QString orUnnamed(const QString &text)
{
    const QString t = Text::trimmed(text);
    return t.isEmpty() ? unnamed : t;
}

}

QString key(const QString &question)
{
    QStringList pieces;
    QString piece;
    for (const QChar c : question) {
        if (c.isSpace()) {
            // Hands over the finished piece and leaves it empty for the next. In a run of blanks
            // only the first finds something to store, so no empty pieces are joined.
            if (!piece.isEmpty())
                pieces.append(std::exchange(piece, {}));
        } else {
            piece.append(c);
        }
    }
    // The last word has no blank after it to close it; without this step "a b" would give the key
    // "a".
    if (!piece.isEmpty())
        pieces.append(piece);
    // Cut after joining, so extra blanks in the question do not count towards the 400 characters.
    return Text::graphemePrefix(pieces.join(u' '), keyLength);
}

bool isFailed(const QString &answer)
{
    return Text::trimmed(answer).isEmpty() || answer.contains(noAnswerWords) || answer.contains(modelFailedWords);
}

std::optional<Turn> existing(const QList<Turn> &turns, const QString &question)
{
    const QString k = key(question);
    std::optional<Turn> fallback;
    for (const Turn &turn : turns) {
        // Failed answers are passed over even when keyed to this question, which is what lets it
        // be asked again.
        if (turn.role != QLatin1String("parent") || isFailed(turn.text))
            continue;
        const QString answerKey = Text::trimmed(turn.answerKey);
        if (answerKey == k)
            return turn;
        // An answer keyed to another question is neither returned nor kept as the fallback. Each
        // later unkeyed answer replaces the earlier one.
        if (answerKey.isEmpty())
            fallback = turn;
    }
    return fallback;
}

Admit admit(const QList<Turn> &turns, const QString &question, const QSet<QString> &done,
            const QSet<QString> &inflight)
{
    // done and inflight are searched by this shortened form, so callers must fill them with key()
    // results, not raw questions.
    const QString k = key(question);
    if (existing(turns, question) || done.contains(k))
        return Admit::Already;
    return inflight.contains(k) ? Admit::Inflight : Admit::Write;
}

QString collapseRepeated(const QString &answer)
{
    const QString text = Text::trimmed(QString(answer).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    if (text.isEmpty())
        return {};
    // Starts with one empty block so that last() is valid from the first line. A head line opens a
    // new block only when the current one has lines; otherwise an answer beginning with a head
    // would leave an empty block, and block.first() below would have nothing to read.
    QList<QStringList> blocks{{}};
    for (const QString &line : text.split(u'\n')) {
        if (line.startsWith(answerHead) && !blocks.last().isEmpty())
            blocks.append(QStringList{});
        blocks.last().append(line);
    }
    QSet<QString> seenHeads;
    QStringList kept;
    for (const QStringList &block : std::as_const(blocks)) {
        const QString head = Text::trimmedBlanks(block.first());
        if (head.startsWith(answerHead)) {
            // The whole block goes, even if the lines under its head differ: "答案：5", "a", "答案：5",
            // "b" becomes "答案：5", "a". Text before the first head has no head to compare and is
            // kept.
            if (seenHeads.contains(head))
                continue;
            seenHeads.insert(head);
        }
        kept.append(block);
    }
    return Text::trimmed(kept.join(u'\n'));
}

QString userPrompt(const QString &question)
{
    const QString q = Text::trimmed(question);
    return QStringLiteral("导师已授权。请给出这道题的最终答案。\n题目：") + (q.isEmpty() ? QStringLiteral("见图片") : q);
}

QString waitingLine(const QString &mentorName)
{
    const QString name = Text::trimmed(mentorName);
    return QStringLiteral("已将当前对话框发送给【") + (name.isEmpty() ? QStringLiteral("导师") : name)
        + QStringLiteral("】，等待导师授权解锁答案…");
}

QString present(const QString &text, const QString &errorNote, const QString &vendor, const QString &model)
{
    const QString answer = Text::trimmed(text);
    // Any answer text wins, even if an error note came with it.
    if (!answer.isEmpty())
        return answer;
    const QString note = redact(Text::trimmed(errorNote));
    if (note.isEmpty())
        return emptyLine;
    return QStringLiteral("【大模型失败】厂商：") + orUnnamed(vendor) + QStringLiteral("；模型：") + orUnnamed(model)
        + QStringLiteral("；原因：其他错误（") + note + QStringLiteral("）");
}

QString vendor(const QString &model)
{
    return model.toLower().contains(QLatin1String("deepseek")) ? QStringLiteral("DeepSeek") : unnamed;
}

QList<DialogItem> dialogItems(const QList<Turn> &turns)
{
    QList<DialogItem> items;
    for (const Turn &turn : turns) {
        const QString text = Text::trimmed(turn.text);
        if (text.isEmpty())
            continue;
        items.append({turn.role == QLatin1String("user") ? QStringLiteral("student") : QStringLiteral("ai"),
                      Text::graphemePrefix(text, dialogTextLength)});
    }
    // Blank turns are already gone, so they take no places: 34 remaining items lose the oldest 4.
    if (items.size() > dialogTurns)
        items.remove(0, items.size() - dialogTurns);
    return items;
}

QJsonObject submitFields(const QString &requestID, const QString &question, const QString &account,
                         const QString &token, const QString &bindCode, const QList<DialogItem> &dialog,
                         const std::optional<QByteArray> &imageJPEG)
{
    const QString trimmedToken = Text::trimmed(token);
    // A code given by the caller wins; the token is consulted only when there is none.
    QString code = Text::trimmed(bindCode);
    // A "stub_" token stands for a six-digit code typed on this desk.
    if (code.isEmpty() && trimmedToken.startsWith(AccountGate::stubPrefix)) {
        // "stub_123456" gives "123456"; "stub_12345" is too short and leaves the code empty.
        const QString rest = trimmedToken.mid(AccountGate::stubPrefix.size());
        if (rest.toUcs4().size() == 6 && allNumbers(rest))
            code = rest;
    }
    QJsonArray items;
    for (const DialogItem &item : dialog)
        items.append(QJsonObject{{QStringLiteral("role"), item.role}, {QStringLiteral("text"), item.text}});
    QJsonObject body{
        {QStringLiteral("msg_id"), requestID},
        {QStringLiteral("question"), question},
        {QStringLiteral("dialog"), items},
        {QStringLiteral("student"), account.isEmpty() ? QStringLiteral("Mac端学生") : account},
        {QStringLiteral("bind_code"), code},
    };
    if (imageJPEG && !imageJPEG->isEmpty())
        body.insert(QStringLiteral("image_b64"), QString::fromLatin1(imageJPEG->toBase64()));
    return body;
}

HttpClient::Request serviceRequest(const QUrl &url, const QString &token)
{
    HttpClient::Request request;
    request.url = url;
    request.timeoutMs = requestTimeoutMs;
    request.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    if (AccountGate::hasAccountSession(token))
        request.headers.append({"Authorization", "Bearer " + Text::trimmed(token).toUtf8()});
    return request;
}

QString redact(const QString &text)
{
    static const QRegularExpression bearer =
        Regex::compiled(QStringLiteral("\\b(bearer)\\s+\\S+"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression secretKey = Regex::compiled(QStringLiteral("sk-\\S*"));
    // A signed token (JWT) has dots, which the random-token rule refuses, so it is masked by
    // its own shape; a query parameter named for a secret is masked whatever its value.
    static const QRegularExpression jwt =
        Regex::compiled(QStringLiteral("\\beyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+(?:\\.[A-Za-z0-9_-]*)?"));
    // The group keeps the separator and the name, and the value ends at "&", "#" or a blank:
    // "?token=abc&x=1" becomes "?token=***&x=1".
    static const QRegularExpression secretParameter = Regex::compiled(
        QStringLiteral("([?&;][A-Za-z0-9_.-]*(?:token|key|secret|password|signature|sig|auth)[A-Za-z0-9_.-]*=)[^&#\\s]+"),
        QRegularExpression::CaseInsensitiveOption);
    // First, so that the key rules below do not take a piece of a token and leave the rest.
    QString masked = text;
    masked.replace(jwt, QStringLiteral("***"));
    masked.replace(secretParameter, QStringLiteral("\\1***"));
    // Every key the pasted-key rules find keeps only its vendor prefix.
    QString out;
    // Marks the end of the last key copied. The text between keys is taken over unchanged, which
    // relies on the spans coming in ascending order without overlap.
    qsizetype cursor = 0;
    for (const DialogSkills::KeySpan &span : DialogSkills::findKeys(masked)) {
        out += masked.mid(cursor, span.start - cursor) + DialogSkills::keyPrefix(masked.mid(span.start, span.length))
            + QStringLiteral("***");
        cursor = span.start + span.length;
    }
    // The rest after the last key, or the whole text when none was found.
    out += masked.mid(cursor);
    // The word is put back as it was written, so "bearer abc" becomes "bearer ***". Running over
    // text already masked changes nothing further, as "sk-***" stays "sk-***" in the next step.
    out.replace(bearer, QStringLiteral("\\1 ***"));
    out.replace(secretKey, QStringLiteral("sk-***"));
    // Cut last: shortening first could split a key so that no rule recognises it, and its
    // beginning would stay readable.
    return Text::graphemePrefix(out, redactedLength);
}
}
