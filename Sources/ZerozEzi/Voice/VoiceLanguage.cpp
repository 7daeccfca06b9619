/*
 * Reads and writes two speech settings in a JSON file, builds prompt lines from them and prepares
 * a spoken question for sending. One path lookup serves both load and save, so they meet in the
 * same file. The prompt builders use the caller's mode if given and otherwise go through load(),
 * with an unknown mode treated as Chinese. prepareSpoken passes the question to a translator
 * supplied by the caller, tidies the result with cleanEnglish and keeps the Chinese whenever a
 * step yields nothing usable.
 */
#include "Voice/VoiceLanguage.h"

#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/Places.h"
#include "Support/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QStringList>

namespace VoiceLanguage {
namespace {

bool isMode(const QString &mode)
{
    return mode == replyZh || mode == replyEn || mode == replyBoth;
}

// Modes match exactly and case counts: "EN" is no mode and becomes "zh". Callers that accept loose
// input trim it first.
QString validOrZh(const QString &mode)
{
    return isMode(mode) ? mode : replyZh;
}

// The preferences file is small; a larger one is not ours to read.
constexpr qint64 prefsCap = 1024 * 1024;

// A failed read and unparsable content both end as an empty object, so load() then returns its
// defaults.
QJsonObject readObject(const QString &file)
{
    const Files::ReadResult read = Files::readAll(file, prefsCap);
    if (!read.ok)
        return {};
    return Json::parseObject(read.bytes).value_or(QJsonObject());
}

const QString fourthLineZh = QStringLiteral("最终答案只写一次。");
const QString fourthLineEn = QStringLiteral(
    "答案和演算只用英文写。第一行仍用「答案：」开头，同一行写英文结果。不要写中文。「答案：」这一行只写一次。");
const QString fourthLineBoth = QStringLiteral(
    "「答案：」这一行只写一次。先用中文写完答案和演算，再紧接着用英文把同一个答案和演算写一遍。英文这一段不要以「答案：」"
    "开头，也不要分成两条回复。");

// Includes the Unicode separators as well as CR and LF. A CR LF pair counts as two breaks; the
// empty line between them is dropped by cleanEnglish.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isQuote(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'"' || u == u'\'' || u == 0x201C || u == 0x201D;
}
}

// An unset variable and a blank one are treated alike. A value that is set is returned without
// checking that the folder exists, whereas the folder under home must be a real directory.
QString homeDirectory()
{
    const QString moved = Text::trimmed(qEnvironmentVariable("RODAZA_HOME"));
    if (!moved.isEmpty())
        return moved;
    const QString inHome = Places::home() + QStringLiteral("/Rodaza");
    if (QFileInfo(inHome).isDir())
        return inHome;
    return Places::serviceRoot(false);
}

QString prefsURL(const std::optional<QString> &path)
{
    if (path && !Text::trimmed(*path).isEmpty())
        return *path;
    return QDir(homeDirectory()).filePath(QStringLiteral("speech_prefs.json"));
}

Prefs load(const std::optional<QString> &path)
{
    const QJsonObject o = readObject(prefsURL(path));
    Prefs prefs;
    prefs.reply = validOrZh(Text::trimmed(Json::string(o, keyReply).value_or(QString())));
    // The switch may be stored as a boolean or as a number: 0 is off, any other number is on. If
    // neither reading works, the default false stays.
    if (const auto flag = Json::boolean(o, keyTranslate))
        prefs.translate = *flag;
    else if (const auto number = Json::number(o, keyTranslate))
        prefs.translate = *number != 0;
    return prefs;
}

void save(bool translate, const QString &reply, const std::optional<QString> &path)
{
    const QString file = prefsURL(path);
    // Starting from the stored object and replacing just two entries is what lets the other keys
    // survive the write.
    QJsonObject o = readObject(file);
    o.insert(keyTranslate, translate);
    o.insert(keyReply, validOrZh(Text::trimmed(reply)));
    (void)Files::writeAtomically(file, Json::write(o, {.pretty = true}));
}

// Chinese punctuation and kana lie outside this range, so "？！" alone does not count as Chinese.
bool containsHan(const QString &text)
{
    for (const char32_t u : text.toUcs4()) {
        if (u >= 0x4E00 && u <= 0x9FFF)
            return true;
    }
    return false;
}

bool containsLatin(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'))
            return true;
    }
    return false;
}

