/*
 * Checks the cards of the voice and models page outside the devices group: their order, the system
 * prompt, the speech language and the pupil's own model key. Three ways of storing meet here. A
 * prompt edit changes the live settings at once but waits for the save bar, the language choices
 * go straight to a file of their own that a cancel does not touch, and a typed key is held back
 * until it has passed its test. Tests prepare the stored value first and then call
 * showVoicePage(), as the page takes its values from there.
 */
#include "VoicePageKit.h"

#include "Chat/PromptLock.h"
#include "Records/KeyStore.h"
#include "Voice/VoiceLanguage.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty bytes, the same as an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The cards are compared by their y positions as laid out, so the check covers what the pupil sees
// and not the order in which the items are declared.
TEST_F(VoicePageTest, ThePageShowsItsCardsInOrderAndFetchesTheWeeklyKey)
{
    showVoicePage();
    QQuickItem *page = item(QStringLiteral("settings-section-voice-model"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->property("spacing").toInt(), 14);
    // Top to bottom: the flow card's slot, the model key, language, weekly key slot, links, prompt, devices;
    // a slot whose card is not built stays empty and out of the way.
    const QStringList order{"VoiceFlowCardSlot", "ModelKeyCard", "VoiceLanguageCard", "SystemFallbackCardSlot", "ModelServicesLinks",
                            "SystemPromptCard", "VoiceDevicesToggle"};
    // Below any valid position, so a first card at y 0 still passes the strict comparison.
    qreal last = -1;
    for (const QString &name : order) {
        QQuickItem *found = item(name);
        ASSERT_NE(found, nullptr) << name.toStdString();
        // An empty slot leaves last as it was, so the next visible card is measured against the
        // visible one before it.
        if (!found->isVisible())
            continue;
        EXPECT_GT(found->y(), last) << name.toStdString();
        last = found->y();
    }
    EXPECT_EQ(text(QStringLiteral("SystemPromptCaption")),
              "学生可以改下面这段话。默认不一次给答案，拆开一步一步问，每次回复 100 到 500 个字。");
    // showVoicePage() has already waited for the fetch to end; this looks for the trace showing
    // that one took place.
    ASSERT_TRUE(runUntil(
        [&] { return !traceLines(kit.env).filter(QStringLiteral("status system-key prefetch")).isEmpty(); }))
        << "showing the page kicks the weekly key fetch";
    shot(QStringLiteral("voice-page"));
}

// An empty stored prompt stands for the built-in one. Text that is blank or differs from the
// built-in prompt only by blank space around it is stored as empty; anything else is stored
// exactly as typed.
TEST_F(VoicePageTest, TheEditorShowsTheBuiltInPromptAndStoresOnlyRealEdits)
{
    const QString builtIn = PromptLock::defaultSystem();
    // Swaps the last character of the built-in prompt for "！" and puts line breaks around the
    // whole, so the text is one character away from counting as unedited.
    const QString edited = QStringLiteral("\n\n") + builtIn.chopped(1) + QStringLiteral("！\n");
    struct Case {
        const char *name;
        QString stored;
        QString shownFirst;
        QString typed;
        QString storedAfter;
        QString shownAfter;
    };
    // In the first case " \n\t " is stored, so the editor opens with the built-in prompt. Pasting
    // that prompt back between blank lines stores "" and the editor drops the blank lines again.
    // In the second, the changed character makes the same kind of text a real edit, and its line
    // breaks are kept both in the setting and in the editor.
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
        // Setting the property takes the place of typing. The setting and the corrected text are
        // read on the next lines without a wait, so both must be updated within this call.
        editor->setProperty("text", c.typed);
        EXPECT_EQ(live().promptSystem, c.storedAfter);
        EXPECT_EQ(editor->property("text").toString(), c.shownAfter);
    }
}

// The reset is live at once but provisional: the setting becomes empty and the editor shows the
// built-in prompt, until the cancel brings the pupil's own text back.
TEST_F(VoicePageTest, RestoringTheBuiltInPromptIsTakenBackByCancel)
{
    session->records()->editSettings([](DeskSettings &s) { s.promptSystem = QStringLiteral("我的提示"); });
    showVoicePage();
    click(QStringLiteral("SystemPromptReset"));
    EXPECT_EQ(live().promptSystem, "");
    EXPECT_EQ(text(QStringLiteral("SystemPromptEditor")), PromptLock::defaultSystem());
    // Looks for the raw text of an empty promptSystem, with one space after the colon as Qt's
    // indented JSON writes it.
    EXPECT_FALSE(readAll(kit.root() + QStringLiteral("/settings.json")).contains("promptSystem\": \"\""))
        << "the reset waits for the save bar";
    click(QStringLiteral("SettingsCancel"));
    ASSERT_TRUE(runUntil([&] { return !session->sheets()->showSettings(); }));
    EXPECT_EQ(live().promptSystem, "我的提示");
}

