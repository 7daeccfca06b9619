/*
 * Builds the prompts for a lesson page, reads the account's lesson settings and handles the cues a
 * running page posts. Settings go from configUrl through fetchConfig to parseConfig, where unknown
 * words become defaults. A cue goes from parseCue through handleCue to record, which appends it to
 * a Markdown file for the day. The voice in use and the record file are shared, each behind its
 * own mutex, and handleCue has released the voice lock before record takes the other.
 */
#include "Lessons/AnimationCourse.h"

#include "Support/Files.h"
#include "Support/HttpClient.h"
#include "Support/Json.h"
#include "Support/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QStringDecoder>
#include <QUrl>

#include <cmath>

namespace AnimationCourse {

namespace {

const QString systemVoice = QStringLiteral("system");
constexpr qint64 configReplyCap = 64 * 1024;

QString knownVoice(const QString &voice)
{
    static const QStringList known{QStringLiteral("system"), QStringLiteral("local"), QStringLiteral("account")};
    return known.contains(voice) ? voice : systemVoice;
}

QMutex &voiceLock()
{
    static QMutex lock;
    return lock;
}

// Hands out a reference to the one shared value, so the caller must hold voiceLock for as long as
// it uses the reference.
QString &sharedVoice()
{
    static QString value = systemVoice;
    return value;
}

// One writer at a time: two cues of a new day must not both write the header, the second
// replacing the first one's entry.
QMutex &recordLock()
{
    static QMutex lock;
    return lock;
}

// The reply's whole-number index: fractions toward zero, negatives 0, huge values capped,
// anything not a finite number 0.
qint64 cueIndex(const QJsonObject &o)
{
    const auto n = Json::number(o, QStringLiteral("index"));
    if (!n || !std::isfinite(*n) || *n < 0)
        return 0;
    // The cap is tested before the cast because converting a double outside qint64's range is
    // undefined. 2.9 gives 2, and 5000 gives 999.
    return *n >= double(maxCueIndex) ? maxCueIndex : qint64(std::trunc(*n));
}

// Page text as one line of the record: "\" and line breaks written as escapes, so that no
// text a page sends can start an entry or a field of its own. "a" LF "b" -> "a\nb".
QString oneLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const auto kind = c.category();
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if ((kind == QChar::Other_Control && c != u'\t') || kind == QChar::Separator_Line
                 || kind == QChar::Separator_Paragraph)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace

// Matching is exact, so "Off" becomes "auto" and "Local" becomes "system". Inside the initialisers
// the names mean the parameters, not the members.
Config::Config(const QString &voice, const QString &interaction)
    : voice(knownVoice(voice)), interaction(interaction == QLatin1String("off") ? interaction : QStringLiteral("auto"))
{
}

QString voice()
{
    QMutexLocker locker(&voiceLock());
    return sharedVoice();
}

void setVoice(const QString &voice)
{
    // Any text is stored as given; handleCue passes it through knownVoice before use.
    QMutexLocker locker(&voiceLock());
    sharedVoice() = voice;
}

QString systemPrompt(bool answerOpen)
{
    QString out = QStringLiteral(
        "你是zu的动画助手。只输出一个完整 HTML 页面，不要解释，不要 markdown 围栏。\n"
        "从 <!DOCTYPE html> 写到 </html>。不要外链脚本、图片、字体，不要写 http 地址。\n"
        "不要自己画播放、暂停、上一步、下一步或关闭按钮。\n"
        "每一页用 <section class=\"rodaza-slide\" data-title=\"不超过8个字\" data-speech=\"这一页要念的讲解文案\">。\n"
        "data-speech 只放这一页要念的短句。");
    if (!answerOpen)
        out += u'\n' + restriction;
    return out;
}

QString userPrompt(const QString &explanation, const QString &extra, const QString &interaction)
{
    const QString tail = interaction == QLatin1String("off")
        ? QStringLiteral("不要加入问答、填空、选择或拖拽。只做逐步讲解。")
        : QStringLiteral("可以按题目难度加入网页互动，形式可以是问答、填空、选择或拖拽，放在 class=\"rodaza-interact\" "
                         "的区域里。容易的题可以不加互动。不要为了给出答案而专门加一段互动。");
    return explanation + u'\n' + extra + QStringLiteral("\n\n") + tail;
}

Config parseConfig(const QByteArray &body)
{
    const auto root = Json::parseObject(body);
    if (!root)
        return Config::defaults();
    const QJsonObject o = Json::object(*root, QStringLiteral("data")).value_or(*root);
    return Config(Json::string(o, QStringLiteral("voice")).value_or(systemVoice),
                  Json::string(o, QStringLiteral("interaction")).value_or(QStringLiteral("auto")));
}

std::optional<QString> configUrl(const QString &base, const QString &token)
{
    QString b = Text::trimmed(base);
    // Slashes are stripped at both ends, so a base ending in "//" still joins the path with a
    // single slash.
    while (b.startsWith(u'/'))
        b.remove(0, 1);
    while (b.endsWith(u'/'))
        b.chop(1);
    if (b.isEmpty() || Text::trimmed(token).isEmpty())
        return std::nullopt;
    const QString url = b + QStringLiteral("/v1/account/animation-config");
    if (!QUrl(url, QUrl::StrictMode).isValid())
        return std::nullopt;
    return url;
}

// base and token are taken by value so that the coroutine owns copies while it is suspended.
QCoro::Task<std::optional<Config>> fetchConfig(const HttpClient &http, QString base, QString token, int timeoutMs)
{
    const auto url = configUrl(base, token);
    if (!url)
        co_return std::nullopt;
    HttpClient::Request request;
    request.url = QUrl(*url);
    request.timeoutMs = timeoutMs;
    request.bodyCap = configReplyCap;
    request.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + Text::trimmed(token).toUtf8()}};
    const HttpClient::Outcome reply = co_await http.send(request);
    if (reply.status != 200)
        co_return std::nullopt;
    const QByteArray &body = reply.body;
    // The decoder is lazy: converting its result to QString is what runs it, and hasError means
    // nothing before that. The text itself is dropped, since parseConfig takes the bytes.
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8(body));
    if (utf8.hasError())
        co_return std::nullopt;
    co_return parseConfig(body);
}

