#include "ChatPlain.h"

#include "Support/Regex.h"
#include "Support/Text.h"

#include <QHash>
#include <QVarLengthArray>
#include <QStringList>
#include <algorithm>
#include <array>
#include <span>

namespace ChatPlain {
namespace {

using Regex::compiled;

// Every replacing loop below is capped, so a hostile reply cannot make sanitising run long.
constexpr int maxReplacements = 8;
constexpr int maxCommandPasses = 4;

// Whether `command` (a backslash and more) starts at `at`; the second character is compared
// inline first, since most backslashes start some other command.
bool commandAt(QStringView text, qsizetype at, QStringView command)
{
    return at + command.size() <= text.size() && text[at + 1] == command[1]
        && text.mid(at, command.size()) == command;
}

// text.contains(command), walking only the backslashes: these checks run dozens of times on
// every streamed piece, and a general substring search over a long reply costs far more.
bool containsCommand(const QString &text, QStringView command)
{
    for (qsizetype at = text.indexOf(u'\\'); at >= 0; at = text.indexOf(u'\\', at + 1)) {
        if (commandAt(text, at, command))
            return true;
    }
    return false;
}

using CommandTable = std::span<const std::pair<QString, QString>>;

// Replaces entry by entry, as if each entry's every occurrence were replaced in table order.
QString replaceCommandsInOrder(QString text, CommandTable table)
{
    for (const auto &[command, replacement] : table)
        text.replace(command, replacement);
    return text;
}

// The same result in one walk over the backslashes. Every entry is a backslash and ASCII
// letters, so two occurrences can only meet at one backslash, where the earlier entry wins.
// A removal could join a command word in front ("\b" + "\left" + "ig") into a new
// occurrence; when that can happen the walk hands over to the entry-by-entry form.
QString replaceCommands(const QString &text, CommandTable table)
{
    qsizetype at = text.indexOf(u'\\');
    if (at < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (at >= 0) {
        out.append(QStringView(text).mid(from, at - from));
        from = at + 1;
        const auto entry = std::find_if(table.begin(), table.end(),
                                        [&](const auto &e) { return commandAt(text, at, e.first); });
        if (entry == table.end()) {
            out.append(u'\\');
        } else {
            if (entry->second.isEmpty()) {
                qsizetype before = at - 1;
                while (before >= 0 && text.at(before).unicode() < 128 && text.at(before).isLetter())
                    --before;
                if (before >= 0 && text.at(before) == u'\\')
                    return replaceCommandsInOrder(text, table);
            }
            out.append(entry->second);
            from = at + entry->first.size();
        }
        at = text.indexOf(u'\\', from);
    }
    out.append(QStringView(text).mid(from));
    return out;
}

QString applyFractions(QString text)
{
    static const QRegularExpression braced = compiled(QStringLiteral(R"(\\frac\s*\{([^{}]*)\}\s*\{([^{}]*)\})"));
    static const QRegularExpression spaced = compiled(QStringLiteral(R"(\\frac\s+(\S+)\s+(\S+))"));
    static const QString command = QStringLiteral("\\frac");
    if (!containsCommand(text, command))
        return text;
    for (int i = 0; i < maxReplacements; ++i) {
        QRegularExpressionMatch m = braced.match(text);
        if (!m.hasMatch())
            m = spaced.match(text);
        if (!m.hasMatch())
            break;
        text.replace(m.capturedStart(), m.capturedLength(), m.captured(1) + u'/' + m.captured(2));
    }
    text.remove(command);
    return text;
}

struct BracedCommand {
    QString opening; // "\sqrt{": without it in the text the pattern cannot match
    QRegularExpression pattern;
};

BracedCommand bracedCommand(const QString &name)
{
    return {QStringLiteral("\\") + name + u'{',
            compiled(QStringLiteral("\\\\") + name + QStringLiteral(R"(\{([^{}]*)\})"))};
}

// Replaces up to eight matches, one at a time from the start, by what `transform` makes of the group.
template<typename Transform>
QString replaceBrace(QString text, const BracedCommand &command, Transform transform)
{
    if (!containsCommand(text, command.opening))
        return text;
    const QStringView name = QStringView(command.opening).chopped(1);
    qsizetype from = 0;
    for (int i = 0; i < maxReplacements; ++i) {
        const QRegularExpressionMatch m = command.pattern.match(text, from);
        if (!m.hasMatch())
            break;
        const qsizetype at = m.capturedStart();
        text.replace(at, m.capturedLength(), transform(m.captured(1)));
        // The text before `at` is unchanged, so a new first match must reach into the replaced
        // part: either its command word ends there ("\ma" + "thrm" + "{x}") or it is an
        // enclosing "\name{…}" whose brace opens before it.
        from = std::max<qsizetype>(0, at - name.size());
        const qsizetype brace = text.lastIndexOf(u'{', at - 1);
        if (at > 0 && brace >= name.size() && !QStringView(text).mid(brace + 1, at - brace - 1).contains(u'}')
            && QStringView(text).mid(brace - name.size(), name.size()) == name)
            from = brace - name.size();
    }
    return text;
}

QString applyWrappers(QString text)
{
    static const std::array<BracedCommand, 5> wrappers = {
        bracedCommand(QStringLiteral("operatorname")), bracedCommand(QStringLiteral("mathrm")),
        bracedCommand(QStringLiteral("mathbf")),       bracedCommand(QStringLiteral("textit")),
        bracedCommand(QStringLiteral("text")),
    };
    for (const auto &pattern : wrappers)
        text = replaceBrace(std::move(text), pattern, [](const QString &arg) { return arg; });
    return text;
}

QString applySqrt(QString text)
{
    static const BracedCommand sqrt = bracedCommand(QStringLiteral("sqrt"));
    return replaceBrace(std::move(text), sqrt,
                        [](const QString &arg) { return QStringLiteral("√(") + arg + u')'; });
}

const QHash<QChar, QString> &superscripts()
{
    static const QHash<QChar, QString> map = {
        {u'0', QStringLiteral("⁰")}, {u'1', QStringLiteral("¹")}, {u'2', QStringLiteral("²")},
        {u'3', QStringLiteral("³")}, {u'4', QStringLiteral("⁴")}, {u'5', QStringLiteral("⁵")},
        {u'6', QStringLiteral("⁶")}, {u'7', QStringLiteral("⁷")}, {u'8', QStringLiteral("⁸")},
        {u'9', QStringLiteral("⁹")}, {u'+', QStringLiteral("⁺")}, {u'-', QStringLiteral("⁻")},
    };
    return map;
}

const QHash<QChar, QString> &subscripts()
{
    static const QHash<QChar, QString> map = {
        {u'0', QStringLiteral("₀")}, {u'1', QStringLiteral("₁")}, {u'2', QStringLiteral("₂")},
        {u'3', QStringLiteral("₃")}, {u'4', QStringLiteral("₄")}, {u'5', QStringLiteral("₅")},
        {u'6', QStringLiteral("₆")}, {u'7', QStringLiteral("₇")}, {u'8', QStringLiteral("₈")},
        {u'9', QStringLiteral("₉")},
    };
    return map;
}

// Only a single mapped character in braces turns into a script: "x^{2}" -> "x²", "x^{10}" stays.
QString replaceScript(QString text, const QString &prefix, const QHash<QChar, QString> &map)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(prefix, from);
        if (at < 0)
            break;
        const qsizetype first = at + prefix.size();
        if (first + 1 < text.size() && text.at(first + 1) == u'}') {
            const auto entry = map.constFind(text.at(first));
            if (entry != map.constEnd()) {
                text.replace(at, prefix.size() + 2, *entry);
                from = at + entry->size();
                continue;
            }
        }
        from = first;
    }
    return text;
}

QString applySymbols(const QString &text)
{
    // "\cdots" before "\cdot" and the arrows before "\left"/"\right" are stripped: order matters.
    static const std::array<std::pair<QString, QString>, 27> symbols = {{
        {QStringLiteral("\\cdots"), QStringLiteral("⋯")},  {QStringLiteral("\\ldots"), QStringLiteral("…")},
        {QStringLiteral("\\rightarrow"), QStringLiteral("→")}, {QStringLiteral("\\leftarrow"), QStringLiteral("←")},
        {QStringLiteral("\\infty"), QStringLiteral("∞")},  {QStringLiteral("\\leq"), QStringLiteral("≤")},
        {QStringLiteral("\\geq"), QStringLiteral("≥")},    {QStringLiteral("\\neq"), QStringLiteral("≠")},
        {QStringLiteral("\\times"), QStringLiteral("×")},  {QStringLiteral("\\div"), QStringLiteral("÷")},
        {QStringLiteral("\\cdot"), QStringLiteral("·")},   {QStringLiteral("\\approx"), QStringLiteral("≈")},
        {QStringLiteral("\\sqrt"), QStringLiteral("√")},   {QStringLiteral("\\pm"), QStringLiteral("±")},
        {QStringLiteral("\\mp"), QStringLiteral("∓")},     {QStringLiteral("\\alpha"), QStringLiteral("α")},
        {QStringLiteral("\\beta"), QStringLiteral("β")},   {QStringLiteral("\\gamma"), QStringLiteral("γ")},
        {QStringLiteral("\\theta"), QStringLiteral("θ")},  {QStringLiteral("\\lambda"), QStringLiteral("λ")},
        {QStringLiteral("\\mu"), QStringLiteral("μ")},     {QStringLiteral("\\Delta"), QStringLiteral("Δ")},
        {QStringLiteral("\\sum"), QStringLiteral("∑")},    {QStringLiteral("\\int"), QStringLiteral("∫")},
        {QStringLiteral("\\pi"), QStringLiteral("π")},     {QStringLiteral("\\circ"), QStringLiteral("∘")},
        {QStringLiteral("\\degree"), QStringLiteral("°")},
    }};
    return replaceCommands(text, symbols);
}

QString stripSizing(const QString &text)
{
    static const std::array<std::pair<QString, QString>, 14> sizing = {{
        {QStringLiteral("\\Biggl"), {}}, {QStringLiteral("\\Biggr"), {}}, {QStringLiteral("\\biggl"), {}},
        {QStringLiteral("\\biggr"), {}}, {QStringLiteral("\\Bigl"), {}},  {QStringLiteral("\\Bigr"), {}},
        {QStringLiteral("\\bigl"), {}},  {QStringLiteral("\\bigr"), {}},  {QStringLiteral("\\bigg"), {}},
        {QStringLiteral("\\Bigg"), {}},  {QStringLiteral("\\left"), {}},  {QStringLiteral("\\right"), {}},
        {QStringLiteral("\\Big"), {}},   {QStringLiteral("\\big"), {}},
    }};
    return replaceCommands(text, sizing);
}

// Only real markup goes: a known element name, attributes written name=value, and the boolean
// attributes HTML lets stand alone ("<input disabled>"). Comparisons such as "x<3，y>2" or
// "a<b and c>d" keep their text.
const QRegularExpression &markupTag()
{
    static const QRegularExpression tag = compiled(
        QStringLiteral(R"(</?(?:a|abbr|article|b|big|blockquote|body|br|button|caption|center|circle|cite|code|col|colgroup|dd|defs|del|details|div|dl|dt|ellipse|em|figcaption|figure|font|footer|form|g|h[1-6]|head|header|hr|html|i|iframe|img|input|ins|kbd|label|li|line|link|main|mark|math|menclose|meta|mfenced|mfrac|mi|mlabeledtr|mn|mo|mover|mpadded|mroot|mrow|mspace|msqrt|mstyle|msub|msubsup|msup|mtable|mtd|mtext|mtr|munder|munderover|nav|nobr|ol|option|p|path|polygon|polyline|pre|q|rect|rp|rt|ruby|s|samp|script|section|select|small|source|span|strike|strong|style|sub|summary|sup|svg|table|tbody|td|text|textarea|tfoot|th|thead|think|title|tr|tspan|tt|u|ul|var|wbr))")
            + QStringLiteral(R"((?:[ \t]+(?:[A-Za-z_:][-A-Za-z0-9_:.]*[ \t]*=[ \t]*(?:"[^"\n]*"|'[^'\n]*'|[^\s"'=<>`]+))")
            + QStringLiteral(R"(|(?:allowfullscreen|async|autofocus|autoplay|checked|controls|default|defer|disabled|hidden|inert|ismap|loop|multiple|muted|nomodule|noshade|novalidate|nowrap|open|readonly|required|reversed|selected)(?![-A-Za-z0-9_:.])))*[ \t]*/?>)"),
        QRegularExpression::CaseInsensitiveOption);
    return tag;
}

// Reasoning some providers stream inside the content, with its text. An opening without its
// closing yet is reasoning still arriving, so everything after it goes.
const QRegularExpression &reasoningBlock()
{
    static const QRegularExpression block =
        compiled(QStringLiteral(R"(<think(?:[ \t][^>]*)?>[\s\S]*?(?:</think[ \t]*>|\z))"),
                 QRegularExpression::CaseInsensitiveOption);
    return block;
}

bool isSentenceEnd(QChar c)
{
    return c == u'。' || c == u'！' || c == u'？' || c == u'!' || c == u'?';
}

// Where each sentence of a line ends: a sentence is text up to and including a run of end marks
// ("[^。！？!?\n]+[。！？!?]+"). Empty unless the sentences make up the whole line, with no
// marks in front and no text after the last mark.
QVarLengthArray<qsizetype, 32> sentenceEnds(QStringView line)
{
    QVarLengthArray<qsizetype, 32> ends;
    if (line.isEmpty() || isSentenceEnd(line.front()))
        return {};
    qsizetype pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && !isSentenceEnd(line.at(pos)))
            ++pos;
        if (pos == line.size())
            return {}; // text after the last mark
        while (pos < line.size() && isSentenceEnd(line.at(pos)))
            ++pos;
        ends.append(pos);
    }
    return ends;
}

// The cells of one Markdown table row, with or without its outer bars.
QStringList tableCells(const QString &line)
{
    QString row = Text::trimmed(line);
    if (row.startsWith(u'|'))
        row.remove(0, 1);
    if (row.endsWith(u'|'))
        row.chop(1);
    QStringList cells = row.split(u'|');
    for (QString &cell : cells)
        cell = Text::trimmed(cell);
    return cells;
}

// The line under a table's header: "|---|:---:|", "--- | ---".
bool isTableRule(const QString &line)
{
    static const QRegularExpression rule =
        compiled(QStringLiteral(R"(^[ \t]*\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$)"));
    return line.contains(u'|') && rule.match(line).hasMatch();
}

// Markdown tables as lines a pupil can read and hear: the rule goes, and each row names its
// cells by the header's words ("步骤 1，算式 3x+5=20"). A bar without a rule under its line
// ("|x-1| = 3") is no table and stays.
QString flattenTables(const QString &text)
{
    const QStringList lines = text.split(u'\n');
    QStringList out;
    out.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i + 1 >= lines.size() || !lines[i].contains(u'|') || !isTableRule(lines[i + 1])) {
            out.append(lines[i]);
            continue;
        }
        const QStringList header = tableCells(lines[i]);
        qsizetype next = i + 2;
        for (; next < lines.size() && lines[next].contains(u'|'); ++next) {
            const QStringList cells = tableCells(lines[next]);
            QStringList named;
            for (qsizetype c = 0; c < cells.size(); ++c) {
                if (cells[c].isEmpty())
                    continue;
                const QString name = header.value(c);
                named.append(name.isEmpty() ? cells[c] : name + u' ' + cells[c]);
            }
            if (!named.isEmpty())
                out.append(named.join(QStringLiteral("，")));
        }
        if (next == i + 2) {
            QStringList words = header;
            words.removeAll(QString());
            out.append(words.join(QStringLiteral("，")));
        }
        i = next - 1;
    }
    return out.join(u'\n');
}

} // namespace

QString stripCodeFences(const QString &text)
{
    static const QRegularExpression fenceLine = compiled(QStringLiteral("(?m)^[ \\t]*```[^\\n]*\\n?"));
    static const QString fence = QStringLiteral("```");
    if (!text.contains(fence))
        return text;
    QString out = text;
    out.remove(fenceLine);
    out.remove(fence);
    return out;
}

QString sanitize(const QString &raw)
{
    QString text = raw;
    if (text.contains(u'\r')) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
    }
    if (text.contains(u'<'))
        text.remove(reasoningBlock());

    static const QRegularExpression displayDollars = compiled(QStringLiteral(R"(\$\$([\s\S]*?)\$\$)"));
    static const QRegularExpression displayBrackets = compiled(QStringLiteral(R"(\\\[([\s\S]*?)\\\])"));
    static const QRegularExpression inlineParens = compiled(QStringLiteral(R"(\\\(([\s\S]*?)\\\))"));
    static const QRegularExpression inlineDollar = compiled(QStringLiteral(R"(\$([^$\n]*?)\$)"));
    // Most replies hold no formula at all: each step runs only when its mark is in the text.
    const bool hasDollar = text.contains(u'$');
    if (hasDollar)
        text.replace(displayDollars, QStringLiteral("\\1"));
    if (text.contains(u'\\')) {
        text.replace(displayBrackets, QStringLiteral("\\1"));
        text.replace(inlineParens, QStringLiteral("\\1"));
    }
    if (hasDollar)
        text.replace(inlineDollar, QStringLiteral("\\1"));

    for (int pass = 0; pass < maxCommandPasses && text.contains(u'\\'); ++pass) {
        const QString before = text;
        text = applySqrt(applyWrappers(applyFractions(std::move(text))));
        if (text == before)
            break;
    }

    text = replaceScript(std::move(text), QStringLiteral("^{"), superscripts());
    text = replaceScript(std::move(text), QStringLiteral("_{"), subscripts());
    if (text.contains(u'\\')) {
        text = stripSizing(applySymbols(text));
        static const QRegularExpression le = compiled(QStringLiteral(R"(\\le(?![A-Za-z]))"));
        static const QRegularExpression ge = compiled(QStringLiteral(R"(\\ge(?![A-Za-z]))"));
        static const QRegularExpression ne = compiled(QStringLiteral(R"(\\ne(?![A-Za-z]))"));
        text.replace(le, QStringLiteral("≤"));
        text.replace(ge, QStringLiteral("≥"));
        text.replace(ne, QStringLiteral("≠"));
        text.replace(QStringLiteral("\\{"), QStringLiteral("{"));
        text.replace(QStringLiteral("\\}"), QStringLiteral("}"));
        text.replace(QStringLiteral("\\\\"), QStringLiteral("\n"));
    }

    text = stripCodeFences(text);
    if (text.contains(u'|'))
        text = flattenTables(text);

    static const QRegularExpression heading = compiled(QStringLiteral(R"((?m)^[ \t]{0,3}#{1,6}[ \t]+)"));
    if (text.contains(u'#'))
        text.remove(heading);

    static const QRegularExpression italic = compiled(QStringLiteral(R"(\*([^*\n]+)\*)"));
    text.remove(QStringLiteral("**"));
    text.remove(QStringLiteral("__"));
    text.remove(u'`');
    if (text.contains(u'*'))
        text.replace(italic, QStringLiteral("\\1"));

    if (text.contains(u'<'))
        text.remove(markupTag());

    while (text.contains(QStringLiteral("\n\n\n")))
        text.replace(QStringLiteral("\n\n\n"), QStringLiteral("\n\n"));

    // Escapes the model wrote as visible text. A letter after them means a LaTeX command that
    // is still standing ("\tan", "\rho", "\nu"), which must not be torn apart.
    static const QRegularExpression visibleReturn = compiled(QStringLiteral(R"(\\r(?![A-Za-z]))"));
    static const QRegularExpression visibleTab = compiled(QStringLiteral(R"(\\t(?![A-Za-z]))"));
    static const QRegularExpression visibleNewline = compiled(QStringLiteral(R"(\\n(?![A-Za-z]))"));
    if (text.contains(u'\\')) {
        text.remove(visibleReturn);
        text.replace(visibleTab, QStringLiteral("    "));
        text.replace(visibleNewline, QStringLiteral("\n"));
    }

    return formatReplyParagraphs(Text::trimmed(text));
}

QString formatReplyParagraphs(const QString &input)
{
    if (input.isEmpty())
        return {};
    static const QRegularExpression headingMarks = compiled(QStringLiteral(R"((?m)^[ \t]{0,3}#{1,6}[ \t]*)"));
    static const QRegularExpression stepMarker = compiled(QStringLiteral(
        R"((?<=[。！？；!?：:])[ \t]*((?:\d+[\.、]|[①②③④⑤⑥⑦⑧⑨⑩]|第[一二三四五六七八九十]+[步点])[ \t：:]?))"));

    QString text = input;
    if (text.contains(u'#'))
        text.remove(headingMarks);
    text.remove(QStringLiteral("**"));
    text.replace(stepMarker, QStringLiteral("\n\\1"));

    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        const QString trimmedLine = Text::trimmedBlanks(line);
        if (trimmedLine.isEmpty()) {
            line.clear();
            continue;
        }
        const auto ends = sentenceEnds(trimmedLine);
        if (ends.size() < 3)
            continue; // kept as it was, leading spaces included
        QStringList groups;
        qsizetype start = 0;
        for (qsizetype i = 1; i < ends.size(); i += 2) {
            groups.append(Text::trimmedBlanks(trimmedLine.mid(start, ends[i] - start)));
            start = ends[i];
        }
        if (start < trimmedLine.size())
            groups.append(Text::trimmedBlanks(trimmedLine.mid(start)));
        line = groups.join(QStringLiteral("\n\n"));
    }
    QString out = lines.join(u'\n');
    while (out.contains(QStringLiteral("\n\n\n")))
        out.replace(QStringLiteral("\n\n\n"), QStringLiteral("\n\n"));
    return Text::trimmed(out);
}

QString glueFractions(const QString &input)
{
    if (input.isEmpty())
        return {};
    // Character walks instead of patterns: this runs on every visible bubble at each redraw.
    const auto fractionBefore = [](QChar c) {
        return (c.unicode() < 128 && c.isLetterOrNumber()) || c == u')' || c == u'）';
    };
    const auto fractionAfter = [](QChar c) {
        return (c.unicode() < 128 && c.isLetterOrNumber()) || c == u'(' || c == u'（';
    };
    const auto breaksAfter = [](QChar c) {
        return c == u'=' || c == u'+' || c == u'-' || c == u'×' || c == u'÷' || c == u'；' || c == u'，' || c == u'。'
            || c == u'、';
    };
    QString out;
    out.reserve(input.size() + input.size() / 4);
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        if (c == u'/' && i > 0 && i + 1 < input.size() && fractionBefore(input.at(i - 1))
            && fractionAfter(input.at(i + 1))) {
            out += QStringLiteral("\u2060/\u2060"); // word joiners: "3/4" never breaks
            continue;
        }
        out += c;
        if (breaksAfter(c))
            out += QChar(0x200B);
    }
    return out;
}

QString display(const QString &raw)
{
    return glueFractions(sanitize(raw));
}

bool containsMarkupDump(const QString &text)
{
    const QString lower = text.toLower();
    return lower.contains(QStringLiteral("<html")) || lower.contains(QStringLiteral("<!doctype"))
        || lower.contains(QStringLiteral("<svg"));
}

std::optional<QString> speakableReply(const QString &text, bool streaming, const QString &revealed)
{
    if (streaming) {
        const QString shown = Text::trimmed(revealed);
        if (shown.isEmpty() || shown == writing)
            return std::nullopt;
    }
    if (containsMarkupDump(text))
        return std::nullopt;
    const QString spoken = Text::trimmed(sanitize(text));
    if (spoken.isEmpty() || spoken == writing)
        return std::nullopt;
    return spoken;
}

int revealStep(qsizetype pending)
{
    if (pending < 61)
        return 1;
    if (pending < 181)
        return 2;
    return 3;
}

} // namespace ChatPlain
