#include "ChatPlain.h"
#include "ChatRefusal.h"

#include "Chat/LLMDefaults.h"
#include "Support/Text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>

namespace ChatPlain {
namespace {

bool isFixedFailureLine(const QString &trimmedText)
{
    const std::array<const QString *, 9> lines = {&diagramFailed,  &animateFailed,  &animatePageFailed,
                                                  &noKeyLine,      &timedOutLine,   &networkFailedLine,
                                                  &emptyModelLine, &modelBusyLine,  &untrustedCertificateLine};
    for (const QString *line : lines) {
        if (trimmedText == *line)
            return true;
    }
    return false;
}

// How older history marked failures: by words that an ordinary answer may hold too.
bool hasFailureMarkers(const QString &t)
{
    if (t.contains(QStringLiteral("没有可用的密钥")) || t.contains(QStringLiteral("模型没有返回"))
        || t.startsWith(QStringLiteral("还没有可用的密钥")) || t.startsWith(QStringLiteral("HTTP ")))
        return true;
    static const std::array<QString, 7> words = {
        QStringLiteral("换模型"),       QStringLiteral("换一个模型"), QStringLiteral("缺少 API Key"),
        QStringLiteral("缺少 Base URL"), QStringLiteral("超时"),      QStringLiteral("网络"),
        QStringLiteral("失败"),
    };
    for (const QString &word : words) {
        if (t.contains(word))
            return true;
    }
    return false;
}

// A text of sentences or lines as one clause to sit inside parentheses, so that the bubble's
// paragraphs never break it: "甲。\n乙！" -> "甲；乙".
QString oneClause(const QString &text)
{
    QStringList parts;
    QString part;
    const auto close = [&] {
        const QString t = Text::trimmed(part);
        if (!t.isEmpty())
            parts.append(t);
        part.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // An ASCII mark ends a sentence only before a blank: "?" in an address stays.
        const bool asciiEnd = (c == u'!' || c == u'?') && (i + 1 == text.size() || text.at(i + 1).isSpace());
        if (c == u'。' || c == u'！' || c == u'？' || c == u'\n' || c == u'\r' || asciiEnd)
            close();
        else
            part += c;
    }
    close();
    return parts.join(u'；');
}

// "还没有系统保底 Key": the gateway's missing key without the direction that follows it.
QString missingKeyReason()
{
    return LLMDefaults::chatMissing.section(u'，', 0, 0);
}

const QString retryDirection = QStringLiteral("点「重试」");
const QString keyRefusedReason = QStringLiteral("密钥无效或没有权限。");

bool keyRefused(const QString &trimmedReason)
{
    return trimmedReason == httpReason(401) || trimmedReason == httpReason(403)
        || trimmedReason.startsWith(keyRefusedReason.chopped(1));
}

const QString modelMissingReason = QStringLiteral("找不到这个模型。");
const QString pictureRefusedReason = noPictureLine + u'。';

// The same ask is refused the same way again: a picture the model cannot take, a request the
// vendor does not accept, an address or model that is not there.
bool askRefused(const QString &trimmedReason)
{
    return trimmedReason.startsWith(noPictureLine) || trimmedReason.startsWith(modelMissingReason.chopped(1))
        || trimmedReason.contains(QStringLiteral("（HTTP 400）")) || trimmedReason.contains(QStringLiteral("（HTTP 404）"));
}

// The kind of failure a vendor's words name, in the pupil's words; nullopt for words that name
// none of them.
std::optional<QString> namedReason(const QString &text)
{
    const QString t = text.toLower();
    const auto any = [&t](std::initializer_list<const char *> words) {
        return std::any_of(words.begin(), words.end(), [&t](const char *w) { return t.contains(QString::fromUtf8(w)); });
    };
    // Asked with a picture, refused for it: "image_url is only supported by certain models".
    if (any({"image", "vision", "multimodal", "multi-modal", "图片", "图像", "视觉"}))
        return pictureRefusedReason;
    if (any({"rate limit", "rate_limit", "ratelimit", "too many requests"}))
        return QStringLiteral("请求太频繁，被限流了。");
    if (any({"quota", "insufficient", "balance", "billing", "credit"}))
        return QStringLiteral("账户余额不足。");
    if (any({"api key", "api_key", "apikey", "unauthorized", "authentication", "permission"}))
        return keyRefusedReason;
    if (any({"model_not_found", "does not exist", "not exist", "not found", "no such model"}))
        return modelMissingReason;
    if (any({"overloaded", "server_error", "unavailable", "internal error", "busy", "capacity"}))
        return QStringLiteral("服务暂时不可用，可能正忙。");
    return std::nullopt;
}

// "找不到这个模型。" with 404 -> "找不到这个模型（HTTP 404）。"
QString withCode(QString reason, int status)
{
    if (reason.endsWith(u'。'))
        reason.chop(1);
    return reason + QStringLiteral("（HTTP ") + QString::number(status) + QStringLiteral("）。");
}

bool hasLatinLetter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 128 && c.isLetter(); });
}

