/*
 * Drives the talk keys of a booted desk and compares two records: the calls that reached the
 * listening side and the key lines in the trace. The table tests build Qt key events by hand and
 * send them straight to the window, while the X tests type through xdotool and have to wait for
 * each effect to arrive. In both, the hold timer moves only when a test advances the desk's clock,
 * so a quarter second is exact and costs no real time. Finished turns send their text through the
 * event loop, so it has to run before the calls are compared.
 */
#include "DeriroriVarTests/Session/PhoneKit.h"
#include "Drawer/DrawerActions.h"
#include "Guides/SetupGuide.h"
#include "Speech/Listening.h"
#include "Speech/PushToTalk.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"
#include "Support/Xdotool.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// A booted desk behind a shown window, its hold timer on the test's clock, with a stand-in for
// the listening side: a started turn listens (or stays pending while it is being set up), a
// stop ends it and its trigger, and what it heard is the draft below.
struct TalkDesk {
    TalkDesk()
    {
        // Written before the session is opened, so the guide already counts as done when the desk
        // boots.
        kit.writeRecord(SetupGuide::fileName, SetupGuide::donePayload());
        store = kit.open();
        // Puts the hold timer on the test's clock: a hold falls due when a test advances the time,
        // however slowly the test itself runs.
        store->controller<PushToTalk>()->setDelay(time.after);
        auto *drawer = store->controller<DrawerActions>();
        // The draft is there only while the desk listens. The stop handler below ends listening,
        // so the text of a turn has to be picked up before the stop is asked for, or there would
        // be nothing to send.
        drawer->setVoiceDraft([this] { return store->voice()->listening() ? heard : QString(); });
        // The stand-in below is the listening side here.
        QObject::disconnect(drawer, &DrawerActions::micStartRequested, store->controller<Listening>(), nullptr);
        // Each start is noted with its trigger and generation, as in "start:key:1", so a test can
        // tell which turn it belongs to. The flag is read at the time of the start, which lets a
        // test change it after the desk is built.
        QObject::connect(drawer, &DrawerActions::micStartRequested, &window, [this] {
            const auto &speech = store->speech();
            calls.append("start:" + speech.voiceTrigger + ":" + QString::number(speech.voiceGeneration));
            if (listens)
                store->voice()->setListening(true);
            else
                store->voice()->setVoicePending(true);
        });
        // Clearing the trigger is part of ending a turn: a trigger left in place blocks the next
        // press, as the microphone-button case of the table shows.
        QObject::connect(drawer, &DrawerActions::micStopRequested, &window, [this](bool send) {
            calls.append(send ? "stop:send" : "stop");
            store->voice()->setListening(false);
            store->speech().voiceTrigger.clear();
        });
        QObject::connect(drawer, &DrawerActions::preparedVoiceSendRequested, &window,
                         [this](const QString &text) { calls.append("send:" + text); });
        // A turn given up before it listens is seen here as "drop" and not as a stop, since no
        // microphone was running yet.
        QObject::connect(&store->events(), &SessionEvents::prepareVoiceAttemptRequested, &window,
                         [this] { calls.append("drop"); });
        store->boot(QStringLiteral("launch"));
        window.resize(200, 100);
        window.show();
        window.requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The talk keys' lines (the boot's key-store line is not one).
    [[nodiscard]] QStringList keyTrace() const
    {
        // The space after the key's name is part of the match, and the anchor keeps out lines that
        // mention a talk key further on.
        static const QRegularExpression talk(QStringLiteral("^status key (Option|Command) "));
        return traceLines(kit.env).filter(talk);
    }
    // Lets the queued sending of a finished turn run.
    static void settle()
    {
        // A key release only queues the sending, so nothing is sent until the event loop runs.
        // More than one pass is made so that work queued during an earlier pass gets its turn too.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // The order of these members matters, as they are destroyed from the last to the first. The
    // window goes before the store and takes the connections made with it as context along, and
    // the clock outlives the store whose hold timer uses it.
    SessionKit kit;
    Timeline time;
    std::unique_ptr<SessionStore> store;
    QWindow window;
    QStringList calls;
    QString heard = QStringLiteral("三加五等于几");
    bool listens = true;
};

// One key as X reports it: the Qt key, the key symbol and the key code.
struct Key {
    int key;
    quint32 keysym;
    quint32 scanCode;
    QString text = {};
};
// Qt has one key value for both Alt keys, so the key symbol and key code are what mark this one as
// the left. The two Super keys differ in all three values.
const Key leftAlt{Qt::Key_Alt, 0xffe9, 64};
const Key leftSuper{Qt::Key_Super_L, 0xffeb, 133};
const Key rightSuper{Qt::Key_Super_R, 0xffec, 134};
const Key letterQ{Qt::Key_Q, 0x71, 24, QStringLiteral("q")};

// One thing done to the desk. A wait uses only the seconds, the other kinds only the key and
// modifiers, so the defaults fill whatever a kind ignores.
struct Step {
    enum Kind { Down, Up, Repeat, Wait } kind;
    Key key = leftAlt;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    double seconds = 0;
};

Step down(const Key &key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return {Step::Down, key, modifiers};
}
Step up(const Key &key)
{
    return {Step::Up, key};
}
Step repeat(const Key &key)
{
    return {Step::Repeat, key};
}
Step wait(double seconds)
{
    return {Step::Wait, leftAlt, Qt::NoModifier, seconds};
}

// Plays one step to its end. Sending the event delivers it before the call returns, so the next
// step already finds the desk changed, but queued work is still waiting afterwards.
void run(TalkDesk &desk, const Step &step)
{
    if (step.kind == Step::Wait) {
        desk.time.advance(step.seconds);
        return;
    }
    const auto type = step.kind == Step::Up ? QEvent::KeyRelease : QEvent::KeyPress;
    // This constructor is needed because it carries the key code and key symbol, which the short
    // one leaves out. The last argument marks auto-repeat: a repeat is a press with that flag set.
    QKeyEvent event(type, step.key.key, step.modifiers, step.key.scanCode, step.key.keysym, 0, step.key.text,
                    step.kind == Step::Repeat);
    QCoreApplication::sendEvent(&desk.window, &event);
}

const QString optionDown = QStringLiteral("status key Option down");
const QString optionUp = QStringLiteral("status key Option up");
const QString commandHold = QStringLiteral("status key Command hold");
const QString commandRelease = QStringLiteral("status key Command release");
const QString comboCancel = QStringLiteral("status key Command combo cancel");

} // namespace

