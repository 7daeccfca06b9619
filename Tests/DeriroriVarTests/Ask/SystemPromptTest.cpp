/*
 * Checks how the system prompt is put together from the desk's own text, the saved style and
 * length, and the reply language. The layers come in a fixed order: own or built-in prompt, extra
 * text, answer lock, length block, language line. The minimal and detailed styles replace the
 * first three with a text of their own. The prompt is built anew on each call, so the tests change
 * the inputs and compare the resulting text.
 */
#include "Ask/SystemPrompt.h"

#include "Chat/PromptLock.h"
#include "Chat/PromptStudio.h"
#include "Records/DeskSettings.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Voice/VoiceLanguage.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Settings of one test in a throwaway file, so nothing of the user's defaults is read.
struct Defaults {
    // Must stay above settings: members are built in declaration order, and the path of the ini
    // file needs env.root().
    TestEnvironment env;
    QSettings settings{env.root() + QStringLiteral("/defaults.ini"), QSettings::IniFormat};
};

// The end of the length block, which says that it wins over the word count given earlier in the
// prompt. Both the short and the long length carry it, so it serves as the sign that a block was
// added.
const QString lengthLine = QStringLiteral("，与上面的字数要求冲突时以这一条为准。");
const QString minimalOpening = QStringLiteral("你是zu的伴学导师，风格极简。");

// One row of inputs and expected text. A style or length left out is not written to the settings
// at all, which differs from storing an empty value. A startsWith or endsWith left out checks
// nothing, as in the row with the short length, whose end is covered by contains.
struct PromptCase {
    const char *name;
    QString promptSystem;
    QString promptExtra;
    std::optional<QString> style;
    std::optional<QString> length;
    QString reply = VoiceLanguage::replyZh;
    QStringList contains;
    QStringList absent;
    QString startsWith;
    QString endsWith;
};
}