bool hasHan(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.script() == QChar::Script_Han; });
}

} // namespace

QString httpReason(int status)
{
    return httpReason(status, QString());
}

QString refusalWords(const QByteArray &body)
{
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    const QJsonValue error = root.value(QStringLiteral("error"));
    for (const QJsonValue &said : {error.toObject().value(QStringLiteral("message")), error,
                                   root.value(QStringLiteral("message")), root.value(QStringLiteral("detail"))}) {
        if (said.isString() && !Text::trimmed(said.toString()).isEmpty())
            return Text::trimmed(said.toString());
    }
    return {};
}

QString httpReason(int status, const QString &told)
{
    const QString code = QString::number(status);
    switch (status) {
    case 401:
    case 403:
        return QStringLiteral("密钥无效或没有权限（HTTP ") + code + QStringLiteral("）。");
    case 402:
        return QStringLiteral("账户余额不足（HTTP 402）。");
    case 429:
        return QStringLiteral("请求太频繁，被限流了（HTTP 429）。");
    default:
        break;
    }
    if (status >= 500 && status <= 599)
        return QStringLiteral("服务暂时不可用，可能正忙（HTTP ") + code + QStringLiteral("）。");
    // The vendor's body says why more often than its code does; a 404's "not found" says no
    // more than its code.
    const std::optional<QString> named = namedReason(Text::trimmed(told));
    if (named && !(status == 404 && *named == modelMissingReason))
        return withCode(*named, status);
    if (status == 404)
        return QStringLiteral("找不到这个模型或地址（HTTP 404）。");
    if (status == 400)
        return QStringLiteral("服务不接受这个请求（HTTP 400）。");
    return QStringLiteral("HTTP ") + code;
}

QString vendorReason(const QString &told)
{
    const QString text = Text::trimmed(told);
    if (text.isEmpty() || (hasHan(text) && !hasLatinLetter(text)))
        return text;
    // The vendor's message, else its error type or code: a few words name what happened.
    return namedReason(text).value_or(vendorFailedLine);
}

QString versionHint(const QString &base)
{
    const QUrl url(Text::trimmed(base));
    static const QRegularExpression version(QStringLiteral("(^|/)v\\d+(beta\\d*|alpha\\d*)?(/|$)"));
    if (!url.isValid() || url.path().contains(version))
        return {};
    return versionHintLine;
}

namespace {

// pupilSetRoute: the pupil typed the route's address and model name.
QString unavailableLineFor(const QString &name, const QString &reason, int triedBackups, const QString &backupName,
                           const QString &backupReason, bool pupilSetRoute)
{
    // The line ends in its own retry advice: a transport reason's "请再试一次。" would say it twice.
    QString told = Text::trimmed(reason);
    if (!pupilSetRoute)
        told.remove(versionHintLine);
    static const QString tryAgain = QStringLiteral("请再试一次。");
    if (told.endsWith(tryAgain) && told.size() > tryAgain.size())
        told.chop(tryAgain.size());
    // The gateway without a key: its reason here, its direction at the end, said once.
    const bool noKey = told == LLMDefaults::chatMissing;
    if (noKey)
        told = missingKeyReason() + u'。';
    QString line = QStringLiteral("「") + name + QStringLiteral("」现在不能用：") + told;
    // A reason that is no whole sentence ("模型没有返回") must not run into the next one.
    static const QString sentenceEnds = QStringLiteral("。！？.!?");
    if (!line.endsWith(u'：') && !sentenceEnds.contains(line.back()))
        line += u'。';
    // A backup's direction is not the pupil's to follow here: the line gives its own.
    QString backup = Text::trimmed(backupReason) == LLMDefaults::chatMissing ? missingKeyReason() : oneClause(backupReason);
    if (triedBackups > 0 && (backupName.isEmpty() || backup.isEmpty()))
        line += QStringLiteral("备用模型也没有接通。");
    else if (triedBackups > 0)
        line += QStringLiteral("备用模型也没有接通（「") + backupName + QStringLiteral("」：") + backup + QStringLiteral("）。");
    const QString own = Text::trimmed(reason);
    // A refused key is refused again on every retry: the pupil changes it where it is kept.
    if (keyRefused(own))
        return line + keyRefusedAdvice;
    if (noKey)
        return line + LLMDefaults::chatMissing.mid(LLMDefaults::chatMissing.indexOf(u'。') + 1);
    // Not the pupil's network, and the same certificate comes back on every retry.
    if (own == untrustedCertificateLine)
        return line + untrustedAdvice;
    if (own.startsWith(noPictureLine))
        return line + pictureAdvice;
    if (askRefused(own))
        return line + (pupilSetRoute ? refusedAdvice : refusedVendorAdvice);
    return line + QStringLiteral("请稍后点「重试」，或点「换模型」选一个别的。");
}

} // namespace