// Each case plays its steps on a desk of its own, then compares the full list of calls and the
// full key trace, so an extra call fails a case just as a missing one does.
TEST(PushToTalk, TheTalkKeysOpenAndEndOneTurn)
{
    struct Case {
        const char *name;
        QList<Step> steps;
        QStringList calls;
        QStringList trace;
        bool listens = true;
        std::function<void(TalkDesk &)> before = {};
    };
    // The whole life of a turn that ends well: started by a key as generation 1, stopped, then its
    // text sent. The stop is a plain one, as the text goes out in a call of its own.
    const QStringList sent{"start:key:1", "stop", "send:三加五等于几"};
    // The Super cases pin the hold at 0.25 seconds. Released after 0.249 it starts nothing, even
    // when another second passes. With repeats after 0.1 and 0.25 it still starts on time, because
    // the hold counts from the first press. A cancelled hold leaves neither a release line nor an
    // Option up line in the trace, which tells it from a hold that was let go.
    const Case cases[] = {
        {"Alt held and released sends what was heard", {down(leftAlt), up(leftAlt)}, sent, {optionDown, optionUp}},
        {"a held Alt's repeats start one turn", {down(leftAlt), repeat(leftAlt), repeat(leftAlt), up(leftAlt)}, sent,
         {optionDown, optionUp}},
        {"Alt let go while the turn is being set up drops it", {down(leftAlt), up(leftAlt)}, {"start:key:1", "drop"},
         {optionDown, optionUp, "status key Option up pending"}, false},
        {"Alt during a microphone-button turn does nothing", {down(leftAlt), up(leftAlt)}, {}, {}, true,
         [](TalkDesk &d) { d.store->speech().voiceTrigger = "click"; }},
        {"Alt while a turn listens does nothing", {down(leftAlt), up(leftAlt)}, {}, {}, true,
         [](TalkDesk &d) { d.store->voice()->setListening(true); }},
        {"Alt while a turn is pending does nothing", {down(leftAlt), up(leftAlt)}, {}, {}, true,
         [](TalkDesk &d) { d.store->voice()->setVoicePending(true); }},
        {"with Alt bound to another action neither key talks",
         {down(leftAlt), up(leftAlt), down(leftSuper), wait(1), up(leftSuper)}, {}, {}, true,
         [](TalkDesk &d) {
             // Voice moves to F9 so that the left Alt belongs to mute alone. Super has to stay
             // quiet as well, although its own binding was not touched and it is held for a full
             // second.
             d.store->records()->editSettings([](DeskSettings &s) {
                 s.shortcuts.insert("voice", "F9");
                 s.shortcuts.insert("mute", "LeftAlt");
             });
         }},
        {"Super held a quarter second talks and its release sends", {down(leftSuper), wait(0.25), up(leftSuper)}, sent,
         {commandHold, optionDown, commandRelease, optionUp}},
        {"Super let go sooner does nothing", {down(leftSuper), wait(0.249), up(leftSuper), wait(1)}, {}, {}},
        {"a repeated Super press does not restart the hold",
         {down(leftSuper), wait(0.1), repeat(leftSuper), wait(0.15), repeat(leftSuper), up(leftSuper)}, sent,
         {commandHold, optionDown, commandRelease, optionUp}},
        {"a key during the Super hold ends the turn unsent", {down(leftSuper), wait(0.3), down(letterQ), up(leftSuper)},
         {"start:key:1", "stop"}, {commandHold, optionDown, comboCancel}},
        {"a key during a pending Super turn drops it", {down(leftSuper), wait(0.3), down(letterQ), up(leftSuper)},
         {"start:key:1", "drop"}, {commandHold, optionDown, comboCancel}, false},
        {"a key before the quarter second leaves no turn", {down(leftSuper), wait(0.1), down(letterQ), wait(1), up(leftSuper)},
         {}, {}},
        {"Super with Shift starts nothing", {down(leftSuper, Qt::ShiftModifier), wait(1), up(leftSuper)}, {}, {}},
        {"Super with Control or Alt starts nothing",
         {down(leftSuper, Qt::ControlModifier), wait(1), up(leftSuper), down(leftSuper, Qt::AltModifier), wait(1),
          up(leftSuper)},
         {}, {}},
        {"Super on the keypad still holds", {down(leftSuper, Qt::KeypadModifier), wait(0.25), up(leftSuper)}, sent,
         {commandHold, optionDown, commandRelease, optionUp}},
        {"the right Super key is no talk key", {down(rightSuper), wait(1), up(rightSuper)}, {}, {}},
        // Stopping the first turn's microphone retires its generation too, so the second is 3.
        {"a second hold is a second turn",
         {down(leftSuper), wait(0.3), up(leftSuper), down(leftAlt), up(leftAlt)},
         {"start:key:1", "stop", "start:key:3", "stop", "send:三加五等于几", "send:三加五等于几"},
         {commandHold, optionDown, commandRelease, optionUp, optionDown, optionUp}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new desk for each case makes generations start from 1 again and keeps one case's
        // shortcuts and voice state out of the next.
        TalkDesk desk;
        desk.listens = c.listens;
        if (c.before)
            c.before(desk);
        for (const Step &step : c.steps)
            run(desk, step);
        // Both sends of the two-turn case come last in its list because the event loop first runs
        // here, after both turns have been stopped.
        TalkDesk::settle();
        EXPECT_EQ(desk.calls, c.calls);
        EXPECT_EQ(desk.keyTrace(), c.trace);
        // However the hold ended, by release, by another key or by never arming, nothing of it may
        // remain to affect the next press.
        EXPECT_FALSE(desk.store->speech().commandHoldArmed);
        EXPECT_FALSE(desk.store->speech().commandHoldActive);
    }
}

// The first press would fall due at 0.25 and is let go at 0.1, when the second press starts and
// becomes due at 0.35. The waits reach 0.349, past the first timer but short of the second, and
// then 0.35, where the one turn starts.
TEST(PushToTalk, AHoldTimerOfAnEndedHoldDoesNothing)
{
    TalkDesk desk;
    run(desk, down(leftSuper));
    run(desk, wait(0.1));
    run(desk, up(leftSuper));
    run(desk, down(leftSuper));
    // The first press's timer falls due while the second hold is armed: it is an older hold's.
    run(desk, wait(0.249));
    EXPECT_TRUE(desk.calls.isEmpty());
    EXPECT_TRUE(desk.store->speech().commandHoldArmed);
    run(desk, wait(0.001));
    EXPECT_EQ(desk.calls, QStringList{"start:key:1"});
    EXPECT_EQ(desk.store->speech().commandHoldGeneration, 2);
}

namespace {

// Runs one xdotool key command on several keys: "keydown" leaves them held, "keyup" lets them go
// and "key" does both.
void xkeys(const QString &what, const QStringList &keys)
{
    QStringList arguments{what};
    arguments.append(keys);
    xdotool(arguments);
}

// The keys typed on the X server the test runs on, into the desk's focused window.
class PushToTalkOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the X11 platform (run through on-xvfb.sh)";
        ASSERT_FALSE(xdotool({QStringLiteral("version")}).isEmpty()) << "xdotool missing (scripts/setup installs it)";
        desk = std::make_unique<TalkDesk>();
        // Typed keys go to the window that holds the X input focus, so the focus is set on the
        // server first. Qt hears of it later through an event, hence the wait below.
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(desk->window.winId())});
        ASSERT_TRUE(runUntil([&] { return desk->window.isActive(); }));
    }
    // GoogleTest calls this even when SetUp skipped or failed, so the desk may be null here and is
    // not used.
    void TearDown() override
    {
        // Nothing stays held for the next test.
        xkeys(QStringLiteral("keyup"), {"Super_L", "Alt_L", "Shift_L"});
    }
    // Waits until the press of Super has armed the hold, then lets its quarter second pass.
    void holdSuper()
    {
        xkeys(QStringLiteral("keydown"), {"Super_L"});
        // The press arrives through the X server some time after xdotool returns. Advancing the
        // clock before the hold is armed would use up the quarter second before its timer had
        // begun to count.
        ASSERT_TRUE(runUntil([&] { return desk->store->speech().commandHoldArmed; }));
        desk->time.advance(0.25);
    }
    [[nodiscard]] bool traced(const QString &line) const { return desk->keyTrace().contains(line); }

    std::unique_ptr<TalkDesk> desk;
};

} // namespace

