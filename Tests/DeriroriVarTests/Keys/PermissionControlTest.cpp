/*
 * Checks how the desk turns the microphone, speech and camera states, together with the routes in
 * the settings, into at most one permission line, and what its button then does. Most tests build
 * a KeyDesk, write the routes and the states into it, call its permissions object, then read the
 * line back from the store's sheets and the steps from the trace. Routes and states have to be in
 * place before the refresh that reads them, because editing settings alone leaves the shown line
 * as it was. The last test leaves the desk out and puts LinuxDeskAuthProbe against the private
 * sound daemon, a temporary folder and a changed PATH.
 */
#include "KeysKit.h"

#include "Support/Printers.h"
#include "Support/PulseDaemon.h"
#include "Support/TraceLines.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <thread>

// Qt's sound-server connection is made once per process: this executable's one private daemon,
// with a virtual microphone, is up before any test runs.
namespace {

const PulseForRun pulse({.sinks = {{QStringLiteral("desk_speakers"), QStringLiteral("Desk Speakers")}},
                         .source = PulseDaemon::Device{QStringLiteral("desk_mic"), QStringLiteral("桌面麦克风"), {}}});

const QString micLine = QStringLiteral("麦克风权限已关闭。这台电脑听不到你说话。");
const QString speechLine = QStringLiteral("语音识别用不了。说的话转不成文字。");
const QString cameraLine = QStringLiteral("摄像头权限已关闭。本机摄像头打不开，画面仍走手机有线。");
const QString micHint = QStringLiteral("这台电脑的麦克风还不能用。按住说话等手机把这句话送进对话。");
const QString speechHint = QStringLiteral("这台电脑的语音识别还不能用。按住说话等手机把这句话送进对话。");

// The defaults send voice and recognition through the computer and the picture through the phone,
// so microphone and speech are needed and the camera is not. The tests fill this by position, so
// the order of the fields matters.
struct Routes {
    bool micEnabled = true;
    QString audioInput = QStringLiteral("computer");
    QString asrRoute = QStringLiteral("computer");
    QString videoSource = QStringLiteral("phone");
};

// Replaces all four routes in one edit, so nothing from an earlier case stays behind. It does not
// recompute the line; the caller has to refresh afterwards.
void route(SessionStore &store, const Routes &r)
{
    store.records()->editSettings([&](DeskSettings &s) {
        s.micEnabled = r.micEnabled;
        s.audioInput = r.audioInput;
        s.asrRoute = r.asrRoute;
        s.videoSource = r.videoSource;
    });
}

// No line and a line with empty text both come back as an empty string, so tests that go on to
// read the line's button check first that there is a line.
QString shownLine(SessionStore &store)
{
    const auto &line = store.sheets()->permissionLine();
    return line ? line->line : QString();
}

} // namespace

