#include "Guides/StartPageModel.h"
#include "Platform/BusReach.h"
#include "Shell/DeskWakeMonitor.h"
#include "Shell/ZizivizoAppDelegate.h"
#include "Support/LoopStall.h"
#include "Support/Printers.h"
#include "Support/PrivateBus.h"
#include "Support/SessionKit.h"
#include "Support/SilentSocket.h"
#include "Support/ChildProcess.h"
#include "Support/TraceLines.h"
#include "Transport/PhoneBatteryMonitor.h"
#include "Transport/PhonePickCard.h"
#include "Transport/USBMux.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <csignal>
#include <iostream>

#include <gtest/gtest.h>

// Daemons that take a connection and never answer. Both cases change the whole process (Qt
// keeps its system bus for good, and the quit cuts every socket wait), so they run alone here,
// the quit last.

TEST(BusGreeting, OnlyADaemonThatTalksCountsAsAnswering)
{
    QTemporaryDir dir;
    PrivateBus healthy;
    ASSERT_TRUE(healthy.up());
    PrivateBus stopped;
    ASSERT_TRUE(stopped.up());
    ::kill(pid_t(stopped.pid()), SIGSTOP);
    const SilentSocket silent(dir.filePath(QStringLiteral("silent")));
    ASSERT_TRUE(silent.listening());

    struct Case {
        const char *name;
        QString address;
        bool answers;
    };
    const Case cases[] = {
        {"a running bus daemon", healthy.address(), true},
        {"a stopped bus daemon", stopped.address(), false},
        {"a socket that never answers", silent.busAddress(), false},
        {"no socket at all", QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("none")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(BusReach::answers(c.address, 300), c.answers);
        EXPECT_LT(took.elapsed(), 3000) << "the greeting keeps to its limit";
    }
    ::kill(pid_t(stopped.pid()), SIGCONT);
}

// The machine's bus daemon takes the connection and never answers (let go after 8 s): the
// session, its sleep hold and the wake watch are made without waiting for it, and the hold
// then says nobody answered.
TEST(SilentSystemBus, TheDeskStartsWithoutWaitingForIt)
{
    SessionKit kit;
    const SilentSocket bus(kit.env.root() + QStringLiteral("/system_bus_socket"), 8000);
    ASSERT_TRUE(bus.listening());
    kit.env.set("DBUS_SYSTEM_BUS_ADDRESS", bus.busAddress());
    SessionStore::Config config = kit.config();
    config.inhibitor = {}; // the login manager on the system bus, as the desk has it

    LoopStall stall;
    const std::unique_ptr<SessionStore> session = kit.open(std::move(config));
    session->boot(QStringLiteral("launch"));
    const WakeWatch watch(DeskWakeMonitor::Parts{});
    // The start is one step of the main thread, which a busy machine may stretch past a second;
    // waiting for the bus would hold it the socket's whole 8 s.
    EXPECT_LT(stall.longestMs(), 4000) << "while the desk starts";
    stall.restart();
    EXPECT_TRUE(runUntil([&] { return !traceLines(kit.env).filter("session sleep idle=").isEmpty(); }, 10000));
    EXPECT_EQ(traceLines(kit.env).filter("session sleep idle=").value(0).section(u' ', 0, 6),
              "status session sleep idle=0 display=0 idle_code=1 display_code=0");
    EXPECT_FALSE(watch.hearsLoginManager());
    EXPECT_LT(stall.longestMs(), 1000) << "while the bus is greeted";
}

namespace {

// Qt's shared pool as on a two-core machine: two threads, made anew under a name of their own
// so that a stall watch knows them as the painter's helpers. As it was again at the end.
class TwoPainterThreads {
public:
    static constexpr const char *name = "frame-helpers";

    TwoPainterThreads() : m_threads(m_shared.maxThreadCount()), m_name(m_shared.objectName())
    {
        m_shared.setMaxThreadCount(2);
        m_shared.setObjectName(QString::fromLatin1(name));
        // Threads already made keep the name they had.
        m_renewed = m_shared.waitForDone(30'000);
    }
    ~TwoPainterThreads()
    {
        m_shared.setMaxThreadCount(m_threads);
        m_shared.setObjectName(m_name);
    }
    TwoPainterThreads(const TwoPainterThreads &) = delete;
    TwoPainterThreads &operator=(const TwoPainterThreads &) = delete;

    [[nodiscard]] bool renewed() const { return m_renewed; }
    [[nodiscard]] QThreadPool &pool() const { return m_shared; }

private:
    QThreadPool &m_shared = *QThreadPool::globalInstance();
    int m_threads;
    QString m_name;
    bool m_renewed = false;
};

// Paints a frame of the desk's size on the main thread every 16 ms as Qt's raster painter does
// wherever the desk is drawn in software: a large fill is split into tasks on Qt's shared pool,
// and the main thread waits for them.
class SoftwareFrames {
public:
    SoftwareFrames() : m_frame(1100, 720, QImage::Format_ARGB32_Premultiplied)
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            QPainter painter(&m_frame);
            painter.fillRect(m_frame.rect(), QColor(20, 30, 40, ++m_shade % 200 + 20));
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor(200, 120, 20, 90));
            painter.drawEllipse(m_frame.rect().adjusted(40, 40, -40, -40));
        });
        m_timer.start(16);
    }