TEST_F(PushToTalkOnX, LeftAltTalksWhileHeld)
{
    xkeys(QStringLiteral("keydown"), {"Alt_L"});
    ASSERT_TRUE(runUntil([&] { return desk->calls == QStringList{"start:key:1"}; })) << desk->calls.join(' ').toStdString();
    xkeys(QStringLiteral("keyup"), {"Alt_L"});
    // Waiting for the third call runs the event loop, so the queued send gets through without a
    // call to settle.
    ASSERT_TRUE(runUntil([&] { return desk->calls.size() == 3; }));
    EXPECT_EQ(desk->calls, (QStringList{"start:key:1", "stop", "send:三加五等于几"}));
    EXPECT_EQ(desk->keyTrace(), (QStringList{optionDown, optionUp}));
}

TEST_F(PushToTalkOnX, LeftSuperTalksAfterAQuarterSecondEvenWithCapsLockOn)
{
    // Caps Lock adds a modifier to the key events that follow, and the hold must not take it for a
    // chord as it does Shift. It is a toggle, so a second press at the end is what turns it off
    // again.
    xkeys(QStringLiteral("key"), {"Caps_Lock"});
    holdSuper();
    EXPECT_EQ(desk->calls, QStringList{"start:key:1"});
    xkeys(QStringLiteral("keyup"), {"Super_L"});
    ASSERT_TRUE(runUntil([&] { return desk->calls.size() == 3; }));
    EXPECT_EQ(desk->calls, (QStringList{"start:key:1", "stop", "send:三加五等于几"}));
    EXPECT_EQ(desk->keyTrace(), (QStringList{commandHold, optionDown, commandRelease, optionUp}));
    xkeys(QStringLiteral("key"), {"Caps_Lock"});
}