// Both choices share one file with keys that are not the page's own. Showing the page must not
// write to it, and a change must write both choices while keeping the foreign keys.
TEST_F(VoicePageTest, TheLanguageCardReadsAndWritesTheSpeechPreferencesTogether)
{
    const QString prefs = VoiceLanguage::prefsURL();
    // "fr" is none of the three languages on offer, so the menu falls back to Chinese; "other" is
    // there to see that an unknown key survives.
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
    // Compared byte for byte, so even a rewrite with the same values in another layout would be
    // noticed.
    EXPECT_EQ(readAll(prefs), foreign) << "reading never rewrites the file";

    click(QStringLiteral("TranslateZhToEn"));
    EXPECT_TRUE(state->translateZhToEn());
    // Only the switch was pressed, yet the language is now "zh": a change saves the pair as the
    // page shows it, and so the fallback takes the place of "fr".
    EXPECT_EQ(VoiceLanguage::load(), (VoiceLanguage::Prefs{true, "zh"}));
    choose(QStringLiteral("ReplyLanguage"), QStringLiteral("模型回复：英文"));
    EXPECT_EQ(state->replyLanguage(), "en");
    const QJsonObject saved = QJsonDocument::fromJson(readAll(prefs)).object();
    EXPECT_EQ(saved.value("translate_zh_to_en"), QJsonValue(true));
    EXPECT_EQ(saved.value("reply_language"), QJsonValue("en"));
    EXPECT_EQ(saved.value("other"), QJsonValue(1)) << "other keys stay";

    // A change made elsewhere meanwhile shows at the next opening.
    VoiceLanguage::save(false, VoiceLanguage::replyBoth);
    // The page still holds true and "en" while the file now says false and "both". A cancel that
    // wrote the page's values, or those from its opening, would undo the change made elsewhere.
    click(QStringLiteral("SettingsCancel"));
    ASSERT_TRUE(runUntil([&] { return !session->sheets()->showSettings(); }));
    showVoicePage();
    EXPECT_EQ(item(QStringLiteral("ReplyLanguage"))->property("displayText").toString(), "模型回复：中英一起");
    EXPECT_FALSE(state->translateZhToEn());
    EXPECT_EQ(VoiceLanguage::load(), (VoiceLanguage::Prefs{false, "both"})) << "a cancel leaves the file alone";
}

// The pupil's own key on the page: masked from the first look, inside the window with its note
// whole, and what is typed there is the key the window's save keeps.
TEST_F(VoicePageTest, TheKeyFieldShowsTheStoredKeyMaskedAndTheSaveKeepsNoUntestedOne)
{
    const QString stored = QStringLiteral("sk-4f1c9a7e2b6d4c0e8a3f5b7d9e1c2a4b");
    const QString typed = QStringLiteral("sk-9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b");
    // The key is put into the running session directly, before the page opens, so the field is
    // filled from the start.
    session->start().apiKey = stored;
    session->records()->setKeyReady(true);
    showVoicePage();
    QQuickItem *field = item(QStringLiteral("SettingsModelKeyField"));
    ASSERT_NE(field, nullptr);
    // Scrolling the card into the window and drawing a frame settles the layout, on which the
    // positions and line counts below depend.
    scrollIntoView(item(QStringLiteral("ModelKeyCard")));
    (void)view->grabWindow();

    EXPECT_EQ(field->property("text").toString(), stored);
    // What the field paints, as against its text property, which holds the real key. The mask
    // keeps one sign for each character. The local name hides the kit's shown() for the rest of
    // this test.
    const QString shown = field->property("displayText").toString();
    EXPECT_EQ(shown.size(), stored.size());
    EXPECT_FALSE(shown.contains(QStringLiteral("4f1c9a"))) << "masked: " << shown.toStdString();
    EXPECT_EQ(text(QStringLiteral("ModelKeyCaption")),
              "粘贴你自己的大模型 API Key，选好服务商和模型，点「测试并保存」：测通了才把 Key 和模型一起存下。"
              "有有效的系统周密钥时，提问先走系统大模型；没有周密钥时，提问用你自己的 Key。"
              "Key 只存在这台电脑上，提问时只发给你选的服务商。清空这一栏不会删掉已经存好的 Key。");
    QQuickItem *area = item(QStringLiteral("SettingsPageArea"));
    ASSERT_NE(area, nullptr);
    // The field, the note, the card and the page area have different parents, so their rectangles
    // can be compared only in scene coordinates.
    const auto sceneRect = [](QQuickItem *i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
    QQuickItem *card = item(QStringLiteral("ModelKeyCard"));
    QQuickItem *caption = item(QStringLiteral("ModelKeyCaption"));
    ASSERT_NE(card, nullptr);
    ASSERT_NE(caption, nullptr);
    for (QQuickItem *part : {field, caption}) {
        EXPECT_TRUE(sceneRect(area).contains(sceneRect(part))) << part->objectName().toStdString();
        EXPECT_TRUE(sceneRect(card).contains(sceneRect(part))) << part->objectName().toStdString();
    }
    EXPECT_GT(caption->property("lineCount").toInt(), 1) << "the note wraps";
    EXPECT_FALSE(caption->property("truncated").toBool());
    EXPECT_GE(field->width(), 300);
    shot(QStringLiteral("voice-page-model-key"));

    click(QStringLiteral("SettingsModelKeyField"));
    // Selects the stored key so that typing replaces it. Both keys have 35 characters: the length
    // check below would find 70 if the new one were appended.
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    // Each character goes as a press and release carrying its text, with no key code, since the
    // field takes its input from the text.
    for (const QChar c : typed) {
        QTest::sendKeyEvent(QTest::Press, view.get(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, view.get(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    EXPECT_EQ(field->property("displayText").toString().size(), typed.size());
    EXPECT_TRUE(state->keyFieldEdited());
    EXPECT_EQ(session->start().apiKey, stored) << "nothing kept before the save";
    // A key is kept only once the card's test passed: the window's save keeps the stored one
    // and says why the typed one was not kept.
    click(QStringLiteral("SettingsSave"));
    ASSERT_TRUE(runUntil([&] { return !session->sheets()->showSettings(); }));
    EXPECT_EQ(session->start().apiKey, stored);
    // The stored key was placed in the session only and not in the secret store, so all that is
    // asked of the store is that the typed key is not there.
    EXPECT_NE(runTask(kit.secrets->read(KeyStore::service, KeyStore::account)), typed);
    EXPECT_EQ(status(), QStringLiteral("新 Key 没有保存：它还没有在「我的大模型 Key」里通过「测试并保存」，Key 和模型都没有改。"));
}
