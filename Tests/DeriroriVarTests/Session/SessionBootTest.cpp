/*
 * Boots session stores on a test kit and checks what booting does, above all that the steps run
 * once, in a fixed order, whichever caller comes first. Small controllers added to the store act
 * as probes for boot steps and keys, while trace lines read back from the test environment show
 * what the session wrote and when. Probes, callbacks and stored records are put in place before
 * the boot, because later boot calls run no steps. Results that may arrive on another thread or a
 * later turn of the event loop are polled for with runUntil.
 */
#include "Guides/SetupGuide.h"
#include "Session/SessionStore.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QJsonDocument>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QWindow>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Notes every boot step it is asked about, with the number of trace lines written by then.
class StepLog final : public SessionController {
public:
    StepLog(SessionStore &store, const TestEnvironment &env) : SessionController(store), m_env(env) {}
    void bootStep(BootStep step) override
    {
        steps.append(step);
        // The count is taken when the controller is asked, so a line the session writes for this
        // very step before asking is already included.
        linesAt.append(traceLines(m_env).size());
    }
    QList<BootStep> steps;
    // Runs parallel to steps: the entry at an index belongs to the step at the same index, so the
    // two must be appended together.
    QList<qsizetype> linesAt;

private:
    // Held by reference, so the environment has to outlive the store that owns this controller.
    const TestEnvironment &m_env;
};

// Takes the keys it is told to; every key it sees is noted.
class KeyTaker final : public SessionController {
public:
    KeyTaker(SessionStore &store, int takes) : SessionController(store), m_takes(takes) {}
    bool handleKey(const QKeyEvent &event) override
    {
        // Noted before the answer is given, so seen also holds the keys this controller lets pass.
        seen.append(event.key());
        return event.key() == m_takes;
    }
    QList<int> seen;

private:
    int m_takes;
};

// A window that notes the keys that reach it.
class KeyWindow final : public QWindow {
public:
    QList<int> pressed;

protected:
    void keyPressEvent(QKeyEvent *event) override { pressed.append(event->key()); }
};

QStringList linesStartingWith(const TestEnvironment &env, const QString &prefix)
{
    // The caret ties the match to the start of the line, and escaping makes punctuation in the
    // prefix, such as the equals sign in "via=", stand for itself.
    return traceLines(env).filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(prefix)));
}

} // namespace

class SessionBootTest : public ::testing::Test {
protected:
    void open(SessionStore::Config config)
    {
        session = kit.open(std::move(config));
        // The store owns the controller; log only points at it and dangles once session is reset.
        log = &session->addController(std::make_unique<StepLog>(*session, kit.env));
    }
    void open() { open(kit.config()); }

    // Declared before session so that it is destroyed after it, as the StepLog inside the session
    // refers to the kit's environment.
    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    StepLog *log = nullptr;
};

