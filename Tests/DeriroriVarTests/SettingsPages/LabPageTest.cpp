/*
 * Drives the real lab page in a rig and checks both directions it works in. Clicks go outwards:
 * switches and presets change the live settings at once without saving them, and what the folder
 * and study buttons open is read back from the rig's lists. State comes inwards: badges and notes
 * follow the speech permission, the recogniser, the hand models and the photo notes. Every test,
 * and every case in a table, builds its own rig, so that an edited setting does not carry over.
 */
#include "PageRig.h"

#include "Capture/FireShotBook.h"
#include "Gestures/GesturePresets.h"
#include "Gestures/GestureTuning.h"
#include "Imaging/HandDetector.h"
#include "Imaging/HandModels.h"
#include "Speech/VoiceRoute.h"
#include "Support/HandModelFolder.h"
#include "Support/Printers.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSignalSpy>

namespace {

TEST(LabPage, TheSwitchesEditTheLiveSettingsWithoutSaving)
{
    struct Case {
        const char *name;
        const char *control;
        // Has to be false before the click and true after it, so each case must aim at a value
        // that is not the starting one. That is why the stable preset, highlighted from the start,
        // is missing from the table.
        std::function<bool(const DeskSettings &)> changed;
    };
    const Case cases[] = {
        {"the sensitive preset", "LabPreset-sensitive",
         [](const DeskSettings &s) { return s.gesturePreset == u"sensitive"; }},
        {"the standard preset", "LabPreset-standard", [](const DeskSettings &s) { return s.gesturePreset == u"standard"; }},
        {"automatic sending off", "LabBoxAutoSend", [](const DeskSettings &s) { return !s.boxAutoSend; }},
        {"kept photos off", "LabFireShot", [](const DeskSettings &s) { return !s.fireShot; }},
        {"mis-touch recording on", "LabWatchFire", [](const DeskSettings &s) { return s.watchFire; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PageRig rig;
        rig.show(QStringLiteral("LabPage.qml"));
        const DeskSettings before = rig.store->records()->settings();
        ASSERT_FALSE(c.changed(before));
        QSignalSpy saves(&rig.store->events(), &SessionEvents::settingsSaved);
        rig.click(QString::fromLatin1(c.control));
        const DeskSettings after = rig.store->records()->settings();
        EXPECT_TRUE(c.changed(after));
        // Starts from the state after the click and puts back the four fields this table edits, so
        // the comparison covers the fields outside them. A new switch in the table needs its field
        // put back here as well.
        DeskSettings rest = after;
        rest.gesturePreset = before.gesturePreset;
        rest.boxAutoSend = before.boxAutoSend;
        rest.fireShot = before.fireShot;
        rest.watchFire = before.watchFire;
        EXPECT_TRUE(rest == before) << "no other field moved";
        EXPECT_EQ(saves.count(), 0) << "the save bar decides";
    }
}

TEST(LabPage, APresetTakesEffectBeforeAnySave)
{
    PageRig rig;
    rig.show(QStringLiteral("LabPage.qml"));
    EXPECT_TRUE(rig.item(QStringLiteral("LabPreset-stable"))->property("highlighted").toBool());
    rig.click(QStringLiteral("LabPreset-sensitive"));
    // The click changes the settings; the engine takes its tuning from them when this sync runs,
    // so the test runs it by hand before comparing.
    rig.store->syncGestureTuning();
    EXPECT_EQ(rig.store->engine().tuning(), GestureTuning::preset(GesturePreset::Sensitive));
    EXPECT_TRUE(rig.item(QStringLiteral("LabPreset-sensitive"))->property("highlighted").toBool());
    EXPECT_FALSE(rig.item(QStringLiteral("LabPreset-stable"))->property("highlighted").toBool());
}

TEST(LabPage, AnUnknownPresetSelectsNoSegment)
{
    PageRig rig;
    // Set before the page is shown, so the page opens on a value it does not know. It must
    // highlight nothing rather than pretend that one of the known presets is in force.
    rig.store->records()->editSettings([](DeskSettings &s) { s.gesturePreset = QStringLiteral("turbo"); });
    rig.show(QStringLiteral("LabPage.qml"));
    for (const GesturePreset preset : GesturePresets::allCases())
        EXPECT_FALSE(rig.item(QStringLiteral("LabPreset-") + GesturePresets::toString(preset))
                         ->property("highlighted")
                         .toBool());
}

TEST(LabPage, TheSpeechBadgeFollowsThePermissionAndTheRecogniser)
{
    struct Case {
        const char *name;
        DeskAuth auth;
        bool recogniser;
        QString badge;
    };
    // The permission outweighs the recogniser: denied reads 未授权 even with one ready. Only a
    // granted permission together with a recogniser gives 已就绪; never asked and unknown stay at
    // 未就绪.
    const Case cases[] = {
        {"never asked", DeskAuth::NotDetermined, true, "未就绪"},
        {"allowed and ready", DeskAuth::Authorized, true, "已就绪"},
        {"allowed without a recogniser (this machine without its speech model)", DeskAuth::Authorized, false,
         "未就绪"},
        {"denied", DeskAuth::Denied, true, "未授权"},
        {"restricted", DeskAuth::Restricted, false, "未授权"},
        {"unknown", DeskAuth::Unknown, true, "未就绪"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PageRig rig;
        rig.store->start().speechAuth = c.auth;
        rig.store->controller<VoiceRoute>()->setRecognizerAvailable([ready = c.recogniser] { return ready; });
        rig.show(QStringLiteral("LabPage.qml"));
        EXPECT_EQ(rig.text(QStringLiteral("LabSpeechBadge")), c.badge);
    }
}

// The hand cards say "已接入" only when the tracker loads the hand models; what lies in their
// place but cannot be loaded is told apart from no models at all. The gesture sensitivity
// explains pinching only where the models can be used; elsewhere it says why no gesture boxes
// and that the mouse does.
TEST(LabPage, TheHandCardsFollowTheHandModels)
{
    struct Case {
        const char *name;
        HandModelFiles files;
        QString badge;
    };
    const Case cases[] = {
        {"no models", HandModelFiles::None, QStringLiteral("没有手部模型")},
        {"models", HandModelFiles::Whole, QStringLiteral("已接入")},
        {"a folder in place of the palm model", HandModelFiles::FolderForPalm, QStringLiteral("手部模型不能用")},
        {"the palm model cut short", HandModelFiles::PalmCutShort, QStringLiteral("手部模型不能用")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedModelsDir models;
        ASSERT_TRUE(makeHandModelFolder(HandDetector::defaultModelFolder(), QStringLiteral(VOZE_HAND_MODELS_DIR), c.files));
        PageRig rig;
        rig.show(QStringLiteral("LabPage.qml"));
        // The badge can still show checkingLine while the models are being checked. Comparing at
        // once could catch that line, so the test waits for it to go first.
        EXPECT_TRUE(runUntil([&] { return rig.text(QStringLiteral("LabDeskBadge")) != HandModels::checkingLine; }, 20000));
        EXPECT_EQ(rig.text(QStringLiteral("LabDeskBadge")), c.badge);
        EXPECT_EQ(rig.text(QStringLiteral("LabGpuBadge")), c.badge);
        EXPECT_FALSE(rig.text(QStringLiteral("LabGpuTitle")).contains(QStringLiteral("GPU")))
            << "the joints are worked out on the processor";
        const QString preset = rig.text(QStringLiteral("LabPresetNote"));
        const QString autoSend = rig.text(QStringLiteral("LabAutoSendNote"));
        EXPECT_TRUE(rig.shown(QStringLiteral("LabPresetNote")));
        if (c.files == HandModelFiles::Whole) {
            EXPECT_TRUE(preset.startsWith(QStringLiteral("稳妥：两只手都要捏紧并停稳约 0.3 秒才算画框"))) << preset.toStdString();
            EXPECT_TRUE(autoSend.endsWith(QStringLiteral("手势画框是否容易误触，用上面的灵敏度调。"))) << autoSend.toStdString();
        } else {
            // The note opens with the badge's own words: without models it starts 没有手部模型，认不出手势. A
            // changed badge text therefore changes this line too.
            EXPECT_EQ(preset, c.badge + QStringLiteral("，认不出手势，灵敏度暂时用不上。用鼠标在题目上拖出框，松开就发送。"));
            EXPECT_FALSE(preset.contains(QStringLiteral("捏"))) << preset.toStdString();
            EXPECT_EQ(autoSend, QStringLiteral("默认打开：框好松手就发出去。关掉后，框好的题目先放在输入框里，点「发送」才交给大模型。"));
        }
        rig.keepGrab(QStringLiteral("lab-page-") + QString::fromLatin1(c.name).replace(u' ', u'-') + QStringLiteral(".png"));
    }
}

TEST(LabPage, ThePhotoLinesAppearWithTheirFirstPhoto)
{
    PageRig rig;
    rig.show(QStringLiteral("LabPage.qml"));
    EXPECT_FALSE(rig.shown(QStringLiteral("LabFireShotNote")));
    EXPECT_FALSE(rig.shown(QStringLiteral("LabWatchShotNote")));
    // Until a note is set its line is hidden. The page puts the name in front of the text it is
    // given, and a message that no file was written is treated just like a path.
    rig.store->hands()->setFireShotNote(QStringLiteral("已写入 /tmp/FireShots/a.jpg"));
    rig.store->hands()->setWatchShotNote(QStringLiteral("这一帧没有写成文件。"));
    EXPECT_EQ(rig.text(QStringLiteral("LabFireShotNote")), QStringLiteral("FireShot 已写入 /tmp/FireShots/a.jpg"));
    EXPECT_EQ(rig.text(QStringLiteral("LabWatchShotNote")), QStringLiteral("VornFires 这一帧没有写成文件。"));
    EXPECT_TRUE(rig.shown(QStringLiteral("LabFireShotNote")));
    rig.keepGrab(QStringLiteral("lab-page.png"));
}

TEST(LabPage, TheFolderButtonsOpenTheirFoldersWhateverTheSwitches)
{
    PageRig rig;
    rig.show(QStringLiteral("LabPage.qml"));
    // Guards the premise: the folder button must work although recording is off. The order of the
    // clicks below fixes the order of openedFolders, VornFires first.
    ASSERT_FALSE(rig.store->records()->settings().watchFire);
    rig.click(QStringLiteral("LabOpenVornFires"));
    rig.click(QStringLiteral("LabOpenFireShots"));
    ASSERT_EQ(rig.openedFolders.size(), 2);
    EXPECT_EQ(QFileInfo(rig.openedFolders[0]).fileName(), FireShotBook::watchFolder);
    EXPECT_EQ(QFileInfo(rig.openedFolders[1]).fileName(), FireShotBook::shotFolder);
    // No photo is taken in this test, so the folders have to exist without one by the time they
    // are opened.
    for (const QString &folder : rig.openedFolders)
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
}

TEST(LabPage, TheStudyButtonOpensTheLocalStudyPage)
{
    // The loopback address replaces the machine's own, so the test depends on no network and knows
    // which host to expect.
    PageRig rig([](SessionStore::Config &c) { c.study.lanAddress = [] { return QStringLiteral("127.0.0.1"); }; });
    rig.show(QStringLiteral("LabPage.qml"));
    rig.click(QStringLiteral("LabStudyProcess"));
    ASSERT_EQ(rig.openedUrls.size(), 1);
    EXPECT_EQ(rig.openedUrls[0].host(), QStringLiteral("127.0.0.1"));
}

TEST(LabPage, ANewStudyAddressReplacesTheOldOne)
{
    PageRig rig([](SessionStore::Config &c) { c.study.lanAddress = [] { return QStringLiteral("127.0.0.1"); }; });
    rig.show(QStringLiteral("LabPage.qml"));
    rig.click(QStringLiteral("LabStudyProcess"));
    // Renewing opens nothing by itself: after three clicks there are two addresses. They share the
    // host, so the difference has to lie in another part of them.
    rig.click(QStringLiteral("LabStudyRenew"));
    rig.click(QStringLiteral("LabStudyProcess"));
    ASSERT_EQ(rig.openedUrls.size(), 2);
    EXPECT_EQ(rig.openedUrls[1].host(), rig.openedUrls[0].host());
    EXPECT_NE(rig.openedUrls[1], rig.openedUrls[0]) << "the old address must stop being the page's";
}

} // namespace
