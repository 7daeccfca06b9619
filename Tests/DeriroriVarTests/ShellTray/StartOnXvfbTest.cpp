#include "DeskOnX.h"

#include "Support/Printers.h"
#include "Support/PrivateBus.h"
#include "Support/RunTask.h"
#include "Support/SilentSocket.h"
#include "Support/TestEnvironment.h"
#include "Support/TrayHostOnBus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>

#include <csignal>
#include <iostream>
#include <memory>

#include <gtest/gtest.h>

namespace {

// How long after the desk's first trace line its window was on the screen with something
// drawn in it (so from the desk's own start, whatever the machine's load adds to loading the
// program); -1 when that did not happen within limitMs.
qint64 firstFrameAfterStart(Desk &desk, XScreen &screen, const TestEnvironment &env, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 startedAt = -1;
    qint64 shownAt = -1;
    runUntil([&] {
        if (startedAt < 0) {
            const QStringList lines = traceLines(env);
            if (std::any_of(lines.cbegin(), lines.cend(), [](const QString &l) { return l.startsWith(QStringLiteral("status app start ")); }))
                startedAt = clock.elapsed();
        }
        if (startedAt >= 0) {
            const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                         QStringLiteral("^voze( v.*)?$")});
            for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts)) {
                if (screen.width(id.toUInt()) > 200 && screen.colours(id.toUInt()) > 2)
                    shownAt = clock.elapsed();
            }
        }
        return shownAt >= 0 || desk.process.state() == QProcess::NotRunning;
    }, limitMs);
    return shownAt < 0 ? -1 : shownAt - startedAt;
}

// How long from now until the desk traced a line starting with prefix; -1 when it did not
// within limitMs.
qint64 untilTraced(const TestEnvironment &env, const QString &prefix, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    const bool traced = runUntil([&] {
        const QStringList lines = traceLines(env);
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.startsWith(prefix); });
    }, limitMs);
    return traced ? clock.elapsed() : -1;
}

// The first frame's bound where nothing compares. The goal is a second (OutsideStallBench
// measures it); a busy machine takes seconds to load the window itself, while a start that
// waits for a service waits out its limits (5 s and more) or for good.
constexpr qint64 firstFrameMs = 5000;
// How much later than beside a healthy one the first frame may come beside a bus that never
// answers.
constexpr qint64 laterThanHealthyMs = 3000;

} // namespace

