/*
 * Checks the reply-language settings and the texts that depend on them. The preferences sit in a
 * JSON file below a home directory that the environment decides. load reads it, save updates it,
 * and the prompt, answer and speech functions consult it when the caller names no mode or switch.
 * The fixture supplies that environment, while the tests of pure text functions do without it.
 */
#include "Support/Json.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Voice/VoiceLanguage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using VoiceLanguage::Prefs;
using VoiceLanguage::Spoken;

namespace {
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Built during static initialization, before a fixture exists, so it cannot depend on the test
// environment.
const QString enLine = VoiceLanguage::replySuffix("en");
}

// gtest makes a new fixture, and with it a new env, for each test. prefs() names the file that
// load() and save() use when given no path.
class VoiceLanguageTest : public ::testing::Test {
protected:
    TestEnvironment env;
    QString prefs() const { return env.rodazaHome() + QStringLiteral("/speech_prefs.json"); }
};

TEST_F(VoiceLanguageTest, HomeDirectory)
{
    // The variable wins and is trimmed. Without it, the folder in the user's home is taken only if
    // it exists, which is why mkpath changes the answer between two identical calls.
    env.set("RODAZA_HOME", " /srv/rodaza \n");
    EXPECT_EQ(VoiceLanguage::homeDirectory(), QStringLiteral("/srv/rodaza"));
    env.unset("RODAZA_HOME");
    EXPECT_EQ(VoiceLanguage::homeDirectory(), env.dataHome() + QStringLiteral("/Rodaza"));
    ASSERT_TRUE(QDir().mkpath(env.home() + QStringLiteral("/Rodaza")));
    EXPECT_EQ(VoiceLanguage::homeDirectory(), env.home() + QStringLiteral("/Rodaza"));
    // A blank path means the default file, but a real one is used as given, trailing blank
    // included.
    EXPECT_EQ(VoiceLanguage::prefsURL(QStringLiteral(" ")), env.home() + QStringLiteral("/Rodaza/speech_prefs.json"));
    EXPECT_EQ(VoiceLanguage::prefsURL(QStringLiteral("/x/p.json ")), QStringLiteral("/x/p.json "));
}