QString shownWithEnglish(const QString &spoken, const QString &english)
{
    const QString s = Text::trimmed(spoken);
    const QString e = Text::trimmed(english);
    if (s.isEmpty())
        return e;
    if (!e.isEmpty() && e != s)
        return s + QLatin1Char('\n') + e;
    return s;
}

QString replySuffix(const QString &mode)
{
    if (mode == replyEn)
        return QStringLiteral("回复语言：这一条只用英文写。篇幅仍按上面的字数来，大约相当于那么多汉字的内容，不要只写一两句，"
                              "也不要超出。不要分点，不要给出最终答案。");
    if (mode == replyBoth)
        return QStringLiteral("回复语言：同一条回复里先写中文，紧接着写同一意思的英文，不要分成两次。上面的字数只数中文这一段，"
                              "英文对照不计入。不要分点，不要给出最终答案。");
    return {};
}

QString applyReplyLanguage(const QString &prompt, const std::optional<QString> &mode)
{
    const QString m = mode ? validOrZh(*mode) : load().reply;
    const QString line = replySuffix(m);
    // The whole line is searched for, so a second call with the same mode changes nothing. For
    // "zh" the line is empty and the prompt goes back untrimmed.
    if (line.isEmpty() || prompt.contains(line))
        return prompt;
    return Text::trimmed(prompt) + QLatin1Char('\n') + line;
}

QString answerSystemText(const std::optional<QString> &mode)
{
    const QString m = validOrZh(Text::trimmed(mode ? *mode : load().reply));
    const QString fourth = m == replyEn ? fourthLineEn : m == replyBoth ? fourthLineBoth : fourthLineZh;
    return QStringList{QStringLiteral("你是zu。导师已经授权，把这道题的最终答案直接告诉学生。"),
                       QStringLiteral("必须写出最终答案，并写出必要的演算。第一行用「答案：」开头，同一行写上最终结果。"),
                       QStringLiteral("不要反问，不要留空，不要说你不能给答案，不要沿用平时先不透露答案的伴学方式。"),
                       fourth}
        .join(QLatin1Char('\n'));
}

Spoken prepareSpoken(const QString &text, std::optional<bool> translate, const Translate &translateFn)
{
    const QString t = Text::trimmed(text);
    const bool enabled = translate ? *translate : load().translate;
    // Text without Chinese characters needs no translation and is sent as it is, without a notice.
    if (!enabled || !containsHan(t))
        return {t, t, {}};
    const Spoken miss{t, t, translateMiss};
    // Calling an empty std::function would throw, so a missing translator is handled as a failed
    // translation.
    if (!translateFn)
        return miss;
    const std::optional<QString> result = translateFn(t);
    if (!result)
        return miss;
    const QString e = cleanEnglish(*result);
    // An answer without a single ASCII letter, such as "123" or Chinese echoed back, is not
    // accepted as English.
    if (e.isEmpty() || !containsLatin(e))
        return miss;
    return {e, shownWithEnglish(t, e), {}};
}

// The order matters: the fence goes first because it hides the quotes, and the quotes go before
// the lines are joined. A fenced block with the tag line "english", then "Hello and world" in
// quotes over two lines, comes out as: Hello world.
QString cleanEnglish(const QString &text)
{
    QString t = Text::trimmed(text);
    if (t.startsWith(QStringLiteral("```"))) {
        qsizetype from = 0;
        qsizetype to = t.size();
        while (from < to && t.at(from) == QLatin1Char('`'))
            ++from;
        while (to > from && t.at(to - 1) == QLatin1Char('`'))
            --to;
        t = t.mid(from, to - from);
        if (t.toLower().startsWith(QStringLiteral("english")) && t.contains(QLatin1Char('\n')))
            t = t.mid(t.indexOf(QLatin1Char('\n')) + 1);
        t = Text::trimmed(t);
    }
    qsizetype from = 0;
    qsizetype to = t.size();
    while (from < to && isQuote(t.at(from)))
        ++from;
    while (to > from && isQuote(t.at(to - 1)))
        --to;
    t = t.mid(from, to - from);

    QStringList lines;
    QString current;
    // Trims and stores the line gathered so far, and skips it when blank, so the join never
    // produces double spaces from empty lines.
    const auto flush = [&] {
        const QString line = Text::trimmed(current);
        if (!line.isEmpty())
            lines.append(line);
        current.clear();
    };
    for (const QChar c : t) {
        if (isLineBreak(c))
            flush();
        else
            current.append(c);
    }
    // The last line has no break after it and would be lost without this call.
    flush();
    return lines.join(QLatin1Char(' '));
}
}