TEST_F(PushToTalkOnX, AChordWithSuperEndsTheTurnUnsent)
{
    holdSuper();
    xkeys(QStringLiteral("key"), {"q"});
    ASSERT_TRUE(runUntil([&] { return traced(comboCancel); }));
    xkeys(QStringLiteral("keyup"), {"Super_L"});
    ASSERT_TRUE(runUntil([&] { return !desk->store->speech().commandHoldArmed; }));
    // A wrongly queued send would show up only once the loop runs, so it gets that chance before
    // the list is compared.
    TalkDesk::settle();
    EXPECT_EQ(desk->calls, (QStringList{"start:key:1", "stop"}));
    EXPECT_EQ(desk->keyTrace(), (QStringList{commandHold, optionDown, comboCancel}));
}

TEST_F(PushToTalkOnX, SuperWithShiftHeldStartsNothing)
{
    xkeys(QStringLiteral("keydown"), {"Shift_L"});
    xkeys(QStringLiteral("keydown"), {"Super_L"});
    // The press came in and armed nothing: its cancel moved the hold's generation on.
    ASSERT_TRUE(runUntil([&] { return desk->store->speech().commandHoldGeneration == 1; }));
    // Four times the hold's length, so a hold armed by mistake would have started its turn by now.
    desk->time.advance(1);
    xkeys(QStringLiteral("keyup"), {"Super_L", "Shift_L"});
    TalkDesk::settle();
    EXPECT_TRUE(desk->calls.isEmpty());
    EXPECT_TRUE(desk->keyTrace().isEmpty());
}
