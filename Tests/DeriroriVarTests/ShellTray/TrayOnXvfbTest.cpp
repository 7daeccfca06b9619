#include "DeskOnX.h"

#include "Records/DeskSettings.h"
#include "Support/Json.h"

#include "Support/Printers.h"
#include "Support/PulseDaemon.h"
#include "Support/RunTask.h"
#include "Support/SilentSecretService.h"
#include "Support/SilentSocket.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "Support/Xdotool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>

#include <algorithm>
#include <iostream>

#include <gtest/gtest.h>

// A screen and a session bus whose keyring stays locked: a stand-in that takes every call and
// answers none.
class LockedKeyringOnXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(screen.display().isEmpty()) << "Xvfb did not start";
        ASSERT_TRUE(bus.up());
        locked = std::make_unique<SilentSecretService>(bus.address());
        ASSERT_TRUE(locked->up());
        env.set("DISPLAY", screen.display());
    }

    TestEnvironment env;
    XScreen screen;
    PrivateBus bus{PrivateBus::Kind::Session};
    std::unique_ptr<SilentSecretService> locked;
};

// The desk in a tray host: its item docks there; closing the window hides it, a click on the item
// shows it again, and the item's "退出" ends the desk cleanly.
TEST(TrayOnXvfb, TheDeskWindowClosesToTheTrayAndTheTrayQuitsTheDesk)
{
    TestEnvironment env;
    XScreen screen;
    ASSERT_FALSE(screen.display().isEmpty()) << "Xvfb did not start";
    ASSERT_TRUE(screen.startTray()) << "the tray host (trayer) did not take the tray";
    env.set("DISPLAY", screen.display());
    Desk desk(env, screen.display());
    ASSERT_TRUE(desk.waitFor(QStringLiteral("status menu bar installed"))) << desk.said();
    const xcb_window_t window = desk.window(screen);
    ASSERT_NE(window, 0u) << desk.said();
    std::optional<xcb_window_t> item;
    ASSERT_TRUE(runUntil([&] { return (item = screen.embeddedWindowOf("DeriroriVar")).has_value(); }, 20000))
        << "the item is not in the tray\n" << desk.said();
    EXPECT_FALSE(desk.traced(QStringLiteral("status menu bar unavailable; window stays")));

    screen.askToClose(window);
    ASSERT_TRUE(desk.waitFor(QStringLiteral("status desk window close -> hide to menu bar"))) << desk.said();
    EXPECT_TRUE(runUntil([&] { return !screen.isViewable(window); }));
    ASSERT_EQ(desk.process.state(), QProcess::Running) << desk.said();

    (void)xdotool(onWindow(*item, {QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(desk.waitFor(QStringLiteral("status desk window show from menu bar"))) << desk.said();
    EXPECT_TRUE(runUntil([&] { return screen.isViewable(window); })) << "the same window again";

    // The menu opens on the item; its last line is "退出".
    (void)xdotool(onWindow(*item, {QStringLiteral("click"), QStringLiteral("3")}));
    std::optional<std::pair<xcb_window_t, int>> menu;
    ASSERT_TRUE(runUntil([&] { return (menu = screen.popupOf("DeriroriVar")).has_value(); })) << desk.said();
    (void)xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(menu->first), QStringLiteral("40"),
                   QString::number(menu->second - 10), QStringLiteral("click"), QStringLiteral("1")});
    const bool ended = desk.process.waitForFinished(20000);
    ASSERT_TRUE(ended) << desk.said();
    EXPECT_EQ(desk.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(desk.process.exitCode(), 0) << desk.said();
    EXPECT_TRUE(desk.traced(QStringLiteral("status menu bar quit")));
}

// No tray host: the window stays the way in (closing minimises it) and the trace says so; a host
// that comes later gets the item, and when it goes again the window is the way in again.
TEST(TrayOnXvfb, WithoutATrayHostTheWindowStaysUntilOneComes)
{
    TestEnvironment env;
    XScreen screen;
    ASSERT_FALSE(screen.display().isEmpty()) << "Xvfb did not start";
    env.set("DISPLAY", screen.display());
    Desk desk(env, screen.display());
    ASSERT_TRUE(desk.waitFor(QStringLiteral("status menu bar installed"))) << desk.said();
    // The screen's tray is asked off the main thread: its answer comes a little later.
    EXPECT_TRUE(desk.waitFor(QStringLiteral("status menu bar unavailable; window stays"))) << desk.said();
    const xcb_window_t window = desk.window(screen);
    ASSERT_NE(window, 0u) << desk.said();

    screen.askToClose(window);
    ASSERT_TRUE(desk.waitFor(QStringLiteral("status desk window close -> minimise; no menu bar"))) << desk.said();
    EXPECT_FALSE(desk.traced(QStringLiteral("status desk window close -> hide to menu bar")));
    EXPECT_EQ(desk.process.state(), QProcess::Running);

    ASSERT_TRUE(screen.startTray());
    ASSERT_TRUE(desk.waitFor(QStringLiteral("status menu bar available"))) << desk.said();
    EXPECT_TRUE(runUntil([&] { return screen.embeddedWindowOf("DeriroriVar").has_value(); }, 10000))
        << "the item is not in the tray\n" << desk.said();

    screen.stopTray();
    ASSERT_TRUE(runUntil([&] {
        return traceLines(env).count(QStringLiteral("status menu bar unavailable; window stays")) == 2;
    }, 10000)) << desk.said();
    screen.askToClose(window);
    EXPECT_TRUE(runUntil([&] {
        return traceLines(env).count(QStringLiteral("status desk window close -> minimise; no menu bar")) == 2;
    }, 10000)) << desk.said();
}

// A locked keyring (a stand-in on the desk's own session bus that takes every call and answers
// none) does not hold the start: the records are read and the window made within 2 s of the
// desk's first trace line, and the window comes on the screen. (What the machine's load adds
// to loading the window itself is left out of the bound.)
TEST_F(LockedKeyringOnXvfb, TheWindowIsNotHeld)
{
    QElapsedTimer launched;
    launched.start();
    Desk desk(env, screen.display(), bus.address());
    // When each of the two lines around the records' reading first showed.
    const auto seen = [&](const QString &prefix) {
        const QStringList lines = traceLines(env);
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.startsWith(prefix); });
    };
    qint64 startedAt = -1;
    qint64 openedAt = -1;
    ASSERT_TRUE(runUntil([&] {
        if (startedAt < 0 && seen(QStringLiteral("status app start ")))
            startedAt = launched.elapsed();
        if (startedAt >= 0 && seen(QStringLiteral("status desk launch auto=")))
            openedAt = launched.elapsed();
        return openedAt >= 0 || desk.process.state() == QProcess::NotRunning;
    }, 90000)) << desk.said();
    ASSERT_GE(openedAt, 0) << desk.said();
    const xcb_window_t window = desk.window(screen);
    const qint64 shownAt = launched.elapsed();
    ASSERT_NE(window, 0u) << desk.said();
    EXPECT_TRUE(runUntil([&] { return locked->calls() > 0; }, 30000)) << "the desk asked the keyring";
    EXPECT_LE(openedAt - startedAt, 2000) << desk.said();
    std::cout << "start to records read: " << openedAt - startedAt << " ms; launch to window on screen: " << shownAt
              << " ms\n";
}

