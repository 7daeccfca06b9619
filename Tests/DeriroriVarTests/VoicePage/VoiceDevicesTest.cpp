/*
 * Works the devices group of the settings window's voice page as a pupil would, by pressing
 * buttons and picking menu entries, then checks the outcome in the page's text, in the session's
 * live settings and, for picks saved at once, in settings.json. Tests open the page with
 * showVoicePage() and, where they need the group, unfold it with openDevices(). Live settings and
 * the status line are mostly read straight after a press, while items that appear or vanish, the
 * saved file and the closing window are waited for with runUntil. Settings a case depends on are
 * put into the session before the page is shown.
 */
#include "VoicePageKit.h"

#include "Speech/PermissionControl.h"
#include "Speech/VoiceRoute.h"
#include "Voice/SpeechCatalog.h"
#include "VoiceRoute/VoiceCascade.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// "settings.json" once it holds what done() looks for; empty when it never does.
QJsonObject savedWhen(const SessionKit &kit, const std::function<bool(const QJsonObject &)> &done)
{
    // Kept outside the polling lambda so that the object done() accepted is the very one returned,
    // not a later read of the file.
    QJsonObject saved;
    const bool seen = runUntil([&] {
        // The file is opened afresh on each poll. A missing or half-written one parses to an empty
        // object, so done() must answer false for that and let the polling go on.
        QFile file(kit.root() + QStringLiteral("/settings.json"));
        saved = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
        return done(saved);
    });
    // A timeout drops the last read, so a caller sees an empty object and not settings that never
    // met the condition.
    return seen ? saved : QJsonObject();
}

// An item that does not exist counts as disabled. A test that waits for !enabled() therefore first
// asserts that the item is there and enabled.
bool enabled(QQuickItem *item)
{
    return item && item->isEnabled();
}

} // namespace

// Follows one pick through the route lock: the live setting, the status line, the lock notice, the
// breadcrumb, the caption and the file. Picking the same entry again must change nothing, and
// restoring the defaults must undo the lock.
TEST_F(VoicePageTest, PickingThePhoneMicrophoneLocksTheRoutesAndSaysSo)
{
    showVoicePage();
    openDevices();
    EXPECT_FALSE(shown(QStringLiteral("VoiceRouteLock")));
    EXPECT_EQ(entries(QStringLiteral("VoiceMicPicker")), (QStringList{"手机麦克风", "电脑麦克风"}));
    EXPECT_EQ(entries(QStringLiteral("VoiceSpeakerPicker")), (QStringList{"手机扬声器（原声）", "电脑喇叭"}));

    choose(QStringLiteral("VoiceMicPicker"), QStringLiteral("手机麦克风"));
    EXPECT_EQ(live().audioInput, "phone");
    EXPECT_TRUE(live().audioRouteLocked);
    EXPECT_EQ(status(), "已锁定语音路由（mic=phone）。后台探测不会覆盖。");
    EXPECT_EQ(text(QStringLiteral("VoiceStatusLine")), status());
    ASSERT_TRUE(runUntil([&] { return shown(QStringLiteral("VoiceRouteLock")); }));
    EXPECT_EQ(text(QStringLiteral("VoiceRouteLock")), "路由已锁定：用户手动指定优先，后台探测只读不覆盖。");
    // Only the microphone part is fixed to "phone"; the other three parts come from the live
    // routes, so the check holds whatever the pick did to them.
    EXPECT_EQ(text(QStringLiteral("VoiceBreadcrumb")), VoiceCascade::breadcrumb({"phone", live().asrRoute, live().ttsRoute, live().speakerRoute}));
    EXPECT_EQ(text(QStringLiteral("VoiceMicCaption")), VoiceCascade::nodeFact("mic", "phone").caption);
    // Waiting for the lock flag and then reading audioInput from the same object shows that both
    // reached the file together.
    const QJsonObject saved = savedWhen(kit, [](const QJsonObject &o) { return o.value("audioRouteLocked").toBool(); });
    EXPECT_EQ(saved.value("audioInput").toString(), "phone") << "the pick is saved at once";
    shotOf(QStringLiteral("VoiceRecommend"), QStringLiteral("voice-devices-phone-mic"));

    // The value already picked starts no second cascade.
    const QStringList locks = traceLines(kit.env).filter(QStringLiteral("voice route lock"));
    // The baseline for the second pick: exactly one lock has been traced so far, and the count
    // must still be 1 afterwards.
    ASSERT_EQ(locks.size(), 1);
    // Overwrites the lock message with a marker. A second cascade would publish its message again
    // and replace the marker.
    session->chat()->setStatusLine(QStringLiteral("空闲"));
    choose(QStringLiteral("VoiceMicPicker"), QStringLiteral("手机麦克风"));
    EXPECT_EQ(status(), "空闲");
    EXPECT_EQ(traceLines(kit.env).filter(QStringLiteral("voice route lock")).size(), 1);

    // Defaults come back unlocked, with the cloud reading and its notice.
    session->records()->editSettings([](DeskSettings &s) { s.ttsRoute = QStringLiteral("computer"); });
    // Reading by the computer hides the notice, so when it is seen after the restore, the
    // restore's move from "computer" to "cloud" has brought it up.
    EXPECT_FALSE(shown(QStringLiteral("VoiceCloudNotice")));
    click(QStringLiteral("VoiceRestoreDefaults"));
    EXPECT_EQ(status(), VoiceCascade::defaultsRestored);
    EXPECT_EQ(live().audioInput, "computer");
    EXPECT_EQ(live().ttsRoute, "cloud");
    EXPECT_FALSE(live().audioRouteLocked);
    ASSERT_TRUE(runUntil([&] { return !shown(QStringLiteral("VoiceRouteLock")); }));
    EXPECT_TRUE(shown(QStringLiteral("VoiceCloudNotice")));
    EXPECT_EQ(text(QStringLiteral("VoiceCloudNotice")), "旧的戴尔直连朗读已删除（0.21），已改用系统朗读。");
}