TEST_F(SessionBootTest, EveryStepRunsOnceInOrderWhicheverCallerIsFirst)
{
    const QList<BootStep> order{
        BootStep::VideoSource,        BootStep::SleepHold,          BootStep::ScreenLog,
        BootStep::RetireViewer,       BootStep::BootTrace,          BootStep::KeyLoad,
        BootStep::AccountToken,       BootStep::ParentToken,        BootStep::ParentFlow,
        BootStep::ParentNote,         BootStep::ParentStore,        BootStep::ParentClock,
        BootStep::ShortcutMigration,  BootStep::ModeBox,            BootStep::CameraConfig,
        BootStep::WireNetwork,        BootStep::ParentRefresh,      BootStep::ParentLink,
        BootStep::SettingsTrace,      BootStep::RequestPermissions, BootStep::RefreshPermissions,
        BootStep::SetupGuide,         BootStep::PermissionTrace,    BootStep::KeyMonitor,
        BootStep::SamplePage,         BootStep::AutoUSBConnect,
    };
    struct Case {
        const char *name;
        QStringList callers;
    };
    const Case cases[] = {
        {"init first", {QStringLiteral("init"), QStringLiteral("launch"), QStringLiteral("appear")}},
        {"appear first", {QStringLiteral("appear"), QStringLiteral("init"), QStringLiteral("launch")}},
        {"launch first", {QStringLiteral("launch"), QStringLiteral("appear"), QStringLiteral("init")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A kit for each case keeps the traces apart; with a shared one the boot lines of earlier
        // cases would be counted again.
        SessionKit own;
        auto store = own.open();
        auto &steps = store->addController(std::make_unique<StepLog>(*store, own.env));
        for (const QString &caller : c.callers)
            store->boot(caller);
        // Comparing the whole list catches a missing, misplaced or repeated step at once. Three
        // callers that each ran the 26 steps would leave 78 entries.
        EXPECT_EQ(steps.steps, order);
        EXPECT_EQ(linesStartingWith(own.env, QStringLiteral("status slot4 boot")).size(), 1);
        EXPECT_EQ(linesStartingWith(own.env, QStringLiteral("status boot via=")),
                  QStringList{QStringLiteral("status boot via=") + c.callers.first()});
        EXPECT_EQ(linesStartingWith(own.env, QStringLiteral("status wire")).size(), 1);
        EXPECT_EQ(own.viewerCommands->size(), 2);
    }
}

TEST_F(SessionBootTest, TheSessionsOwnLinesStandBetweenTheStepsThatFollowThem)
{
    open();
    session->boot(QStringLiteral("launch"));
    const QStringList lines = traceLines(kit.env);
    // Less the transport's own line, which its thread writes once it listens, whenever that is.
    const auto before = [&](BootStep step) {
        QStringList written = lines.mid(0, log->linesAt.at(log->steps.indexOf(step)));
        // Removed only after the cut, because the counts in linesAt include this line if it had
        // been written by then. Removing it first would shift the cut by one.
        written.removeIf([](const QString &line) { return line.startsWith(QLatin1String("status slot4 listen ")); });
        return written;
    };
    // Each line is written by the step it belongs to, before the next one runs.
    EXPECT_TRUE(before(BootStep::SleepHold).filter(QStringLiteral("sleep")).size() >= 1);
    EXPECT_EQ(before(BootStep::RetireViewer).filter(QStringLiteral("retire viewer")).size(), 1);
    // Skipping as many lines as stood there at RetireViewer leaves just those added between the
    // two reports, so the two boot lines must be the only ones and in this order.
    EXPECT_EQ(before(BootStep::BootTrace).mid(before(BootStep::RetireViewer).size()),
              (QStringList{QStringLiteral("status slot4 boot"), QStringLiteral("status boot via=launch")}));
    EXPECT_TRUE(before(BootStep::ModeBox).contains(QStringLiteral("status wire")));
    EXPECT_EQ(before(BootStep::SettingsTrace).last(),
              QStringLiteral("status boot canvas=110 clarity=1080p8M rate=0.48 name= fire=true prompt= l3="));
    EXPECT_EQ(before(BootStep::PermissionTrace).last(), QStringLiteral("status perm speech=3 audio=3 asr=computer"));
    // The transport is listening once wired.
    EXPECT_TRUE(runUntil([&] { return session->stream().boundControlPort() != 0; }));
}

TEST_F(SessionBootTest, TheInitCallerBootsOnceTheEventLoopRunsUnlessAnotherCameFirst)
{
    struct Case {
        const char *name;
        bool launchFirst;
        QString via;
    };
    const Case cases[] = {
        {"nobody else", false, QStringLiteral("status boot via=init")},
        {"launch before the loop runs", true, QStringLiteral("status boot via=launch")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SessionKit own;
        auto config = own.config();
        config.bootWhenIdle = true;
        auto store = own.open(config);
        if (c.launchFirst)
            store->boot(QStringLiteral("launch"));
        ASSERT_TRUE(runUntil([&] { return store->start().booted; }));
        // In the launch case booted is already true, so the wait above may end before the deferred
        // init call has had its turn. Running the events here gives it the chance to write a
        // second boot line, which the next check would catch.
        QCoreApplication::processEvents();
        EXPECT_EQ(linesStartingWith(own.env, QStringLiteral("status boot via=")), QStringList{c.via});
    }
}

TEST_F(SessionBootTest, AnOldVoiceKeyIsMigratedAndSavedAtBoot)
{
    QJsonObject stored = DeskSettings::defaults({}).toJson();
    // Only the voice entry is replaced; the other defaults stay, so the file remains a full
    // settings record.
    QJsonObject shortcuts = stored.value(QStringLiteral("shortcuts")).toObject();
    shortcuts.insert(QStringLiteral("voice"), QStringLiteral("V"));
    stored.insert(QStringLiteral("shortcuts"), shortcuts);
    kit.writeRecord(QStringLiteral("settings.json"), QJsonDocument(stored).toJson());
    open();
    session->boot(QStringLiteral("launch"));
    EXPECT_EQ(session->records()->settings().shortcuts.value(QStringLiteral("voice")), QStringLiteral("LeftAlt"));
    const QString path = kit.root() + QStringLiteral("/settings.json");
    // The save may reach the disk after boot returns, so the file is opened afresh on each try. A
    // missing or half-written file gives no "LeftAlt" and simply leads to another try.
    ASSERT_TRUE(runUntil([&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) &&
               QJsonDocument::fromJson(file.readAll())
                       .object()
                       .value(QStringLiteral("shortcuts"))
                       .toObject()
                       .value(QStringLiteral("voice"))
                       .toString() == QStringLiteral("LeftAlt");
    }));
}

TEST_F(SessionBootTest, AKeyAControllerTakesGoesNoFurtherAndOnlyOnceBootInstalledTheMonitor)
{
    // The setup guide on screen would swallow every key.
    kit.writeRecord(SetupGuide::fileName, SetupGuide::donePayload());
    open();
    auto &taker = session->addController(std::make_unique<KeyTaker>(*session, Qt::Key_V));
    KeyWindow window;
    // sendEvent delivers at once, without the event queue, yet still passes through the
    // application's event filters. The window therefore needs no focus and need not be shown.
    const auto press = [&](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    };
    press(Qt::Key_V);
    EXPECT_TRUE(taker.seen.isEmpty());
    EXPECT_EQ(window.pressed, QList<int>{Qt::Key_V});

    session->boot(QStringLiteral("launch"));
    press(Qt::Key_V);
    // V stops at the taker, while A is noted by it, refused and passed on. The window's earlier V
    // dates from before the boot, when nothing stood in the way.
    press(Qt::Key_A);
    EXPECT_EQ(taker.seen, (QList<int>{Qt::Key_V, Qt::Key_A}));
    EXPECT_EQ(window.pressed, (QList<int>{Qt::Key_V, Qt::Key_A}));

    // Destroying the session must also remove its hold on the keys, so V reaches the window again.
    // The taker went with the session and may not be touched from here on.
    session.reset();
    press(Qt::Key_V);
    EXPECT_EQ(window.pressed, (QList<int>{Qt::Key_V, Qt::Key_A, Qt::Key_V}));
}

TEST_F(SessionBootTest, FramesMeetTheArrivalStepOnTheTransportsThread)
{
    open();
    std::thread::id arrivedOn;
    QByteArray arrived;
    session->setFrameArrival([&](const QByteArray &jpeg) {
        arrivedOn = std::this_thread::get_id();
        arrived = jpeg;
    });
    session->boot(QStringLiteral("launch"));
    const auto onFrame = session->stream().onFrame;
    std::thread::id transport;
    // The join makes the thread's writes visible to the test, so the captured variables need no
    // lock.
    std::thread([&] {
        transport = std::this_thread::get_id();
        onFrame("\xff\xd8jpeg");
    }).join();
    // Equal ids show that the arrival step ran inside the onFrame call and was not queued to the
    // main thread.
    EXPECT_EQ(arrivedOn, transport);
    EXPECT_EQ(arrived, QByteArray("\xff\xd8jpeg"));
}