TEST(PermissionControl, TheLineShowsTheFirstMissingThingTheSettingsNeed)
{
    using A = DeskAuth;
    // Rows are filled by position and may stop after the trace. A row that sets talkTried has to
    // spell out opensMic too.
    struct Case {
        const char *name;
        Routes routes;
        A mic = A::Authorized;
        A speech = A::Authorized;
        A camera = A::Authorized;
        bool phoneTextWait = false;
        QString line;     // "" for none
        QString trace;    // the last trace line
        // False in the rows where the microphone is off in the settings or audioInput is the
        // phone, whatever state the microphone is in.
        bool opensMic = true;
        bool talkTried = false; // the pupil tried to talk before the line was read
    };
    const Routes phoneAsr{true, "computer", "phone", "phone"};
    const Routes micOff{false, "computer", "computer", "phone"};
    // Picture from a local device, voice and recognition through the phone: the camera is the one
    // thing needed.
    const Routes camera{true, "phone", "phone", "cam:/dev/video7"};
    // The camera comes before the microphone: with source cam:/dev/video7 and both denied, the
    // line is cameraLine. The same row with phoneTextWait set gives micHint instead, since the
    // hint goes ahead of the usual line. The hint also ignores the routes: with the microphone off
    // in the settings, denied speech still gives speechHint. For a phone source the trace says
    // camera=notDetermined even where the row sets the camera to Denied.
    const Case cases[] = {
        {"all there", {}, A::Authorized, A::Authorized, A::Authorized, false, "",
         "status tcc mic=authorized speech=authorized camera=notDetermined source=phone audioIn=computer asr=computer needMic=1 line=none"},
        {"microphone off in the settings: nothing is needed", micOff, A::Denied, A::Denied, A::Authorized, false, "",
         "status tcc mic=denied speech=denied camera=notDetermined source=phone audioIn=computer asr=computer needMic=0 line=none",
         false},
        {"computer microphone, phone recognition: speech is not needed", phoneAsr, A::Authorized, A::Denied,
         A::Authorized, false, "",
         "status tcc mic=authorized speech=denied camera=notDetermined source=phone audioIn=computer asr=phone needMic=1 line=none"},
        {"refused microphone", phoneAsr, A::Denied, A::Authorized, A::Authorized, false, micLine,
         "status tcc mic=denied speech=authorized camera=notDetermined source=phone audioIn=computer asr=phone needMic=1 line=microphone"},
        {"no microphone at all, nobody tried to talk: nothing is said", phoneAsr, A::Missing, A::Authorized,
         A::Authorized, false, "",
         "status tcc mic=missing speech=authorized camera=notDetermined source=phone audioIn=computer asr=phone needMic=1 line=none"},
        {"no microphone at all, after a try: said so, not as a refusal", phoneAsr, A::Missing, A::Authorized,
         A::Authorized, false, "没有找到麦克风。插上麦克风或耳机后再试。",
         "status tcc mic=missing speech=authorized camera=notDetermined source=phone audioIn=computer asr=phone needMic=1 line=microphone",
         true, true},
        {"restricted counts as refused", {}, A::Restricted, A::Authorized, A::Authorized, false, micLine,
         "status tcc mic=restricted speech=authorized camera=notDetermined source=phone audioIn=computer asr=computer needMic=1 line=microphone"},
        {"refused speech", {}, A::Authorized, A::Restricted, A::Authorized, false, speechLine,
         "status tcc mic=authorized speech=restricted camera=notDetermined source=phone audioIn=computer asr=computer needMic=1 line=speech"},
        {"not asked yet shows nothing", {}, A::NotDetermined, A::NotDetermined, A::Authorized, false, "",
         "status tcc mic=notDetermined speech=notDetermined camera=notDetermined source=phone audioIn=computer asr=computer needMic=1 line=none"},
        {"refused camera only matters for a camera source", {}, A::Denied, A::Authorized, A::Denied, false, micLine,
         "status tcc mic=denied speech=authorized camera=notDetermined source=phone audioIn=computer asr=computer needMic=1 line=microphone"},
        {"a refused camera source comes before the microphone", {true, "computer", "computer", "cam:/dev/video7"},
         A::Denied, A::Authorized, A::Denied, false, cameraLine,
         "status tcc mic=denied speech=authorized camera=denied source=cam:/dev/video7 audioIn=computer asr=computer needMic=1 line=camera"},
        {"camera source, no voice through the computer", camera, A::Authorized, A::Authorized, A::Authorized, false,
         "", "status tcc mic=authorized speech=authorized camera=authorized source=cam:/dev/video7 audioIn=phone asr=phone needMic=0 line=none",
         false},
        {"phone push-to-talk with no microphone: the hint wins", {true, "computer", "computer", "cam:/dev/video7"},
         A::Denied, A::Authorized, A::Denied, true, micHint, "status tcc hold-hint mic=denied speech=authorized"},
        {"phone push-to-talk, only speech missing", micOff, A::Authorized, A::Denied, A::Authorized, true, speechHint,
         "status tcc hold-hint mic=authorized speech=denied", false},
        {"phone push-to-talk with both: the usual line", phoneAsr, A::Authorized, A::Authorized, A::Authorized, true, "",
         "status tcc mic=authorized speech=authorized camera=notDetermined source=phone audioIn=computer asr=phone needMic=1 line=none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new desk for each row, because the checks below count on a trace and a micOpens list
        // that hold this row's refresh alone.
        KeyDesk desk;
        route(*desk.store, c.routes);
        desk.auth->mic = c.mic;
        desk.auth->speechState = c.speech;
        desk.auth->cam = c.camera;
        desk.store->speech().phoneTextWait = c.phoneTextWait;
        // There is no separate refresh on this branch: noting the try has to recompute the line by
        // itself.
        if (c.talkTried)
            desk.permissions().noteMicrophoneTried();
        else
            desk.permissions().refreshPermissions();
        EXPECT_EQ(shownLine(*desk.store), c.line);
        // With nothing traced, value(0) gives an empty string, so a missing trace fails the
        // comparison instead of reading past the end.
        EXPECT_EQ(traceLines(desk.kit.env).value(0), c.trace);
        // The microphone is opened only when the desk is to listen with it.
        EXPECT_EQ(desk.auth->micOpens, QList<bool>{c.opensMic});
        // The store keeps the states as read, not filtered by need: with the microphone off in the
        // settings it still says Denied though no line shows.
        EXPECT_EQ(desk.store->start().microphoneAuth, c.mic);
        EXPECT_EQ(desk.store->start().speechAuth, c.speech);
        if (const auto &line = desk.store->sheets()->permissionLine()) {
            // Recognition runs inside the desk: no settings page turns it on.
            // Nor does any page bring back a microphone that is not there.
            const bool noPage = line->kind == u"speech" || c.mic == A::Missing;
            // A restricted microphone keeps the button, just like a denied one.
            EXPECT_EQ(line->button, noPage ? QString() : QStringLiteral("系统设置"));
        }
    }
}

TEST(PermissionControl, OnlyUndecidedNeedsAreAskedAndEachAnswerRefreshes)
{
    KeyDesk desk;
    route(*desk.store, {true, "computer", "phone", "phone"});
    desk.auth->mic = DeskAuth::NotDetermined;
    desk.auth->speechState = DeskAuth::NotDetermined;
    desk.permissions().requestDeskPermissions();
    // An assertion that stops the test, since first() below needs an entry in the list.
    ASSERT_EQ(desk.auth->micPrompts.size(), 1);
    EXPECT_EQ(desk.auth->speechPrompts.size(), 0); // recognition goes through the phone

    // The pupil refuses; the answer comes on another thread.
    desk.auth->mic = DeskAuth::Denied;
    // The new state is set before the thread starts, so the refresh that follows the answer reads
    // Denied.
    std::thread answer(desk.auth->micPrompts.first());
    answer.join();
    // The join shows only that the callback has returned; the line may change later, on the desk's
    // own thread, so it is waited for.
    ASSERT_TRUE(runUntil([&] { return shownLine(*desk.store) == micLine; }));

    // Decided states are never asked again, and nothing is asked with the microphone off.
    desk.permissions().requestDeskPermissions();
    // The microphone goes back to undecided below and speech still is, with recognition on the
    // computer, so only the switched-off microphone holds both questions back.
    route(*desk.store, {false, "computer", "computer", "phone"});
    desk.auth->mic = DeskAuth::NotDetermined;
    desk.permissions().requestDeskPermissions();
    // Still the one prompt from the first request, after two more requests.
    EXPECT_EQ(desk.auth->micPrompts.size(), 1);
    EXPECT_EQ(desk.auth->speechPrompts.size(), 0);
}

TEST(PermissionControl, BootAndSavedSettingsRefreshTheLine)
{
    KeyDesk desk;
    desk.auth->mic = DeskAuth::Denied;
    desk.boot();
    EXPECT_EQ(shownLine(*desk.store), micLine);
    // The boot's permission line carries the states the refresh read.
    EXPECT_TRUE(traceLines(desk.kit.env).contains(QStringLiteral("status perm speech=3 audio=2 asr=computer")));

    desk.store->records()->editSettings([](DeskSettings &s) { s.micEnabled = false; });
    EXPECT_EQ(shownLine(*desk.store), micLine); // nothing recomputes before the save
    // The microphone is still denied; the line goes because the saved settings no longer need it.
    EXPECT_TRUE(runTask(desk.store->saveSettings()));
    EXPECT_EQ(shownLine(*desk.store), QString());
}

TEST(PermissionControl, TheBannerButtonOpensTheLinesPage)
{
    KeyDesk desk;
    QList<QUrl> opened;
    // Collects the addresses instead of opening them, and reports success.
    desk.permissions().setOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    // Pressed with no line shown: nothing opens, and the trace gets its first "open none".
    desk.permissions().openPermissionSettings();
    EXPECT_TRUE(opened.isEmpty());

    desk.auth->mic = DeskAuth::Denied;
    desk.permissions().refreshPermissions();
    desk.permissions().openPermissionSettings();
    const QString page = QStringLiteral("settings:sound");
    EXPECT_EQ(opened, QList<QUrl>{QUrl(page)});

    // A line set by hand whose address cannot be used is treated like no line: the opener is not
    // called.
    desk.store->sheets()->setPermissionLine(DeskPermissionLine{"microphone", micLine, "not a url", "系统设置"});
    desk.permissions().openPermissionSettings();
    EXPECT_EQ(opened.size(), 1);
    // Three presses leave three entries in order, so a press that opens nothing is traced as well.
    EXPECT_EQ(traceLines(desk.kit.env).filter(QStringLiteral("status tcc open")),
              (QStringList{"status tcc open none", "status tcc open kind=microphone url=" + page, "status tcc open none"}));
}

// A desktop without a settings panel for the line: the button says "怎么打开" and, pressed, writes
// what to do into the status line and opens nothing.
TEST(PermissionControl, WithoutASettingsPanelTheButtonSaysWhatToDo)
{
    KeyDesk desk;
    QList<QUrl> opened;
    desk.permissions().setOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    QStringList asked;
    // Answers no for every panel and records which one was asked about.
    desk.permissions().setPanelCheck([&](const QString &panel) {
        asked << panel;
        return false;
    });
    struct Case {
        const char *name;
        Routes routes;
        DeskAuth mic, camera;
        QString panel, line, howTo;
    };
    const Case cases[] = {
        {"microphone", {}, DeskAuth::Denied, DeskAuth::Authorized, "sound", micLine,
         "打开系统设置里的声音设置，在输入设备里选好麦克风并取消静音，再回到voze。"},
        {"camera", {true, "phone", "phone", "cam:/dev/video7"}, DeskAuth::Authorized, DeskAuth::Denied, "camera", cameraLine,
         "打开系统设置里的隐私设置，允许使用摄像头；或插好摄像头后，在画面来源里再选一次。"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One desk serves both cases here, so the list is emptied to count only the coming
        // refresh.
        asked.clear();
        route(*desk.store, c.routes);
        desk.auth->mic = c.mic;
        desk.auth->cam = c.camera;
        desk.permissions().refreshPermissions();
        // Stops the test when there is no line, since its button and kind are read through it
        // below.
        ASSERT_TRUE(desk.store->sheets()->permissionLine());
        EXPECT_EQ(shownLine(*desk.store), c.line);
        EXPECT_EQ(desk.store->sheets()->permissionLine()->button, QStringLiteral("怎么打开"));
        // Checked before the press: the refresh itself asks, once, and only for the panel of the
        // line it shows.
        EXPECT_EQ(asked, QStringList{c.panel});
        desk.permissions().openPermissionSettings();
        EXPECT_EQ(desk.store->chat()->statusLine(), c.howTo);
        EXPECT_TRUE(traceLines(desk.kit.env).contains(QStringLiteral("status tcc open how-to kind=") + desk.store->sheets()->permissionLine()->kind));
    }
    EXPECT_TRUE(opened.isEmpty());
}

TEST(LinuxDeskAuthProbe, ADeviceThatOpensIsAllowed)
{
    ASSERT_TRUE(pulse.isRunning()) << pulse.whyNot().toStdString();
    LinuxDeskAuthProbe probe;
    EXPECT_EQ(probe.microphone(false), DeskAuth::Authorized);
    EXPECT_EQ(probe.microphone(true), DeskAuth::Authorized); // the virtual microphone opens

    QTemporaryDir dir;
    // An ordinary file is enough: the probe allows a path that opens and denies one that does not
    // exist. A source without the "cam:" prefix stays undecided.
    const QString device = dir.filePath(QStringLiteral("video0"));
    QFile node(device);
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.close();
    EXPECT_EQ(probe.camera(QStringLiteral("cam:") + device), DeskAuth::Authorized);
    EXPECT_EQ(probe.camera(QStringLiteral("cam:") + dir.filePath(QStringLiteral("gone"))), DeskAuth::Denied);
    EXPECT_EQ(probe.camera(QStringLiteral("phone")), DeskAuth::NotDetermined);

    // The desk's speech engine is espeak-ng, installed with the desk.
    EXPECT_EQ(probe.speech(), DeskAuth::Authorized);
    TestEnvironment env;
    // The folder holds nothing but video0, so the speech program cannot be found there. The same
    // probe changes its answer, so it must look again on each call and not keep the first result.
    env.set("PATH", dir.path());
    EXPECT_EQ(probe.speech(), DeskAuth::Denied);
}