private:
    QImage m_frame;
    QTimer m_timer;
    int m_shade = 0;
};

} // namespace

// The main thread's longest wait on anything but the processor, around frames and looks alike.
// While a frame waits for the painter's helpers, their wait for a processor is the machine's
// load as the frame's own is; their time asleep is a wait like any other.
constexpr qint64 sleepGoalMs = 100;
// A busy machine stretches single turns of the loop far past that, while a frame waiting on
// usbmuxd or adb waits seconds.
constexpr qint64 waitBoundMs = 1000;

// A two-core machine: Qt's shared pool has two threads. usbmuxd takes every connection and never
// answers, and adb (on PATH) answers after 4 s, as while its server starts. The desk's phone
// link, its battery line, the start page's and the phone choice's looks for phones all wait on
// them; the frames drawn meanwhile wait for none of it, in the first 15 s nor around a later
// look.
TEST(SlowOutsideOnTwoThreads, TheFramesWaitForNeitherUsbmuxdNorAdb)
{
    const TwoPainterThreads painter;
    ASSERT_TRUE(painter.renewed());
    SessionKit kit;
    const SilentSocket mux(kit.env.root() + QStringLiteral("/usbmuxd"));
    ASSERT_TRUE(mux.listening());
    ASSERT_TRUE(QDir().mkpath(kit.env.root() + QStringLiteral("/bin")));
    const QString adb = kit.env.writeFile(
        QStringLiteral("bin/adb"),
        "#!/bin/sh\necho \"$*\" >> \"$0.runs\"\nsleep 4\n[ \"$1\" = devices ] && echo 'List of devices attached'\nexit 0\n");
    QFile::setPermissions(adb, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    kit.env.set("PATH", kit.env.root() + QStringLiteral("/bin:") + qEnvironmentVariable("PATH"));

    // As the app makes it: the phone pick's own usbmuxd client and adb side.
    SessionStore::Config config = kit.config();
    config.pick = &kit.services->phonePick();
    config.stream.usb.socketPath = mux.path();
    std::unique_ptr<SessionStore> session = kit.open(std::move(config));
    SoftwareFrames frames;
    LoopStall stall(QString::fromLatin1(TwoPainterThreads::name));
    session->boot(QStringLiteral("launch"));
    PhoneBatteryMonitor *battery = ZizivizoAppDelegate::makeBattery(*session);
    battery->start();
    auto *page = session->controller<StartPageModel>();
    page->start();
    page->bootFinished();
    PhonePickCard card(kit.services->phonePick(), [socket = mux.path()] {
        USBMux::Config listing;
        listing.socketPath = socket;
        return USBMux(listing).usbSerials();
    });
    card.refresh();
    // The boot itself is one long step of the main thread, which a busy machine stretches.
    stall.restart();
    QElapsedTimer first;
    first.start();
    (void)runUntil([&] { return first.elapsed() >= 15'000; }, 20'000);
    EXPECT_GE(mux.accepted(), 2) << "the desk met usbmuxd";
    EXPECT_TRUE(QFile::exists(adb + QStringLiteral(".runs"))) << "the desk ran adb";
    EXPECT_LE(stall.longestMs(), waitBoundMs) << "in the first 15 s";
    EXPECT_LE(stall.longestSleepMs().value_or(0), sleepGoalMs) << "in the first 15 s";
    std::cout << "longest sleep of the main thread in the first 15 s: " << stall.longestSleepMs().value_or(-1) << " ms\n";

    ASSERT_TRUE(runUntil([&] { return !card.busy(); }, 30'000));
    stall.restart();
    card.refresh();
    ASSERT_TRUE(card.busy());
    EXPECT_TRUE(runUntil([&] { return !card.busy(); }, 30'000));
    EXPECT_LE(stall.longestMs(), waitBoundMs) << "around a look for phones";
    EXPECT_LE(stall.longestSleepMs().value_or(0), sleepGoalMs) << "around a look for phones";
    std::cout << "longest sleep of the main thread around a look: " << stall.longestSleepMs().value_or(-1) << " ms\n";

    session.reset();
    EXPECT_TRUE(settlePool());
}

// What the watch above leaves out is only the helpers' wait for a processor: two waits put on
// the painter's pool (a second each, as a look that waits on a socket or a child would) hold the
// frames that second, and the main thread is seen asleep for it, however busy the machine.
TEST(SlowOutsideOnTwoThreads, AWaitOnThePaintersPoolIsStillASleep)
{
    const TwoPainterThreads painter;
    ASSERT_TRUE(painter.renewed());
    SoftwareFrames frames;
    LoopStall stall(QString::fromLatin1(TwoPainterThreads::name));
    (void)runUntil([] { return false; }, 300);
    for (int i = 0; i < 2; ++i)
        painter.pool().start([] { QThread::msleep(1000); });
    (void)runUntil([] { return false; }, 2000);
    EXPECT_GE(stall.longestSleepMs().value_or(0), 800);
    std::cout << "longest sleep of the main thread with the painter's pool held: " << stall.longestSleepMs().value_or(-1)
              << " ms\n";
    EXPECT_TRUE(painter.pool().waitForDone(10'000));
}

// usbmuxd takes every connection and never answers, and adb never ends, while the start page
// looks for phones and greets them: the quit's steps keep to one short limit, and the session's
// end and the shared pool's then join nothing that still waits on the daemon or the tool; the
// looks on the desk's waiting pool end with the quit too.
TEST(SilentUsbmuxd, QuittingWaitsForNeitherTheGoodbyeNorTheLookUps)
{
    QTemporaryDir dir;
    const SilentSocket mux(dir.filePath(QStringLiteral("usbmuxd")));
    ASSERT_TRUE(mux.listening());
    const QString adb = dir.filePath(QStringLiteral("adb"));
    QFile tool(adb);
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\necho started >> \"$0.runs\"\nexec sleep 60\n");
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    USBMux::Config muxConfig;
    muxConfig.socketPath = mux.path();
    USBMux usb(muxConfig);
    SessionKit kit;
    SessionStore::Config config = kit.config();
    config.usb = &usb;
    std::unique_ptr<SessionStore> session = kit.open(std::move(config));
    auto *page = session->controller<StartPageModel>();
    StartPageHooks hooks;
    hooks.adb = AndroidAdb{[adb] { return std::optional<QString>(adb); }, AndroidAdb::defaultLimitMs};
    page->setHooks(std::move(hooks));
    page->start();
    page->bootFinished();
    // The first look and the first greeting both wait on the daemon now, and the look on adb.
    ASSERT_TRUE(runUntil([&] { return mux.accepted() >= 2 && QFile::exists(adb + QStringLiteral(".runs")); }, 15000))
        << mux.accepted();

    QElapsedTimer quit;
    quit.start();
    ZizivizoAppDelegate::leave(session.get());
    const qint64 goodbye = quit.elapsed();
    session.reset();
    const qint64 ended = quit.elapsed();
    QThreadPool::globalInstance()->waitForDone();
    const qint64 pool = quit.elapsed();
    EXPECT_LT(goodbye, 1000) << "the goodbye";
    EXPECT_LT(ended - goodbye, 1000) << "the session's end";
    EXPECT_LT(pool, 2000) << "the whole quit, the shared pool included";
    EXPECT_TRUE(WaitingPool::shared().waitForDone(2000)) << "the looks still wait";
    // A tool asked for after the quit is not started.
    const ChildProcess::Outcome late = ChildProcess::run(adb, {QStringLiteral("devices")}, 5000);
    EXPECT_FALSE(late.started);
}