// Ctrl+Q, which the tray menu names beside "退出", ends the desk from its window through the
// keys the X server sends, also while the drawer is open and its letter keys are live.
TEST(TrayOnXvfb, CtrlQQuitsTheDeskWithTheDrawerOpen)
{
    TestEnvironment env;
    XScreen screen;
    ASSERT_FALSE(screen.display().isEmpty()) << "Xvfb did not start";
    env.set("DISPLAY", screen.display());
    // A desk past its setup guide, whose sheet would take every key.
    env.writeFile(QStringLiteral("home/.local/share/Zizivizo/setup_guide.json"), R"({"done":true})");
    Desk desk(env, screen.display());
    ASSERT_TRUE(desk.waitFor(QStringLiteral("status menu bar installed"))) << desk.said();
    const xcb_window_t window = desk.window(screen);
    ASSERT_NE(window, 0u) << desk.said();
    // Return opens the drawer; the keys go to the focused desk window as typed.
    ASSERT_TRUE(desk.answersReturn(window, 60000)) << desk.said();

    (void)xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
    const bool ended = desk.process.waitForFinished(20000);
    EXPECT_FALSE(desk.traced(QStringLiteral("status bubble hotkey followAsk"))) << desk.said();
    ASSERT_TRUE(ended) << desk.said();
    EXPECT_EQ(desk.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(desk.process.exitCode(), 0) << desk.said();
}

// Signed in with an account's model, its token in a keyring that stays locked (the stand-in
// that answers nothing): the token is unknown, not gone. The desk starts, loads its key and puts
// the weekly key's fetch off until the token comes (the service would refuse it) without writing
// a byte of the settings file, so the account's model choice is there when the keyring answers.
TEST_F(LockedKeyringOnXvfb, TheSettingsFileStaysAsItWas)
{
    // As the desk writes it signed in: the token's key is there, empty, the token in the keyring.
    QJsonObject stored = DeskSettings::defaults({}).toJson();
    stored.insert(QStringLiteral("modelPreset"), QStringLiteral("acct-7"));
    stored.insert(QStringLiteral("modelBase"), QStringLiteral("https://models.example.org/v1"));
    stored.insert(QStringLiteral("modelName"), QStringLiteral("gpt-x"));
    stored.insert(QStringLiteral("accountToken"), QString());
    stored.insert(QStringLiteral("signedIn"), true);
    // A current speech route: nothing else of the file is due for a rewrite.
    stored.insert(QStringLiteral("ttsRoute"), QStringLiteral("@system"));
    // In the desk's own writing, so that a save of the same record is the same bytes.
    const QByteArray bytes = Json::write(stored);
    const QString file = env.dataHome() + QStringLiteral("/Zizivizo/settings.json");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }

    Desk desk(env, screen.display(), bus.address());
    const auto seen = [&](const QString &prefix) {
        const QStringList lines = traceLines(env);
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.startsWith(prefix); });
    };
    ASSERT_TRUE(runUntil([&] {
        return (seen(QStringLiteral("status key len=")) && seen(QStringLiteral("status system-key prefetch waits for the keyring")))
            || desk.process.state() == QProcess::NotRunning;
    }, 90000)) << desk.said();
    EXPECT_FALSE(seen(QStringLiteral("status system-key prefetch status="))) << "the weekly key was asked for without the token";
    ASSERT_NE(desk.window(screen), 0u) << desk.said();
    EXPECT_TRUE(runUntil([&] { return locked->calls() > 0; }, 30000)) << "the desk asked the keyring";
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), bytes) << desk.said();
}

