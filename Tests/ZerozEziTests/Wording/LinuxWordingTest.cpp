/*
 * Scans the source tree for string literals that name the Mac or its tools and fails on each one
 * that is not a listed exception. literals() cuts the quoted texts out of a line, scan() runs it
 * over a folder and keeps those that match forbidden(), and the last test compares the findings
 * with the exceptions in both directions. The first test checks the cutter and the word pattern on
 * small samples, since a mistake there would let the big scan pass without seeing anything.
 */
#include <QDirIterator>

#include <algorithm>
#include <iterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// The desk runs on a Linux desktop: no text a pupil can read names the Mac, Finder,
// Gatekeeper, Xcode, Apple, macOS or a tool only a Mac has. The rules' text tables and the QML
// are scanned whole; the desk's C++ only for its Chinese texts (its other literals are trace
// lines and tool arguments). The values other programs read are the only exceptions.

namespace {

struct Source {
    const char *folder;
    QStringList suffixes;
    // When set, a literal without a Han character is skipped before the word check, so an English
    // trace line may name a Mac tool.
    bool chineseOnly;
};

// An exception covers one literal in one file. Both must match in full, so the same text in
// another file, or a longer text containing it, is still reported.
struct Exception {
    const char *file; // path from the source root
    // Spelled as in the source, with its backslashes, because literals() does not resolve escapes;
    // the plist header therefore keeps its \" pairs.
    const char *literal;
    const char *why;
};

// Values a peer, a tool or the service reads: they stay as they are.
const Exception exceptions[] = {
    {"Sources/ZerozEzi/PhoneLink/PhoneWake.cpp", "xcrun: error", "a device tool's own error, read by the classifier"},
    {"Sources/ZerozEzi/PhoneLink/MuxPlist.cpp", R"(<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" )",
     "the usbmuxd protocol's plist header"},
    {"Sources/ZerozEzi/Updates/AppChangelog.cpp", "[Mac]", "the changelog's section marker"},
    {"Sources/ZerozEzi/Mentor/AnswerRecords.cpp", "Mac端学生", "the student field the service files feedback under"},
    {"Sources/ZerozEzi/Mentor/MentorAnswer.cpp", "Mac端学生", "the student field the service files answers under"},
    {"Sources/ZerozEzi/Services/DeviceTelemetry.cpp", "Apple", "the telemetry brand value the service reads"},
    {"Sources/ZerozEzi/Copilot/AiAutomationCopilot.cpp", "Apple", "the USB phone's brand: an iPhone is Apple's"},
};

const QRegularExpression &forbidden()
{
    // The lookarounds reject ASCII letters alone as neighbours. "Mac端学生" is flagged because a
    // Chinese character may follow, while "iMac", "Machine" and "PaperFinder.h" are not. The
    // Chinese phrases and key symbols stand outside that group and match anywhere. Being static,
    // the pattern is compiled once for the many literals checked.
    static const QRegularExpression words(QStringLiteral(
        "(?<![A-Za-z])(Mac|MacBook|macOS|Finder|Gatekeeper|Xcode|Apple|devicectl|xcrun|SFSpeech|AirDrop)(?![A-Za-z])|访达|隐私与安全性"
        "|连续互通|桌上视角|隔空投送|⌘|⌥"));
    return words;
}

bool hasChinese(const QString &text)
{
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return han.match(text).hasMatch();
}

// The double-quoted literals of one line, up to a "//" comment outside them.
QStringList literals(const QString &line)
{
    QStringList out;
    QString current;
    bool inside = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (!inside) {
            if (c == u'/' && i + 1 < line.size() && line.at(i + 1) == u'/')
                break;
            // A quote right after an apostrophe is the character literal '"' and must not open a
            // string; otherwise what is inside and outside would be swapped for the rest of the
            // line.
            if (c == u'"' && !(i > 0 && line.at(i - 1) == u'\'')) {
                inside = true;
                current.clear();
            }
            continue;
        }
        // The backslash and the character after it are taken together, which keeps an escaped
        // quote from closing the literal. Both stay in the text: say \"Mac\" now comes out with
        // its backslashes.
        if (c == u'\\' && i + 1 < line.size()) {
            current += c;
            current += line.at(++i);
        } else if (c == u'"') {
            // Even an empty literal is added, so "" yields an empty entry, as the quote-character
            // sample expects.
            inside = false;
            out << current;
        } else {
            current += c;
        }
    }
    return out;
}

struct Finding {
    QString file;
    int line = 0;
    QString literal;
};