TEST(SystemPrompt, LayersApplyInOrder)
{
    const QString own = QStringLiteral("你是耐心的数学老师。");
    const QString extra = QStringLiteral("多用生活里的例子。");
    const QString lock = PromptStudio::answerLock();
    const QString english = VoiceLanguage::replySuffix(VoiceLanguage::replyEn);
    const QString builtIn = PromptLock::defaultSystem();
    // The second row shows the trimming: the extra text goes in with two leading spaces and a
    // final line break, yet the expected piece is own, blank line, bare extra, blank line, lock.
    const PromptCase cases[] = {
        {.name = "nothing set: the built-in prompt, sealed, no language line for Chinese",
         .startsWith = builtIn.left(20),
         .endsWith = lock},
        {.name = "own prompt and extra joined by a blank line before the lock",
         .promptSystem = own,
         .promptExtra = QStringLiteral("  ") + extra + QStringLiteral("\n"),
         .contains = {own + QStringLiteral("\n\n") + extra + QStringLiteral("\n\n") + lock},
         .absent = {builtIn.left(20)},
         .startsWith = own,
         .endsWith = lock},
        {.name = "extra alone goes after the built-in prompt",
         .promptExtra = extra,
         .contains = {QStringLiteral("\n\n") + extra + QStringLiteral("\n\n") + lock},
         .startsWith = builtIn.left(20)},
        {.name = "an own copy of the lock is not doubled",
         .promptSystem = own + QStringLiteral("\n\n") + lock,
         .startsWith = own,
         .endsWith = lock},
        {.name = "socratic with a short length adds the length block after the lock",
         .promptSystem = own,
         .style = QStringLiteral("socratic"),
         .length = QStringLiteral("short"),
         .contains = {lock + QStringLiteral("\n篇幅："), lengthLine},
         .startsWith = own},
        {.name = "minimal replaces the prompt: no own text, no extra, no lock",
         .promptSystem = own,
         .promptExtra = extra,
         .style = QStringLiteral("minimal"),
         .absent = {own, extra, lock},
         .startsWith = minimalOpening},
        {.name = "detailed replaces the prompt as well",
         .promptSystem = own,
         .style = QStringLiteral("detailed"),
         .absent = {own, lock},
         .startsWith = QStringLiteral("你是zu的伴学导师，风格是详细讲解。")},
        {.name = "an unknown style reads as socratic",
         .promptSystem = own,
         .style = QStringLiteral("poetic"),
         .startsWith = own,
         .endsWith = lock},
        {.name = "English replies: the language line closes the prompt",
         .promptSystem = own,
         .reply = VoiceLanguage::replyEn,
         .contains = {lock},
         .startsWith = own,
         .endsWith = QStringLiteral("\n") + english},
        {.name = "the language line follows a replaced prompt too",
         .style = QStringLiteral("minimal"),
         .reply = VoiceLanguage::replyBoth,
         .absent = {lock},
         .startsWith = minimalOpening,
         .endsWith = VoiceLanguage::replySuffix(VoiceLanguage::replyBoth)},
    };
    for (const PromptCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new settings file for each row, so a style or length from one row cannot reach the
        // next.
        Defaults d;
        if (c.style)
            d.settings.setValue(SystemPrompt::styleKey, *c.style);
        if (c.length)
            d.settings.setValue(SystemPrompt::lengthKey, *c.length);
        // The language is saved apart from the two arguments of systemPrompt. It is written for
        // each row, Chinese included, so no row depends on the language of the one before.
        VoiceLanguage::save(false, c.reply);
        DeskSettings settings;
        settings.promptSystem = c.promptSystem;
        settings.promptExtra = c.promptExtra;

        const QString prompt = SystemPrompt::systemPrompt(settings, d.settings);
        for (const QString &piece : c.contains)
            EXPECT_TRUE(prompt.contains(piece)) << piece.toStdString() << "\n--\n" << prompt.toStdString();
        for (const QString &piece : c.absent)
            EXPECT_FALSE(prompt.contains(piece)) << piece.toStdString();
        EXPECT_TRUE(prompt.startsWith(c.startsWith)) << prompt.toStdString();
        EXPECT_TRUE(prompt.endsWith(c.endsWith)) << prompt.toStdString();
        // The lock may appear once or not at all. This is what catches a doubled lock when the
        // pupil's own prompt already ends with a copy, since the start and end checks would still
        // pass.
        EXPECT_EQ(prompt.count(lock), prompt.contains(lock) ? 1 : 0);
        if (c.reply == VoiceLanguage::replyZh)
            EXPECT_FALSE(prompt.contains(english));
    }
}

TEST(SystemPrompt, NothingSetIsTheSealedBuiltInPrompt)
{
    Defaults d;
    // Comparing the whole text also rules out stray text in the middle, which the table's checks
    // of start and end would miss.
    EXPECT_EQ(SystemPrompt::systemPrompt(DeskSettings{}, d.settings), PromptStudio::seal(PromptLock::defaultSystem()));
}

TEST(SystemPrompt, AChangedSettingCountsAtTheNextQuestion)
{
    // Both calls below share these objects and change them in between, so a prompt kept from the
    // first call would fail the second set of checks.
    Defaults d;
    DeskSettings settings;
    settings.promptSystem = QStringLiteral("第一版提示");
    const QString first = SystemPrompt::systemPrompt(settings, d.settings);
    settings.promptSystem = QStringLiteral("第二版提示");
    d.settings.setValue(SystemPrompt::lengthKey, QStringLiteral("long"));
    VoiceLanguage::save(false, VoiceLanguage::replyEn);
    const QString second = SystemPrompt::systemPrompt(settings, d.settings);
    EXPECT_TRUE(first.startsWith(QStringLiteral("第一版提示")));
    EXPECT_TRUE(second.startsWith(QStringLiteral("第二版提示")));
    EXPECT_TRUE(second.contains(lengthLine));
    // With both a length and English replies set, the language line still comes last, after the
    // length block.
    EXPECT_TRUE(second.endsWith(VoiceLanguage::replySuffix(VoiceLanguage::replyEn)));
}