// Switching the microphone off greys out only its picker. The test button stays usable and answers
// that capture is closed, and the speaker picker is untouched.
TEST_F(VoicePageTest, ASwitchedOffMicrophoneDisablesItsPickerButNotItsProbe)
{
    showVoicePage();
    openDevices();
    // Needed as a starting point: enabled() is also false for a missing picker, so the wait below
    // would prove nothing without it.
    ASSERT_TRUE(enabled(item(QStringLiteral("VoiceMicPicker"))));
    click(QStringLiteral("VoiceMicSwitch"));
    EXPECT_FALSE(live().micEnabled);
    ASSERT_TRUE(runUntil([&] { return !enabled(item(QStringLiteral("VoiceMicPicker"))); }));
    EXPECT_TRUE(enabled(item(QStringLiteral("VoiceMicTest"))));
    EXPECT_TRUE(enabled(item(QStringLiteral("VoiceSpeakerPicker"))));
    click(QStringLiteral("VoiceMicTest"));
    EXPECT_EQ(status(), QStringLiteral("采集：") + VoiceCascade::captureClosed);
    shotOf(QStringLiteral("VoiceInputStatus"), QStringLiteral("voice-devices-mic-off"));

    // The switches wait for the save bar: a cancel takes the microphone back.
    click(QStringLiteral("SettingsCancel"));
    // The setting is read only once the window has closed, as the cancel must have run its course
    // by then.
    ASSERT_TRUE(runUntil([&] { return !session->sheets()->showSettings(); }));
    EXPECT_TRUE(live().micEnabled);
}