QList<Finding> scan(const QString &root, const Source &source)
{
    QList<Finding> found;
    QDirIterator it(root + u'/' + QLatin1String(source.folder), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The suffix is compared with the end of the whole path, and one match is enough.
        if (std::none_of(source.suffixes.begin(), source.suffixes.end(), [&](const QString &s) { return path.endsWith(s); }))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (int n = 0; n < lines.size(); ++n) {
            const QString trimmed = lines.at(n).trimmed();
            // The quoted part of these lines is a file or module name, not text to read. Trimming
            // serves this test alone, so indented lines are caught too.
            if (trimmed.startsWith(QStringLiteral("#include")) || trimmed.startsWith(QStringLiteral("import ")))
                continue;
            for (const QString &literal : literals(lines.at(n))) {
                if (source.chineseOnly && !hasChinese(literal))
                    continue;
                // The path is cut to start after the root and its slash, the form used in the
                // exceptions, and the line number counts from 1.
                if (forbidden().match(literal).hasMatch())
                    found.append({path.mid(root.size() + 1), n + 1, literal});
            }
        }
    }
    return found;
}

} // namespace

TEST(LinuxWording, TheLiteralScannerReadsWhatAPupilWouldRead)
{
    struct Case {
        const char *name;
        QString line;
        QStringList literals;
    };
    const Case cases[] = {
        {"two literals", R"(a("这台电脑", u"Mac");)", {"这台电脑", "Mac"}},
        {"an escaped quote stays inside", R"(x = "say \"Mac\" now";)", {R"(say \"Mac\" now)"}},
        {"a trailing comment is no text", R"(f(); // "Mac" in a comment)", {}},
        {"a slash pair inside a literal", R"(u = "http://a/Mac";)", {"http://a/Mac"}},
        {"a quote character", R"(c == '"' ? "访达" : "")", {"访达", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(literals(c.line), c.literals);
    }
    struct Word {
        const char *text;
        bool flagged;
    };
    // Pairs near misses with real hits, so widening or narrowing the pattern shows up here.
    // "iPhone" is deliberately allowed; ⌘ is flagged even inside a longer key hint.
    const Word words[] = {{"这台 Mac 上", true},    {"Mac端学生", true},     {"可以在访达里打开", true},
                          {"请确认 Gatekeeper", true}, {"Apple Vision 21 点", true}, {"macOS", true},
                          {"PaperFinder.h", false},  {"iMac", false},           {"这台电脑", false},
                          {"iPhone 上点开voze", false}, {"Machine", false},    {"连续互通摄像头", true},
                          {"桌上视角", true},          {"名字里带 iPhone 的摄像头", false}, {"空格左边（LeftAlt/⌘）", true},
                          {"空格左边（LeftAlt）", false}};
    for (const Word &w : words)
        EXPECT_EQ(forbidden().match(QString::fromUtf8(w.text)).hasMatch(), w.flagged) << w.text;
}

TEST(LinuxWording, NoTextNamesTheMacOrItsTools)
{
    // VOZE_SOURCE_ROOT must be defined for the build as a string literal, since QStringLiteral
    // needs one.
    const QString root = QStringLiteral(VOZE_SOURCE_ROOT);
    // Only the last folder is limited to Chinese literals; in the first two, English ones count as
    // well.
    const Source sources[] = {
        {"Sources/ZerozEzi", {".cpp", ".h"}, false},
        {"Sources/DeriroriVar/qml", {".qml", ".js"}, false},
        {"Sources/DeriroriVar", {".cpp", ".h"}, true},
    };
    // Remembers which exceptions were hit, keyed by file and literal with a bar between. The
    // closing loop builds the same key, so the two spellings must stay alike.
    QSet<QString> used;
    QStringList wrong;
    for (const Source &source : sources) {
        for (const Finding &f : scan(root, source)) {
            const auto allowed = std::find_if(std::begin(exceptions), std::end(exceptions), [&](const Exception &e) {
                return f.file == QLatin1String(e.file) && f.literal == QString::fromUtf8(e.literal);
            });
            if (allowed != std::end(exceptions))
                used.insert(f.file + u'|' + f.literal);
            else
                wrong << QStringLiteral("%1:%2: %3").arg(f.file).arg(f.line).arg(f.literal);
        }
    }
    // Findings are collected first and reported together, one per line with file, line and
    // literal, so a single run shows them all.
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
    // An exception nothing needs any more is dropped, so the list stays the wire values alone.
    for (const Exception &e : exceptions)
        EXPECT_TRUE(used.contains(QLatin1String(e.file) + u'|' + QString::fromUtf8(e.literal))) << e.file << " " << e.literal;
}