// The session bus takes the desk's connection and never answers: a socket that never says a
// word (let go after 30 s), a bus daemon stopped with SIGSTOP, or a socket not there when the
// desk greets the bus that appears a moment later, silent. The window is drawn as soon as beside
// a healthy bus (without the tray item Qt would make on that bus), and SIGTERM ends the desk
// within 2 s.
TEST(SessionBusOnXvfb, NeitherASilentNorAStoppedBusHoldsTheWindowOrTheEnd)
{
    enum class Bus { Healthy, Silent, Stopped, Late };
    struct Case {
        const char *name;
        Bus bus;
    };
    const Case cases[] = {
        {"a healthy bus daemon", Bus::Healthy},
        {"a socket that never answers", Bus::Silent},
        {"a stopped bus daemon", Bus::Stopped},
        {"a silent socket that appears once the desk greeted the bus", Bus::Late},
    };
    qint64 healthyShown = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        XScreen screen;
        ASSERT_FALSE(screen.display().isEmpty()) << "Xvfb did not start";
        env.set("DISPLAY", screen.display());
        std::unique_ptr<SilentSocket> silent;
        std::unique_ptr<PrivateBus> bus;
        QString address;
        const QString socket = env.root() + QStringLiteral("/session-bus");
        if (c.bus == Bus::Silent) {
            silent = std::make_unique<SilentSocket>(socket, 30'000);
            ASSERT_TRUE(silent->listening());
            address = silent->busAddress();
        } else if (c.bus == Bus::Late) {
            address = QStringLiteral("unix:path=") + socket;
        } else {
            bus = std::make_unique<PrivateBus>(PrivateBus::Kind::Session);
            ASSERT_TRUE(bus->up());
            if (c.bus == Bus::Stopped)
                ::kill(pid_t(bus->pid()), SIGSTOP);
            address = bus->address();
        }
        const auto resumed = qScopeGuard([&] {
            if (bus)
                ::kill(pid_t(bus->pid()), SIGCONT);
        });
        Desk desk(env, screen.display(), address);
        if (c.bus == Bus::Late) {
            // The greeting, before the application object, found nothing there; the window's
            // making is still to come (0.3 s or so after the launch).
            ASSERT_GE(untilTraced(env, QStringLiteral("status app start "), 20'000), 0) << desk.said();
            silent = std::make_unique<SilentSocket>(socket, 30'000);
            ASSERT_TRUE(silent->listening());
        }
        const qint64 shown = firstFrameAfterStart(desk, screen, env, 40'000);
        ASSERT_GE(shown, 0) << "no window\n" << desk.said();
        if (c.bus == Bus::Healthy)
            healthyShown = shown;
        else
            EXPECT_LE(shown, std::max(firstFrameMs, healthyShown + laterThanHealthyMs)) << desk.said();
        EXPECT_TRUE(c.bus != Bus::Silent || silent->accepted() > 0) << "the desk met the bus";

        desk.process.terminate();
        QElapsedTimer end;
        end.start();
        const bool ended = runUntil([&] { return desk.process.state() == QProcess::NotRunning; }, 20'000);
        const qint64 took = end.elapsed();
        ASSERT_TRUE(ended) << "SIGTERM did not end the desk\n" << desk.said();
        EXPECT_LE(took, 2000) << desk.said();
        EXPECT_EQ(desk.process.exitStatus(), QProcess::NormalExit);
        std::cout << c.name << ": first frame " << shown << " ms after the start, SIGTERM to the end " << took << " ms\n";
    }
}

// On a dual-core laptop, usbmuxd takes every connection and never answers, and the adb on PATH
// never ends: the start page, the status line and the battery wait for them, the window does
// not. The bound is the first frame's, or on a machine too busy for it a little later than a
// start beside quiet tools on the same cores just now; a window that waited on the silent
// daemon or the hanging tool comes after a minute or never.
TEST(OutsideToolsOnXvfb, ASilentUsbmuxdAndAHangingAdbDoNotHoldTheWindow)
{
    XScreen screen;
    ASSERT_FALSE(screen.display().isEmpty()) << "Xvfb did not start";
    qint64 quietShown = 0;
    {
        TestEnvironment quiet;
        quiet.set("DISPLAY", screen.display());
        QTemporaryDir none;
        Desk desk(quiet, screen.display(), Desk::Setup{.usbmuxdFolder = none.path(), .twoCores = true});
        quietShown = firstFrameAfterStart(desk, screen, quiet, 40'000);
        ASSERT_GE(quietShown, 0) << "no window beside quiet tools\n" << desk.said();
        desk.process.terminate();
        ASSERT_TRUE(runUntil([&] { return desk.process.state() == QProcess::NotRunning; }, 20'000));
    }
    const qint64 bound = std::max(firstFrameMs, quietShown + laterThanHealthyMs);
    TestEnvironment env;
    env.set("DISPLAY", screen.display());
    QTemporaryDir run;
    const SilentSocket mux(run.filePath(QStringLiteral("usbmuxd")));
    ASSERT_TRUE(mux.listening());
    ASSERT_TRUE(QDir().mkpath(env.root() + QStringLiteral("/bin")));
    const QString adb = env.writeFile(QStringLiteral("bin/adb"), "#!/bin/sh\necho \"$*\" >> \"$0.runs\"\nexec sleep 60\n");
    QFile::setPermissions(adb, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.set("PATH", env.root() + QStringLiteral("/bin:") + qEnvironmentVariable("PATH"));

    Desk desk(env, screen.display(), Desk::Setup{.usbmuxdFolder = run.path(), .quietAdb = false, .twoCores = true});
    const qint64 shown = firstFrameAfterStart(desk, screen, env, 40'000);
    ASSERT_GE(shown, 0) << "no window\n" << desk.said();
    EXPECT_LE(shown, bound) << "beside quiet tools: " << quietShown << " ms\n" << desk.said();
    // The desk's own line about its window tells when the window is there, not when the first
    // adb pass gave up.
    const qint64 untilLine = untilTraced(env, QStringLiteral("status window id="), 30'000);
    ASSERT_GE(untilLine, 0) << "no window line\n" << desk.said();
    EXPECT_LE(shown + untilLine, bound) << "beside quiet tools: " << quietShown << " ms\n" << desk.said();
    EXPECT_TRUE(runUntil([&] { return mux.accepted() > 0 && QFile::exists(adb + QStringLiteral(".runs")); }, 20'000))
        << "the desk met neither usbmuxd nor adb\n" << desk.said();
    std::cout << "beside quiet tools: first frame " << quietShown << " ms; silent usbmuxd, hanging adb: first frame " << shown << " ms after the start, its window line "
              << shown + untilLine << " ms\n";
}

// A desktop whose panel hosts tray items on the session bus, and the bus daemon stopped with
// SIGSTOP once the desk is up (a bus that hangs later, as one swapping or being debugged does):
// the desk's tray keeps checking for its host, and the window still answers keys and SIGTERM
// still ends the desk within 2 s.
TEST(SessionBusOnXvfb, ABusThatStopsAfterTheStartHoldsNeitherTheKeysNorTheEnd)
{
    TestEnvironment env;
    XScreen screen;
    ASSERT_FALSE(screen.display().isEmpty()) << "Xvfb did not start";
    env.set("DISPLAY", screen.display());
    PrivateBus bus(PrivateBus::Kind::Session);
    ASSERT_TRUE(bus.up());
    TrayHostOnBus host(bus.address());
    ASSERT_TRUE(host.up());
    // A desk past its setup guide, whose sheet would take every key.
    env.writeFile(QStringLiteral("home/.local/share/Zizivizo/setup_guide.json"), R"({"done":true})");
    Desk desk(env, screen.display(), bus.address());
    ASSERT_TRUE(desk.waitFor(QStringLiteral("status menu bar installed"))) << desk.said();
    ASSERT_TRUE(runUntil([&] { return host.items() > 0; }, 20'000)) << "the item did not register with the host\n" << desk.said();
    const xcb_window_t window = desk.window(screen);
    ASSERT_NE(window, 0u) << desk.said();

    // F8 once more each time: the desk has taken it when a key's trace line comes again.
    const auto answersF8 = [&](int limitMs) {
        const auto count = [&] {
            const QStringList lines = traceLines(env);
            return std::count_if(lines.cbegin(), lines.cend(), [](const QString &l) { return l.startsWith(QStringLiteral("status key ")); });
        };
        const auto before = count();
        const QString id = QString::number(window);
        return runUntil([&] {
            (void)xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
            (void)xdotool({QStringLiteral("key"), QStringLiteral("F8")});
            return runUntil([&] { return count() > before; }, 2000);
        }, limitMs);
    };
    ASSERT_TRUE(answersF8(30'000)) << "the window does not answer keys beside a healthy bus\n" << desk.said();

    ::kill(pid_t(bus.pid()), SIGSTOP);
    const auto resumed = qScopeGuard([&] { ::kill(pid_t(bus.pid()), SIGCONT); });
    // Two of the tray's checks (every 2 s) go by meanwhile.
    (void)runUntil([] { return false; }, 4500);
    EXPECT_TRUE(answersF8(10'000)) << "the window does not answer keys\n" << desk.said();

    desk.process.terminate();
    QElapsedTimer end;
    end.start();
    const bool ended = runUntil([&] { return desk.process.state() == QProcess::NotRunning; }, 20'000);
    ASSERT_TRUE(ended) << "SIGTERM did not end the desk\n" << desk.said();
    EXPECT_LE(end.elapsed(), 2000) << desk.said();
    EXPECT_EQ(desk.process.exitStatus(), QProcess::NormalExit);
}
