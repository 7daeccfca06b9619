/*
 * Checks how a booted session carries transport callbacks from foreign threads to its state and
 * events on the main thread. The tests take callbacks from the stream, its control messages and
 * the parent desk and fire them through fromThread, which returns only after the callback has
 * finished. Work queued for the main thread waits until runUntil spins the event loop, so a check
 * placed between the two sees what happened on the calling thread alone. Where an event should be
 * dropped, a later event or a trace line shows that it was handled before its absence is checked.
 */
#include "Session/SessionStore.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

// The transport's callbacks as the session sets them at boot, fired from threads of their own
// as the transport does.
class SessionWiringTest : public ::testing::Test {
protected:
    // open() leaves the session unbooted, so boot() has to run here, before a test picks up any
    // callback.
    SessionWiringTest() : session(kit.open()) { session->boot(QStringLiteral("launch")); }

    // Runs fire on a thread of its own and waits for it.
    static void fromThread(const std::function<void()> &fire) { std::thread(fire).join(); }
    // Spins the event loop until the line appears, for traces that may be written later. The match
    // is on the whole line, not a part of it.
    bool traced(const QString &line) const
    {
        return runUntil([&] { return traceLines(kit.env).contains(line); });
    }

    // Declared before the session on purpose: members are built in this order and destroyed in
    // reverse, so open() finds a finished kit and the session goes first.
    SessionKit kit;
    std::unique_ptr<SessionStore> session;
};

TEST_F(SessionWiringTest, AStatusFromATransportThreadIsTracedThereAndPublishedOnTheMainThread)
{
    // Set only for this test's status text, so another status published around boot cannot end the
    // wait below.
    QThread *publishedOn = nullptr;
    QObject::connect(session->link(), &LinkState::linkStatusChanged, session->link(), [&] {
        if (session->link()->linkStatus() == QStringLiteral("数据线控制已连"))
            publishedOn = QThread::currentThread();
    });
    const auto onStatus = session->stream().onStatus;
    fromThread([&] { onStatus(QStringLiteral("数据线控制已连")); });
    // Traced on the calling thread already; published only once the main thread runs.
    EXPECT_TRUE(traceLines(kit.env).contains(QStringLiteral("status 数据线控制已连")));
    // The callback has returned, but the main thread has not run its loop since, so nothing may be
    // published yet.
    EXPECT_EQ(publishedOn, nullptr);
    ASSERT_TRUE(runUntil([&] { return publishedOn != nullptr; }));
    EXPECT_EQ(publishedOn, QCoreApplication::instance()->thread());
    // The test fires no USB device callback: the status text alone has to set this.
    EXPECT_TRUE(session->link()->usbDeviceSeen());
}

TEST_F(SessionWiringTest, EventsAfterTheSessionIsGoneAreDroppedButTheKeyAcknowledgementIsTraced)
{
    // The callbacks are copied because stream() and parentDesk() are out of reach once the session
    // is reset. The copies play a transport thread that still holds them.
    const auto onStatus = session->stream().onStatus;
    const auto onUSB = session->stream().onUSBDevice;
    const auto onAck = session->stream().messages.onModelKeyAck;
    const auto onBind = session->parentDesk().onBind;
    int usbEvents = 0;
    QObject::connect(&session->events(), &SessionEvents::usbDevice, [&] { ++usbEvents; });
    // One event delivered while the session lives proves that the counter is connected. Without
    // it, an unchanged count at the end would show nothing.
    fromThread([&] { onUSB(true); });
    ASSERT_TRUE(runUntil([&] { return usbEvents == 1; }));

    session.reset();
    fromThread([&] {
        onUSB(true);
        onStatus(QStringLiteral("USB 已断开"));
        onBind(QStringLiteral("13800000000"));
        onAck(true, false, true);
    });
    // The three flags passed to onAck appear in call order: true, false, true become ok, has_key
    // and applied.
    EXPECT_TRUE(traced(QStringLiteral("status model_key-ack ok=true has_key=false applied=true")));
    // Gives anything still queued a chance to run before the count is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(usbEvents, 1);
}

