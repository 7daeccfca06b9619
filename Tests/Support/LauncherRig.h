#pragma once
// Header only, for the launcher's tests: an agent wired to a fake usbmuxd, the phone app's
// ports on loopback and the stand-in desk, on a clock the test moves.
#include "Agent/LauncherAgent.h"
#include "Config/LauncherConfig.h"
#include "Support/FakeUsbmuxd.h"
#include "Support/LauncherLogLines.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/StubDeskKit.h"
#include "Support/TestEnvironment.h"

#include <QFile>

#include <memory>

struct LauncherRig {
    static inline const QString udid = QStringLiteral("00008120-001A2B3C4D5E6F70");
    static constexpr quint16 controlPort = 28284;
    static constexpr quint16 boardPort = 28288;

    TestEnvironment env;
    StubDeskKit stub{env, STUB_DESK};
    FakeUsbmuxd daemon;
    LoopbackHttpServer control; // the phone app's control port
    LoopbackHttpServer board;   // its extended-board port
    // An hour ahead of the real time, so the stand-in's real launch stamps always lie before
    // the quit times the test writes.
    QDateTime wall = QDateTime::currentDateTimeUtc().addSecs(3600);
    qint64 monotonicMs = 1'000'000;
    QList<double> sleeps;
    std::unique_ptr<LauncherAgent> agent;

    LauncherRig() { control.route("GET", "/bye", HttpResponse::json(200, R"({"ok":true})")); }

    [[nodiscard]] LauncherAgent::Parts parts()
    {
        LauncherAgent::Parts p;
        p.mux.socketPath = daemon.socketPath();
        p.mux.replyLimitMs = 300;
        p.clock = {[this] { return wall; }, [this] { return monotonicMs; }};
        p.controlPort = controlPort;
        p.boardPort = boardPort;
        p.sleep = [this](double s) { sleeps.append(s); };
        p.background = [](const std::function<void()> &job) { job(); };
        return p;
    }
    void configure(bool enabled, const QString &phoneId = udid, bool devLaunch = false)
    {
        LauncherConfig c;
        c.enabled = enabled;
        c.phone_id = phoneId;
        c.dev_launch = devLaunch;
        (void)c.save(LauncherConfig::configURL());
    }
    LauncherAgent &makeAgent()
    {
        agent = std::make_unique<LauncherAgent>(LauncherConfig::load(LauncherConfig::configURL()), parts());
        return *agent;
    }
    // The phone on the cable, with the app's ports open or closed.
    void plug(bool controlAnswers, bool boardAnswers = false, const QString &connection = QStringLiteral("USB"))
    {
        QMap<quint16, quint16> ports;
        if (controlAnswers)
            ports.insert(controlPort, control.port());
        if (boardAnswers)
            ports.insert(boardPort, board.port());
        daemon.plug({7, udid, connection, ports});
    }
    void unplug() { daemon.unplug(7); }
    // One period later.
    void tick(int seconds = 2)
    {
        wall = wall.addSecs(seconds);
        monotonicMs += seconds * 1000;
        agent->tick();
    }
    // The desk's own record of a quit by the user, as it writes it when it quits.
    void recordQuit() const
    {
        LinkStateFile::update(LinkStateFile::url(),
                              [&](LinkStateFile &r) { r.deskQuitAt = double(wall.toMSecsSinceEpoch()) / 1000.0; });
    }
    [[nodiscard]] static QStringList log() { return launcherLogLines(); }
    [[nodiscard]] static QStringList events()
    {
        return log().filter(QRegularExpression("^event "));
    }
    [[nodiscard]] int muxRequests() const { return int(daemon.requests().size()); }
};