// The menu has six fixed speeds from 0.75× to 2.00×. A stored rate gets an entry of its own, in
// numeric order, only when it is not close to one of them.
TEST_F(VoicePageTest, TheRateMenuAddsTheStoredRateOnlyWhenNoEntryIsNearIt)
{
    struct Case {
        const char *name;
        double stored;
        QStringList entries;
        QString shownTitle; // none when no entry is the stored rate
    };
    // 0.9 lies 0.15 from 0.75 and 0.10 from 1.00, so "0.90×" is added between them and shown.
    // 1.004 is only 0.004 from 1.00, so nothing is added; yet no entry equals it, and the closed
    // menu shows no title. 1.5 equals a listed speed and shows that one.
    const Case cases[] = {
        {"0.9 adds 0.90×", 0.9, {"0.75×", "0.90×", "1.00×", "1.25×", "1.50×", "1.75×", "2.00×"}, "0.90×"},
        {"1.004 is within 0.01 of 1.0", 1.004, {"0.75×", "1.00×", "1.25×", "1.50×", "1.75×", "2.00×"}, ""},
        {"a listed rate", 1.5, {"0.75×", "1.00×", "1.25×", "1.50×", "1.75×", "2.00×"}, "1.50×"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        session->records()->editSettings([&](DeskSettings &s) { s.readRate = c.stored; });
        showVoicePage();
        openDevices();
        EXPECT_EQ(entries(QStringLiteral("VoiceReadRate")), c.entries);
        EXPECT_EQ(item(QStringLiteral("VoiceReadRate"))->property("displayText").toString(), c.shownTitle);
    }

    // The last case left 1.5 stored, so picking 1.25 is a real change.
    choose(QStringLiteral("VoiceReadRate"), QStringLiteral("1.25×"));
    EXPECT_EQ(live().readRate, 1.25);
    EXPECT_EQ(status(), "语速 1.25×");
    EXPECT_TRUE(text(QStringLiteral("VoiceSummary")).endsWith(QStringLiteral("\n语速 1.25×")));
    // Comparing doubles with == is sound here: 1.25 is exact in binary and comes back from the
    // JSON text unchanged. An empty object would mean that the speed never reached the file.
    EXPECT_EQ(savedWhen(kit, [](const QJsonObject &o) { return o.value("readRate").toDouble() == 1.25; }).isEmpty(),
              false)
        << "the speed is saved at once";

    EXPECT_EQ(entries(QStringLiteral("VoiceAlwaysRead")), (QStringList{"自动播放", "不自动播放"}));
    choose(QStringLiteral("VoiceAlwaysRead"), QStringLiteral("自动播放"));
    EXPECT_TRUE(live().alwaysRead);
    EXPECT_FALSE(savedWhen(kit, [](const QJsonObject &o) { return o.value("alwaysRead").toBool(); }).isEmpty());
}

// The summary's input names the computer's microphone only when the computer lists one.
TEST_F(VoicePageTest, TheSummaryNamesTheComputersMicrophoneOnlyWhenThereIsOne)
{
    struct Case {
        const char *name;
        QStringList inputs;
        QString input;
    };
    // The second case is a list with one element, the noMicrophone placeholder, and not an empty
    // list. The summary has to recognise that entry and not take it for a device.
    const Case cases[] = {
        {"a microphone", {QStringLiteral("USB Mic")}, QStringLiteral("🎤 当前生效输入: 电脑麦克风 ➔ ")},
        {"no microphone at all", {SpeechCatalog::noMicrophone}, QStringLiteral("🎤 当前生效输入: 没有发现电脑麦克风 ➔ ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The list is captured by value because the session keeps the function beyond this round,
        // and the cases are gone once the test body ends.
        session->controller<VoiceRoute>()->setParts({[inputs = c.inputs] { return inputs; }, {}});
        // The summary is read again when the settings change.
        session->records()->editSettings([](DeskSettings &s) { s.audioInput = QStringLiteral("phone"); });
        // The detour over "phone" makes this a real change in the second round as well, where the
        // first round had already left "computer".
        session->records()->editSettings([](DeskSettings &s) { s.audioInput = QStringLiteral("computer"); });
        showVoicePage();
        EXPECT_TRUE(text(QStringLiteral("VoiceSummary")).startsWith(c.input)) << text(QStringLiteral("VoiceSummary")).toStdString();
    }
}

// A full check writes one report that appears both on the devices card and on the debug card. The
// debug card itself is only there while its toggle is on.
TEST_F(VoicePageTest, TheChecksReportOnTheCardAndTheDebugCardShowsLiveValues)
{
    showVoicePage();
    openDevices();
    EXPECT_FALSE(shown(QStringLiteral("VoiceCheckReport")));
    EXPECT_FALSE(shown(QStringLiteral("VoiceDebugCard")));

    click(QStringLiteral("VoiceDebugToggle"));
    ASSERT_TRUE(runUntil([&] { return shown(QStringLiteral("VoiceDebugCard")); }));
    EXPECT_FALSE(shown(QStringLiteral("VoiceDebugReport"))) << "no report yet";
    EXPECT_EQ(text(QStringLiteral("VoiceDebugHear")), "听：没在听 · 读：没在读");
    // Sets the state directly, so the debug line can be checked without any sound being played.
    session->voice()->setSpeaking(true);
    EXPECT_EQ(text(QStringLiteral("VoiceDebugHear")), "听：没在听 · 读：正在读");
    session->voice()->setSpeaking(false);

    click(QStringLiteral("VoiceFullCheck"));
    // The opening line is read straight after the press, before the wait, since the report arrives
    // later.
    EXPECT_EQ(status(), VoiceRoute::fullCheckLine);
    EXPECT_EQ(text(QStringLiteral("VoiceDebugStatus")), QStringLiteral("状态：") + VoiceRoute::fullCheckLine);
    ASSERT_TRUE(runUntil([&] { return shown(QStringLiteral("VoiceCheckReport")); }));
    EXPECT_TRUE(shown(QStringLiteral("VoiceDebugReport")));
    EXPECT_EQ(text(QStringLiteral("VoiceCheckReport")), session->voice()->voiceCheckReport());
    // The report names what the pupil knows from the hardware card, not the engines' jargon.
    for (const char *jargon : {"ASR", "TTS", "识别包", "朗读包"})
        EXPECT_FALSE(text(QStringLiteral("VoiceCheckReport")).contains(QLatin1String(jargon))) << jargon;
    // The leading line break requires each label to start a line of its own below the report's
    // first line.
    EXPECT_TRUE(text(QStringLiteral("VoiceCheckReport")).contains(QStringLiteral("\n电脑语音识别：")));
    EXPECT_TRUE(text(QStringLiteral("VoiceCheckReport")).contains(QStringLiteral("\n电脑朗读：")));
    shotOf(QStringLiteral("VoiceDebugCard"), QStringLiteral("voice-devices-debug"));

    click(QStringLiteral("VoiceDebugToggle"));
    ASSERT_TRUE(runUntil([&] { return !shown(QStringLiteral("VoiceDebugCard")); }));
}

// The tab is held twice, by the window's state and by the session. The press has to move both to
// 6, wherever each stood before.
TEST_F(VoicePageTest, TheCheckupButtonMovesWindowAndSessionToTheCheckupPage)
{
    showVoicePage();
    openDevices();
    // The session's tab and the window's differ before the press.
    session->sheets()->blockSignals(true);
    // With signals blocked the window does not hear of the change: the session goes to 4 while the
    // window stays on 1, where showVoicePage() put it. A press that moved only one of them would
    // leave a 4 or a 1 behind.
    session->sheets()->setSettingsTab(4);
    session->sheets()->blockSignals(false);
    ASSERT_EQ(state->tab(), 1);
    click(QStringLiteral("VoiceCheckupCenter"));
    EXPECT_EQ(state->tab(), 6);
    EXPECT_EQ(session->sheets()->settingsTab(), 6);
    EXPECT_EQ(text(QStringLiteral("SettingsPageTitle")), "检测");
}

// Both groups are unfolded before the cancel, so the second opening has something to forget.
TEST_F(VoicePageTest, TheDevicesGroupIsClosedAtEveryOpening)
{
    showVoicePage();
    EXPECT_FALSE(shown(QStringLiteral("VoiceDevicesCard")));
    openDevices(true);
    EXPECT_TRUE(shown(QStringLiteral("VoiceDevicesCard")));
    EXPECT_TRUE(shown(QStringLiteral("VoicePackages")));
    click(QStringLiteral("SettingsCancel"));
    ASSERT_TRUE(runUntil([&] { return !session->sheets()->showSettings(); }));

    showVoicePage();
    EXPECT_FALSE(state->voiceDevicesExpanded());
    EXPECT_FALSE(shown(QStringLiteral("VoiceDevicesCard")));
    // Called without packages, it presses only the outer header, so a visible inner group could
    // only have been left open from the opening before.
    openDevices();
    EXPECT_FALSE(shown(QStringLiteral("VoicePackages"))) << "the inner group starts closed too";
}

// Presses each test button in turn and looks for its line among all those published, since a later
// line may already have replaced it in the status.
TEST_F(VoicePageTest, EachDeviceAndPackageTestReportsInTheStatusLine)
{
    // The permissions are read and the recognizer is replaced by one that is available before the
    // page opens, because the expected lines for the microphone and for dictation speak of both.
    session->controller<PermissionControl>()->refreshPermissions();
    session->controller<VoiceRoute>()->setRecognizerAvailable([] { return true; });
    showVoicePage();
    openDevices(true);
    QStringList published;
    QObject::connect(session->chat(), &ChatState::statusLineChanged, session.get(),
                     [&] { published.append(status()); });
    struct Case {
        const char *name;
        QString button;
        QString line; // among the lines the press published
    };
    // The last three buttons expect the same phoneHearLine, so the second and third would publish
    // nothing new if the line were not reset between rounds.
    const Case cases[] = {
        {"computer microphone", "PackComputerMicTest", "测试麦克风：电脑麦克风权限已开。这次没有开始录音。"},
        {"phone microphone", "PackPhoneMicTest", "手机阵列麦克风：还没连上。电脑不会改用自己的麦克风。"},
        {"computer dictation", "PackComputerDictation", "测试识别：电脑系统听写可用。这次没有开始听。"},
        {"phone recognition", "PackPhoneASR", QStringLiteral("手机原生语音识别 (ASR)：") + VoiceCascade::phoneASRRefuse},
        {"phone speaker", "PackPhoneSpeakerTest", VoiceRoute::phoneHearLine},
        {"phone reading voice", "PackPhoneRead", VoiceRoute::phoneHearLine},
        {"phone speaker beside the switches", "VoicePhoneHear", VoiceRoute::phoneHearLine},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The line of the press before may still stand; the same line again would not publish.
        session->chat()->setStatusLine(QString());
        // Cleared after the reset and not before it, so the list holds only what this press
        // publishes.
        published.clear();
        click(c.button);
        EXPECT_TRUE(published.contains(c.line)) << published.join(u'|').toStdString();
        // A phone hear test puts the reading routes back once its sentence is done.
        ASSERT_TRUE(runUntil([&] { return live().ttsRoute == u"cloud" && live().speakerRoute == u"computer"; }));
    }
}