TEST_F(VoiceLanguageTest, LoadReadsLeniently)
{
    EXPECT_EQ(VoiceLanguage::load(), Prefs());
    struct Case {
        const char *name;
        QByteArray file;
        Prefs expected;
    };
    // Each field falls back by itself: a bad mode becomes "zh" and a bad switch false. The mode is
    // trimmed but not lowercased. The switch also takes numbers, so 1 and 0.5 count as true and 0
    // as false, while the text "true" does not count.
    const Case cases[] = {
        {"surrounding blanks", R"({"reply_language":" en ","translate_zh_to_en":true})", {true, "en"}},
        {"upper case is not a mode", R"({"reply_language":"EN"})", {false, "zh"}},
        {"unknown mode", R"({"reply_language":"fr"})", {false, "zh"}},
        {"number as mode", R"({"reply_language":2})", {false, "zh"}},
        {"both", R"({"reply_language":"both"})", {false, "both"}},
        {"switch as 1", R"({"translate_zh_to_en":1})", {true, "zh"}},
        {"switch as 0.5", R"({"translate_zh_to_en":0.5})", {true, "zh"}},
        {"switch as 0", R"({"translate_zh_to_en":0})", {false, "zh"}},
        {"switch as a text", R"({"translate_zh_to_en":"true"})", {false, "zh"}},
        {"not JSON", "{oops", {false, "zh"}},
        {"an array", "[1,2]", {false, "zh"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        env.writeFile(QStringLiteral("rodaza/speech_prefs.json"), c.file);
        EXPECT_EQ(VoiceLanguage::load(prefs()), c.expected);
        EXPECT_EQ(VoiceLanguage::load(), c.expected);
    }
}

TEST_F(VoiceLanguageTest, SaveKeepsOtherKeysSortedAndPretty)
{
    // voice and extra are not among the preferences save is given; it has to carry them over
    // rather than write a fresh object.
    env.writeFile(QStringLiteral("rodaza/speech_prefs.json"), R"({"voice":"a/b","reply_language":"zh","extra":{"n":1}})");
    VoiceLanguage::save(true, " both ");
    const auto saved = Json::parseObject(readFile(prefs()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, (QJsonObject{{"voice", "a/b"}, {"extra", QJsonObject{{"n", 1}}}, {"reply_language", "both"},
                                   {"translate_zh_to_en", true}}));
    const QByteArray text = readFile(prefs());
    // Parsing loses the order of the keys, so sorting is checked on the raw bytes.
    EXPECT_LT(text.indexOf("extra"), text.indexOf("reply_language"));
    EXPECT_LT(text.indexOf("translate_zh_to_en"), text.indexOf("voice"));
    EXPECT_TRUE(text.contains("\n  \""));
    EXPECT_EQ(VoiceLanguage::load(), (Prefs{true, "both"}));

    VoiceLanguage::save(false, "fr");
    EXPECT_EQ(VoiceLanguage::load(), (Prefs{false, "zh"}));
}

TEST_F(VoiceLanguageTest, SaveIntoAFolderThatCannotBeMadeLeavesNothingBehind)
{
    // A plain file stands where the folder would have to be, so the folder cannot be made and save
    // has to give up without replacing the file.
    const QString blocker = env.writeFile(QStringLiteral("blocker"), "x");
    VoiceLanguage::save(true, "en", blocker + QStringLiteral("/speech_prefs.json"));
    EXPECT_TRUE(QFileInfo(blocker).isFile());
    EXPECT_EQ(readFile(blocker), QByteArray("x"));
}

TEST_F(VoiceLanguageTest, ApplyReplyLanguage)
{
    const QString prompt = QStringLiteral("  你是导师。\n");
    const QString once = VoiceLanguage::applyReplyLanguage(prompt, QStringLiteral("en"));
    // The prompt is trimmed before the suffix goes on. A second pass must add nothing, so repeated
    // calls cannot pile suffixes up.
    EXPECT_EQ(once, QStringLiteral("你是导师。\n") + enLine);
    EXPECT_EQ(VoiceLanguage::applyReplyLanguage(once, QStringLiteral("en")), once);
    // The mode is not trimmed here: " en" matches nothing, and the prompt comes back with its
    // outer blanks intact.
    EXPECT_EQ(VoiceLanguage::applyReplyLanguage(prompt, QStringLiteral(" en")), prompt);
    EXPECT_EQ(VoiceLanguage::applyReplyLanguage(prompt, QStringLiteral("zh")), prompt);
    EXPECT_TRUE(VoiceLanguage::applyReplyLanguage(prompt, QStringLiteral("both"))
                    .endsWith(QStringLiteral("英文对照不计入。不要分点，不要给出最终答案。")));

    // no mode: the saved one
    EXPECT_EQ(VoiceLanguage::applyReplyLanguage(prompt), prompt);
    VoiceLanguage::save(false, "en");
    EXPECT_EQ(VoiceLanguage::applyReplyLanguage(prompt), once);
}

TEST_F(VoiceLanguageTest, AnswerSystemText)
{
    const QString zh = VoiceLanguage::answerSystemText(QStringLiteral("zh"));
    const QStringList lines = zh.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("你是zu。导师已经授权，把这道题的最终答案直接告诉学生。"));
    EXPECT_EQ(lines[3], QStringLiteral("最终答案只写一次。"));
    // Unlike applyReplyLanguage, this function trims the mode, though "EN" still falls back to the
    // Chinese text.
    EXPECT_TRUE(VoiceLanguage::answerSystemText(QStringLiteral(" en")).endsWith(QStringLiteral("「答案：」这一行只写一次。")));
    EXPECT_TRUE(VoiceLanguage::answerSystemText(QStringLiteral("both")).endsWith(QStringLiteral("也不要分成两条回复。")));
    EXPECT_EQ(VoiceLanguage::answerSystemText(QStringLiteral("EN")), zh);
    EXPECT_EQ(VoiceLanguage::answerSystemText(), zh);
    VoiceLanguage::save(false, "en");
    EXPECT_EQ(VoiceLanguage::answerSystemText(), VoiceLanguage::answerSystemText(QStringLiteral("en")));
    EXPECT_FALSE(VoiceLanguage::answerSystemText().endsWith(QLatin1Char('\n')));
}

TEST(VoiceLanguage, ShownWithEnglish)
{
    EXPECT_EQ(VoiceLanguage::shownWithEnglish(" ", " Hello "), QStringLiteral("Hello"));
    EXPECT_EQ(VoiceLanguage::shownWithEnglish("你好", "Hello"), QStringLiteral("你好\nHello"));
    EXPECT_EQ(VoiceLanguage::shownWithEnglish("hi", " hi "), QStringLiteral("hi"));
    EXPECT_EQ(VoiceLanguage::shownWithEnglish("你好", "  "), QStringLiteral("你好"));
}

TEST(VoiceLanguage, CharacterClasses)
{
    // Chinese punctuation does not count as Han, nor the full-width ｚ as Latin.
    EXPECT_TRUE(VoiceLanguage::containsHan("abc中"));
    EXPECT_FALSE(VoiceLanguage::containsHan("abc，。"));
    EXPECT_TRUE(VoiceLanguage::containsLatin("中z"));
    EXPECT_FALSE(VoiceLanguage::containsLatin("中ｚ１"));
}

TEST(VoiceLanguage, CleanEnglish)
{
    struct Case {
        const char *name;
        QString raw;
        QString expected;
    };
    // The fence goes with its label, then the outer quotes, and the remaining lines are trimmed
    // and joined by single blanks. U+2028 and \x0b separate lines too, which gives "a b c d". That
    // literal is split before "d" because \x0bd would be read as one hex escape.
    const Case cases[] = {
        {"fenced with a label", "```english\nWhat is x?\n```", "What is x?"},
        {"fenced, label in capitals", "```English\nWhy?```", "Why?"},
        {"fenced without label", "```\nWhy?\n```", "Why?"},
        {"outer quotes, two lines", "\"Line one\nline two\"", "Line one line two"},
        {"inner quotes stay", "“He said \"hi\" twice”", "He said \"hi\" twice"},
        {"blank lines and separators", "  a \r\n\n b\u2028c\x0b" "d  ", "a b c d"},
        {"nothing left", "\"\"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VoiceLanguage::cleanEnglish(c.raw), c.expected);
    }
}

TEST_F(VoiceLanguageTest, PrepareSpoken)
{
    const QString miss = VoiceLanguage::translateMiss;
    // Builds a translator that ignores its input and gives a fixed reply; std::nullopt stands for
    // a failed translation.
    const auto answer = [](std::optional<QString> reply) {
        return VoiceLanguage::Translate([reply](const QString &) { return reply; });
    };
    struct Case {
        const char *name;
        QString text;
        std::optional<bool> translate;
        VoiceLanguage::Translate fn;
        Spoken expected;
    };
    // Spoken holds the text to speak, the text to show and a notice. A reply without Latin letters
    // is a miss just like a failure: the Chinese is both spoken and shown, and the notice is set.
    // Text without Han must not take the translator's reply at all.
    const Case cases[] = {
        {"translated", " 你好 ", true, answer("Hello"), {"Hello", "你好\nHello", ""}},
        {"cleaned first", "你好", true, answer("```english\n\"Hello\"\n```"), {"Hello", "你好\nHello", ""}},
        {"translation without letters", "你好", true, answer("你好"), {"你好", "你好", miss}},
        {"translation failed", "你好", true, answer(std::nullopt), {"你好", "你好", miss}},
        {"no translator", "你好", true, {}, {"你好", "你好", miss}},
        {"no Chinese", " hello ", true, answer("never"), {"hello", "hello", ""}},
        {"switched off", "你好", false, answer("Hello"), {"你好", "你好", ""}},
        {"saved switch off by default", "你好", std::nullopt, answer("Hello"), {"你好", "你好", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VoiceLanguage::prepareSpoken(c.text, c.translate, c.fn), c.expected);
    }
    VoiceLanguage::save(true, "zh");
    EXPECT_EQ(VoiceLanguage::prepareSpoken("你好", std::nullopt, answer("Hello")), (Spoken{"Hello", "你好\nHello", ""}));
}