QString unavailableLine(const QString &name, const QString &reason, int triedBackups, const QString &backupName,
                        const QString &backupReason)
{
    return unavailableLineFor(name, reason, triedBackups, backupName, backupReason, true);
}

QString unavailableLineUntyped(const QString &name, const QString &reason, int triedBackups, const QString &backupName,
                               const QString &backupReason)
{
    return unavailableLineFor(name, reason, triedBackups, backupName, backupReason, false);
}

bool retryHelps(const QString &text)
{
    const QString t = Text::trimmed(text);
    // A line that sends the pupil to 点「重试」 offers it, whatever a backup's reason inside it
    // says: the words and the button agree.
    if (t.contains(retryDirection))
        return true;
    if (t.startsWith(noKeyLine.left(8)) || t.startsWith(lostKeyHead) || t.contains(keyRefusedAdvice) || t.contains(pictureAdvice)
        || t.contains(refusedAdvice) || t.contains(refusedVendorAdvice) || t.contains(missingKeyReason())
        || t.contains(LLMDefaults::personalKeyMissing.left(10)))
        return false;
    return !t.contains(untrustedCertificateLine.left(untrustedCertificateLine.size() - 1));
}

QString transportLine(std::optional<int> urlCode)
{
    if (!urlCode || *urlCode == urlCancelled)
        return emptyModelLine;
    if (*urlCode == urlTimedOut)
        return timedOutLine;
    // Not the pupil's network: checking the Wi-Fi would not help.
    if (*urlCode == urlUntrustedCertificate)
        return untrustedCertificateLine;
    return networkFailedLine;
}

QString modelWords(const QString &text)
{
    QString words = text;
    while (!words.isEmpty() && words.back().isSpace())
        words.chop(1);
    for (const QString &notice : {cutOffLine, lengthCutLine, stoppedLine}) {
        if (!words.endsWith(notice))
            continue;
        words.chop(notice.size());
        while (!words.isEmpty() && words.back().isSpace())
            words.chop(1);
        return words;
    }
    return text;
}

bool retryable(const QString &text, ReplyKind kind)
{
    const QString t = Text::trimmed(text);
    if (t.isEmpty() || t == stoppedLine)
        return false;
    if (kind == ReplyKind::Failure || isFixedFailureLine(t) || t.endsWith(cutOffLine))
        return true;
    if (kind == ReplyKind::Answer)
        return false;
    return hasFailureMarkers(t);
}

QString visualErrorLine(const QString &kind, const QString &error, bool pageFailed)
{
    const QString t = Text::trimmed(error);
    if (!t.isEmpty() && !containsMarkupDump(t))
        return t;
    if (kind == QLatin1String("animate"))
        return pageFailed ? animatePageFailed : animateFailed;
    if (kind == QLatin1String("diagram"))
        return diagramFailed;
    return emptyModelLine;
}

QString settleVisualText(const QString &kind, const QString &text, bool hasSVG, bool hasPage, bool pageFailed)
{
    if (!containsMarkupDump(text))
        return text;
    if (kind == QLatin1String("animate")) {
        if (hasPage)
            return animateReady;
        return pageFailed ? animatePageFailed : animateFailed;
    }
    if (kind == QLatin1String("diagram"))
        return hasSVG ? QString() : diagramFailed;
    return text;
}

QString studentSupplement(const QString &text)
{
    const QString t = Text::trimmed(text);
    if (t.isEmpty())
        return {};
    return QStringLiteral("学生补充：") + Text::graphemePrefix(t, 800);
}

QString continueRequest(const QString &supplement)
{
    const QString paragraph = studentSupplement(supplement);
    if (paragraph.isEmpty())
        return continueModel;
    return continueModel + u'\n' + paragraph;
}

QString bubbleReadTitle(bool reading, bool muted, const QString &stopTitle, const QString &readTitle)
{
    if (reading)
        return stopTitle;
    return muted ? mutedReadTitle : readTitle;
}

} // namespace ChatPlain