Cue parseCue(const QByteArray &body)
{
    Cue cue;
    const auto o = Json::parseObject(body);
    if (!o)
        return cue;
    cue.index = cueIndex(*o);
    cue.speech = Json::string(*o, QStringLiteral("speech")).value_or(QString());
    const QString action = Json::string(*o, QStringLiteral("action")).value_or(QString());
    if (!action.isEmpty())
        cue.action = action;
    cue.title = Json::string(*o, QStringLiteral("title")).value_or(QString());
    return cue;
}

QByteArray handleCue(const QByteArray &body, const QString &directory, bool spoken, const QDateTime &now)
{
    const Cue cue = parseCue(body);
    // Narrowing to the three known words also lets the reply below be joined as JSON text without
    // escaping.
    const QString effective = knownVoice(voice());
    const QString title = cue.title.isEmpty() ? QStringLiteral("动画讲解") : cue.title;
    (void)record(title, cue.index, cue.speech, cue.action, effective, now, directory); // the page is answered regardless
    return QByteArray("{\"ok\":true,\"spoken\":") + (spoken ? "true" : "false") + ",\"advance\":true,\"voice\":\""
        + effective.toUtf8() + "\"}";
}

std::optional<QString> record(const QString &title, qint64 index, const QString &speech, const QString &action,
                              const QString &voice, const QDateTime &now, const QString &directory)
{
    QMutexLocker locker(&recordLock());
    const QString folder = QDir(directory).filePath(recordFolder);
    if (!Files::makePrivateFolder(folder))
        return std::nullopt;
    // Day and time come from one local value, so an entry near midnight cannot land under the
    // wrong date.
    const QDateTime local = now.toLocalTime();
    const QString day = local.toString(QStringLiteral("yyyy-MM-dd"));
    const QString path = QDir(folder).filePath(day + QStringLiteral(".md"));
    const QFileInfo info(path);
    // The header write replaces the whole file, so it must run only while the file is missing.
    if (!info.exists()) {
        const QString header = QStringLiteral("---\ntype: 动画讲解\ndate: ") + day + QStringLiteral("\n---\n\n");
        if (!Files::writeAtomically(path, header.toUtf8(), Files::Privacy::Private))
            return std::nullopt;
    } else if (info.size() >= maxRecordBytes) {
        // Size is checked before the append, so the last entry accepted may carry the file past
        // the limit. A skipped entry still returns the path, which is therefore no proof that the
        // text was written.
        return path;
    }
    // index counts from 0 but the page line counts from 1, so index 0 is written as page 1.
    const QString entry = QStringLiteral("## ") + local.toString(QStringLiteral("HH:mm:ss")) + u' ' + oneLine(title)
        + QStringLiteral("\n\n- 第 ") + QString::number(index + 1) + QStringLiteral(" 页\n- 动作：") + oneLine(action)
        + QStringLiteral("\n- 声音：") + oneLine(voice) + QStringLiteral("\n- 文案：") + oneLine(speech)
        + QStringLiteral("\n\n");
    if (!Files::appendLine(path, entry.toUtf8()))
        return std::nullopt;
    return path;
}

qint64 nextIndex(qint64 index, qint64 pageCount, bool spoke)
{
    if (!spoke || index < 0 || pageCount < 2)
        return -1;
    // An index already past the end also stops: (5, 3, true) gives -1.
    return index + 1 < pageCount ? index + 1 : -1;
}

bool playbackMuted(const EnvMap &env)
{
    // The variable's presence is enough, even with an empty value.
    if (env.contains(QStringLiteral("XCTestConfigurationFilePath")))
        return true;
    static const QStringList on{QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes"), QStringLiteral("on")};
    return on.contains(Text::trimmed(env.value(QStringLiteral("RODAZA_FORCE_MUTE"))).toLower());
}

} // namespace AnimationCourse