// The sound server takes the desk's connection and never answers, from before the desk starts:
// a socket that never says a word, or a PulseAudio daemon stopped with SIGSTOP. The window
// comes on the screen and answers a key, and Ctrl+Q ends the desk within 2 s of the key.
TEST(SoundServerOnXvfb, NeitherASilentNorAStoppedServerHoldsTheWindowOrTheQuit)
{
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "a stopped sound server" : "a socket that never answers");
        TestEnvironment env;
        XScreen screen;
        ASSERT_FALSE(screen.display().isEmpty()) << "Xvfb did not start";
        env.set("DISPLAY", screen.display());
        env.writeFile(QStringLiteral("home/.local/share/Zizivizo/setup_guide.json"), R"({"done":true})");
        std::unique_ptr<SilentSocket> silent;
        std::unique_ptr<PulseDaemon> pulse;
        std::unique_ptr<PulseDaemon::Freeze> frozen;
        if (stopped) {
            pulse = std::make_unique<PulseDaemon>(PulseDaemon::Setup{
                .sinks = {}, .source = PulseDaemon::Device{QStringLiteral("desk_mic"), QStringLiteral("Desk Mic"), {}}});
            ASSERT_TRUE(pulse->isRunning()) << pulse->whyNot().toStdString();
            frozen = pulse->freeze(120'000);
        } else {
            silent = std::make_unique<SilentSocket>(env.root() + QStringLiteral("/pulse-native"));
            ASSERT_TRUE(silent->listening());
            env.set("PULSE_SERVER", QStringLiteral("unix:") + silent->path());
        }
        Desk desk(env, screen.display());
        const xcb_window_t window = desk.window(screen, 40'000);
        ASSERT_NE(window, 0u) << "no window\n" << desk.said();
        ASSERT_TRUE(desk.answersReturn(window, 30'000)) << "the window does not answer keys\n" << desk.said();

        // From the moment the desk has taken the key: on a busy machine running xdotool and the
        // key's way through the X server take time of their own.
        (void)xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
        QElapsedTimer quit;
        quit.start();
        ASSERT_TRUE(runUntil([&] {
            if (desk.traced(QStringLiteral("status key quit")))
                return true;
            quit.restart();
            return desk.process.state() == QProcess::NotRunning;
        }, 20'000)) << desk.said();
        const bool ended = desk.process.waitForFinished(20'000);
        const qint64 took = quit.elapsed();
        ASSERT_TRUE(ended) << "the quit is stuck\n" << desk.said();
        EXPECT_LE(took, 2000) << desk.said();
        EXPECT_EQ(desk.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(desk.process.exitCode(), 0) << desk.said();
        std::cout << (stopped ? "stopped" : "silent") << ": Ctrl+Q to the end of the process " << took << " ms\n";
    }
}

// Ctrl+Q while the first-run setup guide is open (a sheet that takes every other key), on a
// screen without a window manager, the pointer where the X server put it: the desk ends.
TEST(TrayOnXvfb, CtrlQQuitsTheDeskWithTheSetupGuideOpen)
{
    TestEnvironment env;
    XScreen screen;
    ASSERT_FALSE(screen.display().isEmpty()) << "Xvfb did not start";
    env.set("DISPLAY", screen.display());
    Desk desk(env, screen.display());
    ASSERT_TRUE(desk.waitFor(QStringLiteral("status setup guide show"))) << desk.said();
    ASSERT_NE(desk.window(screen), 0u) << desk.said();
    ASSERT_TRUE(runUntil([&] {
        (void)xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
        return desk.waitFor(QStringLiteral("status key quit"), 2000);
    }, 30'000)) << desk.said();
    ASSERT_TRUE(desk.process.waitForFinished(20'000)) << desk.said();
    EXPECT_EQ(desk.process.exitCode(), 0) << desk.said();
}
