#include "VoicePageKit.h"

#include "Chat/PromptLock.h"
#include "Voice/VoiceLanguage.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(VoicePageTest, ThePageShowsItsCardsInOrderAndFetchesTheWeeklyKey)
{
    showVoicePage();
    QQuickItem *page = item(QStringLiteral("settings-section-voice-model"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->property("spacing").toInt(), 14);
    // Top to bottom: the flow card's slot, language, weekly key slot, links, prompt, devices;
    // a slot whose card is not built stays empty and out of the way.
    const QStringList order{"VoiceFlowCardSlot", "VoiceLanguageCard", "SystemFallbackCardSlot", "ModelServicesLinks",
                            "SystemPromptCard", "VoiceDevicesToggle"};
    qreal last = -1;
    for (const QString &name : order) {
        QQuickItem *found = item(name);
        ASSERT_NE(found, nullptr) << name.toStdString();
        if (!found->isVisible())
            continue;
        EXPECT_GT(found->y(), last) << name.toStdString();
        last = found->y();
    }
    EXPECT_EQ(text(QStringLiteral("SystemPromptCaption")),
              "学生可以改下面这段话。默认不一次给答案，拆开一步一步问，每次回复 100 到 500 个字。");
    ASSERT_TRUE(runUntil(
        [&] { return !traceLines(kit.env).filter(QStringLiteral("status system-key prefetch")).isEmpty(); }))
        << "showing the page kicks the weekly key fetch";
    shot(QStringLiteral("voice-page"));
}

TEST_F(VoicePageTest, TheEditorShowsTheBuiltInPromptAndStoresOnlyRealEdits)
{
    const QString builtIn = PromptLock::defaultSystem();
    const QString edited = QStringLiteral("\n\n") + builtIn.chopped(1) + QStringLiteral("！\n");
    struct Case {
        const char *name;
        QString stored;
        QString shownFirst;
        QString typed;
        QString storedAfter;
        QString shownAfter;
    };
    const Case cases[] = {
        {"blank stored prompt, built-in pasted back with blank lines", " \n\t ", builtIn,
         QStringLiteral("\n\n") + builtIn + QStringLiteral("\n\n"), "", builtIn},
        {"one character changed keeps the typed blank lines", "", builtIn, edited, edited, edited},
        {"a cleared editor stores nothing and shows the built-in prompt again", "我的提示", "我的提示", "", "",
         builtIn},
        {"only spaces typed", "我的提示", "我的提示", "   \n", "", builtIn},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        session->records()->editSettings([&](DeskSettings &s) { s.promptSystem = c.stored; });
        showVoicePage();
        QQuickItem *editor = item(QStringLiteral("SystemPromptEditor"));
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->property("text").toString(), c.shownFirst);
        editor->setProperty("text", c.typed);
        EXPECT_EQ(live().promptSystem, c.storedAfter);
        EXPECT_EQ(editor->property("text").toString(), c.shownAfter);
    }
}

TEST_F(VoicePageTest, RestoringTheBuiltInPromptIsTakenBackByCancel)
{
    session->records()->editSettings([](DeskSettings &s) { s.promptSystem = QStringLiteral("我的提示"); });
    showVoicePage();
    click(QStringLiteral("SystemPromptReset"));
    EXPECT_EQ(live().promptSystem, "");
    EXPECT_EQ(text(QStringLiteral("SystemPromptEditor")), PromptLock::defaultSystem());
    EXPECT_FALSE(readAll(kit.root() + QStringLiteral("/settings.json")).contains("promptSystem\": \"\""))
        << "the reset waits for the save bar";
    click(QStringLiteral("SettingsCancel"));
    ASSERT_TRUE(runUntil([&] { return !session->sheets()->showSettings(); }));
    EXPECT_EQ(live().promptSystem, "我的提示");
}

TEST_F(VoicePageTest, TheLanguageCardReadsAndWritesTheSpeechPreferencesTogether)
{
    const QString prefs = VoiceLanguage::prefsURL();
    const QByteArray foreign = R"({"reply_language":"fr","translate_zh_to_en":false,"other":1})";
    {
        QFile file(prefs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(foreign);
    }
    showVoicePage();
    EXPECT_EQ(item(QStringLiteral("ReplyLanguage"))->property("displayText").toString(), "模型回复：中文");
    EXPECT_EQ(entries(QStringLiteral("ReplyLanguage")),
              (QStringList{"模型回复：中文", "模型回复：英文", "模型回复：中英一起"}));
    EXPECT_FALSE(item(QStringLiteral("TranslateZhToEn"))->property("checked").toBool());
    EXPECT_EQ(readAll(prefs), foreign) << "reading never rewrites the file";

    click(QStringLiteral("TranslateZhToEn"));
    EXPECT_TRUE(state->translateZhToEn());
    EXPECT_EQ(VoiceLanguage::load(), (VoiceLanguage::Prefs{true, "zh"}));
    choose(QStringLiteral("ReplyLanguage"), QStringLiteral("模型回复：英文"));
    EXPECT_EQ(state->replyLanguage(), "en");
    const QJsonObject saved = QJsonDocument::fromJson(readAll(prefs)).object();
    EXPECT_EQ(saved.value("translate_zh_to_en"), QJsonValue(true));
    EXPECT_EQ(saved.value("reply_language"), QJsonValue("en"));
    EXPECT_EQ(saved.value("other"), QJsonValue(1)) << "other keys stay";

    // A change made elsewhere meanwhile shows at the next opening.
    VoiceLanguage::save(false, VoiceLanguage::replyBoth);
    click(QStringLiteral("SettingsCancel"));
    ASSERT_TRUE(runUntil([&] { return !session->sheets()->showSettings(); }));
    showVoicePage();
    EXPECT_EQ(item(QStringLiteral("ReplyLanguage"))->property("displayText").toString(), "模型回复：中英一起");
    EXPECT_FALSE(state->translateZhToEn());
    EXPECT_EQ(VoiceLanguage::load(), (VoiceLanguage::Prefs{false, "both"})) << "a cancel leaves the file alone";
}