TEST_F(SessionWiringTest, PeerTextReachesTheTraceOnOneLine)
{
    // The newline and the carriage return each become a space. Written as they came, they would
    // let the peer's text start a trace line of its own.
    const auto onStatus = session->stream().onStatus;
    fromThread([&] { onStatus(QStringLiteral("iPhone 镜头\nstatus forged\r1")); });
    EXPECT_TRUE(traced(QStringLiteral("status iPhone 镜头 status forged 1")));
    EXPECT_FALSE(traceLines(kit.env).contains(QStringLiteral("status forged")));
}

// Both texts reach the status line, but only the failure takes the place of the help text; a
// delivered request leaves the default standing.
TEST_F(SessionWiringTest, AFocusFailureAlsoReplacesTheFocusHelp)
{
    struct Case {
        const char *name;
        QString text;
        QString help;
    };
    const Case cases[] = {
        {"delivered", QStringLiteral("已请求对焦"), LinkState::defaultFocusHelp},
        {"not delivered", QStringLiteral("没有送到手机：控制通道未连接"), QStringLiteral("没有送到手机：控制通道未连接")},
    };
    // Every published status line: the boot's key check may put up its own right after.
    QStringList statuses;
    QObject::connect(session->chat(), &ChatState::statusLineChanged, session.get(),
                     [&] { statuses.append(session->chat()->statusLine()); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The help is put back for each case, so a value left by an earlier one cannot decide the
        // result.
        session->link()->setFocusHelp(LinkState::defaultFocusHelp);
        const auto onFocus = session->stream().messages.onFocus;
        fromThread([&] { onFocus(c.text); });
        ASSERT_TRUE(runUntil([&] { return statuses.contains(c.text); }));
        // Read as soon as the status has been seen, so the status and the help have to be
        // published in the same step.
        EXPECT_EQ(session->link()->focusHelp(), c.help);
    }
}

TEST_F(SessionWiringTest, TheShownPhoneBoardHoldsEveryGestureButItsDisplayCommands)
{
    struct Case {
        const char *name;
        bool boardShown;
        PadCommand command;
        bool passes;
    };
    // The rows share one session and one trace, so their order matters: both taps give the same
    // log token, and a tap already held would leave the very line that the first row expects to be
    // missing.
    const Case cases[] = {
        {"no board", false, PadCommand::tap(QStringLiteral("pad")), true},
        {"board shown", true, PadCommand::tap(QStringLiteral("pad")), false},
        {"board's own command", true, PadCommand::named(QStringLiteral("toggle_extended"), QStringLiteral("pad")), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        session->link()->setPhoneBoardActive(c.boardShown);
        // A new spy per case starts from 0, whatever passed before.
        QSignalSpy passed(&session->events(), &SessionEvents::gesture);
        const auto onGesture = session->stream().messages.onGesture;
        fromThread([&] { onGesture(c.command); });
        const QString held = QStringLiteral("status drain hold board ") + c.command.logToken();
        if (c.passes) {
            ASSERT_TRUE(runUntil([&] { return passed.count() == 1; }));
            EXPECT_FALSE(traceLines(kit.env).contains(held));
        } else {
            // The trace is awaited first because it proves that the gesture was handled. Only then
            // does a count of 0 mean held and not merely late.
            EXPECT_TRUE(traced(held));
            EXPECT_EQ(passed.count(), 0);
        }
    }
}

TEST_F(SessionWiringTest, AQuietBoardMattersOnlyWhileItIsShownOrWanted)
{
    QSignalSpy quiet(&session->events(), &SessionEvents::phoneBoardQuiet);
    const auto onQuiet = session->stream().onPhoneBoardQuiet;
    // A dropped event leaves nothing to wait for, so each round sends a second kind of event after
    // the quiet one and waits for that.
    const auto fireAndSettle = [&] {
        int ticks = 0;
        QObject::connect(&session->events(), &SessionEvents::peerLost, [&] { ++ticks; });
        const auto onLost = session->stream().onPeerLost;
        // Events keep their order: once the later one arrived, the earlier one was handled.
        fromThread([&] {
            onQuiet();
            onLost();
        });
        return runUntil([&] { return ticks > 0; });
    };
    ASSERT_TRUE(fireAndSettle());
    EXPECT_EQ(quiet.count(), 0);
    // Wanting the board is enough: nothing here shows it, yet the next quiet event is passed on
    // and the count goes from 0 to 1.
    session->phone().wantPhoneBoard = true;
    ASSERT_TRUE(fireAndSettle());
    EXPECT_EQ(quiet.count(), 1);
}

TEST_F(SessionWiringTest, AModeCardIsPublishedAndTracedUnlessHidden)
{
    const auto onFace = session->stream().onModeFace;
    // The line break belongs to the card's text; the trace has a space in its place, so the card
    // stays on one line.
    fromThread([&] { onFace(ModeMenuFace::toastFace(QStringLiteral("已切到\n手机主控"))); });
    EXPECT_TRUE(traced(QStringLiteral("status mode card toast 已切到 手机主控")));
    EXPECT_EQ(session->link()->modeCard().phase, ModeMenuFace::Phase::Toast);

    // Counts every card line and not one known text, so a trace of the hidden card would be
    // noticed whatever it said.
    const auto cardLines = [&] { return traceLines(kit.env).filter(QStringLiteral("status mode card")).size(); };
    const qsizetype lines = cardLines();
    fromThread([&] { onFace(ModeMenuFace::hidden()); });
    // Waiting for the hidden phase ensures that the second card has been handled before the lines
    // are counted again.
    ASSERT_TRUE(runUntil([&] { return session->link()->modeCard().phase == ModeMenuFace::Phase::Hidden; }));
    EXPECT_EQ(cardLines(), lines);
}

// An unknown grant is dropped without an event: of "forever" and "today" only the second arrives,
// as Grant::Today.
TEST_F(SessionWiringTest, OnlyAKnownGrantReachesTheParentGate)
{
    QSignalSpy granted(&session->events(), &SessionEvents::parentGranted);
    QSignalSpy revoked(&session->events(), &SessionEvents::parentRevoked);
    const ParentDesk &desk = session->parentDesk();
    fromThread([&] {
        desk.onGrant(QStringLiteral("forever"));
        desk.onGrant(QStringLiteral("today"));
        // Sent last as an end mark: once the revoke arrives, both grants before it have been dealt
        // with and their count is final.
        desk.onRevoke();
    });
    ASSERT_TRUE(runUntil([&] { return revoked.count() == 1; }));
    ASSERT_EQ(granted.count(), 1);
    EXPECT_EQ(granted.first().first().value<ParentFlow::Grant>(), ParentFlow::Grant::Today);
}

TEST_F(SessionWiringTest, AControlConnectionResetsTheKeyGateBeforeFeaturesHearOfIt)
{
    bool resetFirst = false;
    // Looks at the gate at the very moment the event is delivered. If the reset came later, the
    // flag would stay false and the wait below would fail.
    QObject::connect(&session->events(), &SessionEvents::controlReady,
                     [&] { resetFirst = !session->modelKeyPushGate().alreadySent(); });
    // The gate has to be claimed first. An unclaimed gate already reports nothing sent, and the
    // test would pass without any reset.
    ASSERT_TRUE(session->modelKeyPushGate().claimSend());
    const auto onReady = session->stream().onControlReady;
    fromThread([&] { onReady(); });
    ASSERT_TRUE(runUntil([&] { return resetFirst; }));
}

// A table of callbacks that turn into one event each. Every row fires on a thread of its own, sees
// nothing until the loop runs, and then expects exactly one event with the listed arguments.
TEST_F(SessionWiringTest, EveryPassedOnEventCarriesItsValuesToTheMainThread)
{
    StreamDesk &stream = session->stream();
    ControlMessages &messages = stream.messages;
    ParentDesk &desk = session->parentDesk();
    SessionEvents &events = session->events();
    QImage board(2, 2, QImage::Format_RGB32);
    board.fill(Qt::blue);
    struct Case {
        const char *name;
        std::function<void()> fire; // on the transport's thread
        // QSignalSpy cannot be copied, so the row owns it through a pointer. All spies are
        // connected while the table is built, before the first event is fired.
        std::unique_ptr<QSignalSpy> spy;
        // The event's arguments in signal order; an empty list means that it carries none.
        QVariantList values;
    };
    // An event may carry less than its callback: the still is reported with 640 and 480, but only
    // the bytes and the flag are passed on.
    Case cases[] = {
        {"usb device", [&] { stream.onUSBDevice(false); }, std::make_unique<QSignalSpy>(&events, &SessionEvents::usbDevice),
         {false}},
        {"still", [&] { messages.onStill("jpeg", 640, 480, true); },
         std::make_unique<QSignalSpy>(&events, &SessionEvents::stillArrived), {QByteArray("jpeg"), true}},
        {"hello", [&] { messages.onHello(); }, std::make_unique<QSignalSpy>(&events, &SessionEvents::hello), {}},
        {"speak ack", [&] { messages.onSpeakAck(QStringLiteral("s1"), QStringLiteral("done"), QStringLiteral("ok")); },
         std::make_unique<QSignalSpy>(&events, &SessionEvents::speakAck),
         {QStringLiteral("s1"), QStringLiteral("done"), QStringLiteral("ok")}},
        {"phone mode", [&] { stream.onPhoneMode(QStringLiteral("master")); },
         std::make_unique<QSignalSpy>(&events, &SessionEvents::phoneMode), {QStringLiteral("master")}},
        {"phone board", [&] { stream.onPhoneBoard(board); },
         std::make_unique<QSignalSpy>(&events, &SessionEvents::phoneBoard), {board}},
        {"both ports refused", [&] { stream.onBothPortsRefused(); },
         std::make_unique<QSignalSpy>(&events, &SessionEvents::bothPortsRefused), {}},
        {"silent pair", [&] { stream.onSilentPair(); }, std::make_unique<QSignalSpy>(&events, &SessionEvents::silentPair),
         {}},
        {"mode tick", [&] { stream.onModeTick(); }, std::make_unique<QSignalSpy>(&events, &SessionEvents::modeTick), {}},
        {"mode commit", [&] { stream.onModeCommit(QStringLiteral("extended"), QStringLiteral("phone")); },
         std::make_unique<QSignalSpy>(&events, &SessionEvents::modeCommit),
         {QStringLiteral("extended"), QStringLiteral("phone")}},
        {"parent bound", [&] { desk.onBind(QStringLiteral("13800000000")); },
         std::make_unique<QSignalSpy>(&events, &SessionEvents::parentBound), {QStringLiteral("13800000000")}},
        {"parent answered", [&] { desk.onAnswer(); }, std::make_unique<QSignalSpy>(&events, &SessionEvents::parentAnswered),
         {}},
        {"parent port", [&] { desk.onPort(39216); }, std::make_unique<QSignalSpy>(&events, &SessionEvents::parentPort),
         {quint16(39216)}},
        {"parent listen failed", [&] { desk.onListenFailed(QStringLiteral("端口被占用")); },
         std::make_unique<QSignalSpy>(&events, &SessionEvents::parentListenFailed), {QStringLiteral("端口被占用")}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        fromThread(c.fire);
        EXPECT_EQ(c.spy->count(), 0); // nothing happens on the transport's thread
        ASSERT_TRUE(runUntil([&] { return c.spy->count() == 1; }));
        // Comparing whole lists checks the number of arguments and their order along with their
        // values.
        EXPECT_EQ(c.spy->first(), c.values);
    }
}

// The iPhone status is the only thing fired, and the spy is attached after boot, so a save
// announced before that is not counted.
TEST_F(SessionWiringTest, AnIPhoneStatusSavesTheSettings)
{
    QSignalSpy saved(&session->events(), &SessionEvents::settingsSaved);
    const auto onStatus = session->stream().onStatus;
    fromThread([&] { onStatus(QStringLiteral("iPhone 镜头 1920x1080")); });
    ASSERT_TRUE(runUntil([&] { return saved.count() == 1; }));
}
