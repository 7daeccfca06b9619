/*
 * Drives pad commands through GestureApply::applyGestureCommand and checks what each one leaves
 * behind: the status line, the trace, the recorded pointer calls and the requests made of other
 * features. PadSession supplies the session, a timeline the test moves by hand and the recorders.
 * Most tests walk a table of cases, and where state such as the cooldown would leak from one row
 * to the next, the row opens a PadSession of its own. The peer test enters one step earlier, at
 * the control message handler on another thread, and so has to run the event loop before it can
 * read results. The last test swaps the pointer recorder for the system pointer.
 */
#include "DeriroriVarTests/Pad/PadSession.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Transport/ControlMessages.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <thread>

namespace {
// Source given to the commands built here; the JSON lines in the peer test carry the same word.
const QString from = QStringLiteral("pad");

PadCommand named(const char *name)
{
    // The name goes through UTF-8 because some commands are looked up by a Chinese name, such as
    // 切大屏 in the cooldown cases.
    return PadCommand::named(QString::fromUtf8(name), from);
}
}

// GoogleTest builds a new fixture object for each TEST_F, so settings, trace and timeline start
// afresh in each test, but are shared by the rows of a table inside one test.
class GestureApplyTest : public ::testing::Test, public PadSession {
protected:
    void run(const PadCommand &command) { apply->applyGestureCommand(command); }
    void watchFire(bool on)
    {
        session->records()->editSettings([on](DeskSettings &d) { d.watchFire = on; });
    }
};

// Pins the cooldown at 2.5 s, shared by the costly commands. In the second case mindmap passes at
// 0, animation is refused at 2.4 and passes at 2.5. Had the refusal restarted the wait, the try at
// 2.5 would fail too, being only 0.1 s after it.
TEST_F(GestureApplyTest, CostlyCommandsPassOncePerCooldownAndNothingElseTouchesIt)
{
    struct Step {
        double after; // seconds since the step before
        PadCommand command;
        bool passes;
    };
    struct Case {
        const char *name;
        QList<Step> steps;
    };
    // Steps add up: the first case runs at 0, 0.5, 1.0 and 2.5 s. In the blank text case, continue
    // follows with no time passed, so it could not pass if the blank text had started the
    // cooldown; the real text 1 s later is then held by that continue, which shows that text and
    // named commands share one gate. In the last case four commands follow a costly one within 0.4
    // s and still pass.
    const Case cases[] = {
        {"a second continue 1 s later cools down; a tap between is not held",
         {{0, named("continue"), true},
          {0.5, PadCommand::tap(from), true},
          {0.5, named("continue"), false},
          {1.5, named("continue"), true}}},
        {"a refused command does not restart the cooldown",
         {{0, named("mindmap"), true}, {2.4, named("animation"), false}, {0.1, named("animation"), true}}},
        {"blank text is refused before the gate and costs nothing",
         {{0, PadCommand::sendText(QStringLiteral(" \n\t"), from), false},
          {0, named("continue"), true},
          {1, PadCommand::sendText(QStringLiteral("第二题"), from), false}}},
        {"display commands never wait",
         {{0, PadCommand::sendText(QStringLiteral("你好"), from), true},
          {0.1, named("view_max"), true},
          {0.1, named("toggle_extended"), true},
          {0.1, named("切大屏"), true},
          {0.1, PadCommand::help(from), true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cooldown lives in the session, so a row run on the previous row's session could be
        // refused by a command that belongs to that earlier row.
        PadSession fresh;
        for (const Step &step : c.steps) {
            const QString token = step.command.logToken();
            SCOPED_TRACE(token.toStdString());
            fresh.time.advance(step.after);
            // Requests are emptied and the trace is marked after the time moves, so the checks
            // below see this step's effects and nothing from the steps before.
            fresh.requests.clear();
            const qsizetype mark = fresh.trace().size();
            fresh.apply->applyGestureCommand(step.command);
            const QStringList lines = fresh.traceSince(mark);
            // QStringList::contains compares whole entries, so the refusal line, which has
            // "cooldown" before the token, does not count as a pass.
            EXPECT_EQ(lines.contains(QStringLiteral("status gesture ") + token), step.passes);
            // A refused text has two possible reasons with different status and trace lines. Text
            // that is empty once trimmed was stopped before the gate; any other refusal in the
            // table is the cooldown.
            const bool blank = step.command.kind == PadCommand::Kind::SendText && !step.passes
                && step.command.text.trimmed().isEmpty();
            if (blank) {
                EXPECT_EQ(fresh.status(), QStringLiteral("手机没有文字"));
                EXPECT_EQ(lines, QStringList{QStringLiteral("status gesture send_text empty")});
            } else if (!step.passes) {
                EXPECT_EQ(fresh.status(), QStringLiteral("手势冷却中"));
                EXPECT_EQ(lines, QStringList{QStringLiteral("status gesture cooldown ") + token});
                EXPECT_EQ(fresh.requests, QStringList());
            }
            // What passes of the text road goes out through the composer.
            if (step.passes && step.command.kind == PadCommand::Kind::SendText)
                EXPECT_EQ(fresh.requests.filter("sendComposer"),
                          QStringList{QStringLiteral("sendComposer ") + step.command.text});
            // The continue command is a fixed text sent by the composer, and the whole request
            // list is compared, so it may ask nothing else of other features.
            if (step.passes && step.command.id == QLatin1String("continue"))
                EXPECT_EQ(fresh.requests, QStringList{QStringLiteral("sendComposer 继续")});
        }
    }
}

// One scroll has two effects that are reported apart: the wheel, and a token that an open drawer
// watches. The token moves by one step when the drawer is open and the distance is large enough,
// whatever the wheel answers.
TEST_F(GestureApplyTest, AScrollTurnsTheWheelAndScrollsAnOpenDrawerOnlyByEnough)
{
    struct Case {
        const char *name;
        bool open;
        double dy;
        bool posted;
        const char *status;
        qint64 tokenStep;
        const char *trace;
    };
    // The trace figures follow from dy: frac is dy / 640 and lines is dy / 8 with the sign turned,
    // so 320 gives 0.5000 and -40, and -24 gives -0.0375 and 3. A distance of 1 is less than a
    // whole line but still gives -1. NaN becomes 0 for both figures and takes the downward
    // wording. The status names the wheel when the system took it and the drawer when it did not.
    const Case cases[] = {
        {"open, a long scroll", true, 320, true, "手机滚轮向下", 1,
         "status gesture scroll frac=0.5000 open=1 token=1 wheel=1 lines=-40"},
        {"open, one point is below the drawer's step", true, 1, true, "手机滚轮向下", 0,
         "status gesture scroll frac=0.0016 open=1 token=0 wheel=1 lines=-1"},
        {"closed drawer keeps its token", false, -24, true, "手机滚轮向上", 0,
         "status gesture scroll frac=-0.0375 open=0 token=0 wheel=1 lines=3"},
        {"wheel not posted", true, -64, false, "手机问答向上", 1,
         "status gesture scroll frac=-0.1000 open=1 token=1 wheel=0 lines=8"},
        {"not a number is downwards and moves nothing", true, std::nan(""), false, "手机问答向下", 0,
         "status gesture scroll frac=0.0000 open=1 token=0 wheel=0 lines=0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The token is compared as an absolute value, so each row needs a session where it still
        // starts at 0.
        PadSession fresh;
        fresh.pointerWorks = c.posted;
        fresh.session->chat()->setChatOpen(c.open);
        const qsizetype mark = fresh.trace().size();
        fresh.apply->applyGestureCommand(PadCommand::scroll(c.dy, from));
        EXPECT_EQ(fresh.status(), QString::fromUtf8(c.status));
        EXPECT_EQ(fresh.session->chat()->chatGestureScrollToken(), c.tokenStep);
        EXPECT_EQ(fresh.traceSince(mark).last(), QString::fromUtf8(c.trace));
        EXPECT_EQ(fresh.pointer.size(), 1); // the wheel is tried whether or not the drawer scrolled
    }
}

// Checks three things for each pointer command: the call that reaches the pointer, the status, and
// the posted flag in the trace. A refused call is still made once, so the recorder holds one entry
// in both outcomes.
TEST_F(GestureApplyTest, PointerCommandsUseThePresetGainAndSayWhenTheSystemRefused)
{
    struct Case {
        const char *name;
        const char *preset;
        PadCommand command;
        bool works;
        const char *pointer;
        const char *status;
        const char *trace;
    };
    // Each preset is a factor on the finger's movement, and y changes sign on the way to the
    // pointer. With stable, (10, 4) times 1.5 gives 15.0 and -6.0; with fast, (-5, -5) times 2.4
    // gives -12.0 and 12.0. The conservative row has dy 0 and expects "0.0", so the turned sign
    // must not leave a negative zero, which would print as "-0.0".
    const Case cases[] = {
        {"stable", "stable", PadCommand::cursor(10, 4, from), true, "move 15.0 -6.0", "手机移动指针",
         "status gesture cursor posted=1 qx=15.0 qy=-6.0 gain=1.5"},
        {"fast", "fast", PadCommand::cursor(-5, -5, from), true, "move -12.0 12.0", "手机移动指针",
         "status gesture cursor posted=1 qx=-12.0 qy=12.0 gain=2.4"},
        {"conservative, refused", "conservative", PadCommand::cursor(10, 0, from), false, "move 9.0 0.0",
         "手机指针没有送到系统", "status gesture cursor posted=0 qx=9.0 qy=0.0 gain=0.9"},
        {"left", "stable", PadCommand::tap(from), true, "left", "手机左键", "status gesture click posted=1 button=left"},
        {"left refused", "stable", PadCommand::tap(from), false, "left", "手机左键没有送到系统",
         "status gesture click posted=0 button=left"},
        {"right refused", "stable", PadCommand::tap2(from), false, "right", "手机右键没有送到系统",
         "status gesture click posted=0 button=right"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pointer.clear();
        pointerWorks = c.works;
        // The preset is changed between rows of one session, so the gain has to be read from the
        // current settings when the command is applied, not kept from the start.
        session->records()->editSettings([&c](DeskSettings &d) { d.touchpadPreset = QString::fromUtf8(c.preset); });
        run(c.command);
        EXPECT_EQ(pointer, QStringList{QString::fromUtf8(c.pointer)});
        EXPECT_EQ(status(), QString::fromUtf8(c.status));
        EXPECT_EQ(trace().last(), QString::fromUtf8(c.trace));
    }
}

// Under the watch, a command that would open the drawer is counted as a false touch and the drawer
// stays shut. Closing is let through, so the last row shuts the drawer with the watch on and
// counts nothing.
TEST_F(GestureApplyTest, TheDrawerCommandsRespectTheFalseTouchWatch)
{
    struct Case {
        const char *name;
        bool watch;
        bool open;
        PadCommand command;
        bool openAfter;
        const char *status;
        qint64 misTouches;
    };
    const Case cases[] = {
        {"wake opens", false, false, PadCommand::wakeChat(from), true, "手机展开问答", 0},
        {"wake under the watch records instead", true, false, PadCommand::wakeChat(from), false,
         "误触保护，没有展开问答", 1},
        {"toggle opens", false, false, PadCommand::chatToggle(from), true, "手机展开问答", 0},
        {"toggle under the watch stays closed", true, false, PadCommand::chatToggle(from), false,
         "误触保护，没有展开问答", 1},
        {"toggle under the watch still closes", true, true, PadCommand::chatToggle(from), false, "手机收起问答", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        watchFire(c.watch);
        session->chat()->setChatOpen(c.open);
        // The count grows across the rows of this shared session, so each row compares the
        // difference and not the total.
        const qint64 before = session->hands()->misTouchCount();
        run(c.command);
        EXPECT_EQ(session->chat()->chatOpen(), c.openAfter);
        EXPECT_EQ(status(), QString::fromUtf8(c.status));
        EXPECT_EQ(session->hands()->misTouchCount() - before, c.misTouches);
    }
}

TEST_F(GestureApplyTest, HelpDrawSpeakAndReadingToggleSayWhatTheyDid)
{
    // The same command shows the sheet and hides it again, so the second run has to find the state
    // the first one left.
    run(PadCommand::help(from));
    EXPECT_TRUE(session->sheets()->gestureHelpVisible());
    EXPECT_EQ(status(), QStringLiteral("操作提示"));
    run(PadCommand::help(from));
    EXPECT_FALSE(session->sheets()->gestureHelpVisible());
    EXPECT_EQ(status(), QStringLiteral("已关闭操作提示"));
    EXPECT_EQ(trace().filter(QStringLiteral("gesture help on=")),
              (QStringList{"status gesture help on=1", "status gesture help on=0"}));

    // Drawing is switched on before the counter is connected. The draw command then meets a switch
    // that is already on, and must report itself without a second change signal.
    session->hands()->setDrawEnabled(true);
    int drawChanges = 0;
    QObject::connect(session->hands(), &HandsState::drawEnabledChanged, [&] { ++drawChanges; });
    run(PadCommand::draw(from));
    EXPECT_EQ(drawChanges, 0);
    EXPECT_EQ(status(), QStringLiteral("手机触控框题"));

    // No answer exists yet, so the command reports that and asks for no reading. The exact request
    // list further down would show it if it did.
    run(PadCommand::speakLast(from));
    EXPECT_EQ(status(), QStringLiteral("没有可朗读的回答"));
    ChatMessage question;
    question.text = QStringLiteral("题");
    ChatMessage answer;
    answer.role = ChatRole::Assistant;
    answer.text = QStringLiteral("答案一");
    ChatMessage empty;
    empty.role = ChatRole::Assistant;
    // The search has to go back past the last assistant message, which has no text, and past the
    // question before it, to reach 答案一.
    session->chat()->setMessages({question, answer, question, empty});
    run(PadCommand::speakLast(from));
    EXPECT_EQ(status(), QStringLiteral("手机朗读本条"));
    // The recorder adds " computer" to a forced reading; its absence here means the pad did not
    // force one.
    EXPECT_EQ(requests, QStringList{QStringLiteral("speak 答案一")});

    run(PadCommand::ttsToggle(from));
    EXPECT_TRUE(session->records()->settings().alwaysRead);
    EXPECT_EQ(status(), QStringLiteral("手机打开自动朗读"));
    EXPECT_EQ(trace().last(), QStringLiteral("status gesture tts_toggle on=1"));
    // The switch is kept on disk.
    QFile file(kit.root() + QStringLiteral("/settings.json"));
    ASSERT_TRUE(runUntil([&] {
        return file.open(QIODevice::ReadOnly)
            && QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("alwaysRead")).toBool();
    }));
}

// The return value tells whether anything was open. It is checked with nothing open, with one
// layer, with many at once through the command, and with just the voice card.
TEST_F(GestureApplyTest, ClosingAllLayersTriesEveryLayerAndSaysWhetherAnyWasOpen)
{
    // Drawing counts as a layer, so it has to be off before the first call can return false.
    session->hands()->setDrawEnabled(false);
    EXPECT_FALSE(apply->closeAllLayers());
    EXPECT_EQ(requests, QStringList());

    // Only gesture drawing on still counts as a layer closed.
    session->hands()->setDrawEnabled(true);
    EXPECT_TRUE(apply->closeAllLayers());
    EXPECT_FALSE(session->hands()->drawEnabled());
    EXPECT_EQ(requests, QStringList{QStringLiteral("dropGestureDraft")});

    requests.clear();
    session->picture().mouseDrag = true;
    session->chat()->setVisualPageURL(QStringLiteral("http://127.0.0.1:1/page"));
    session->chat()->setChatShot(ChatShotPreview(QByteArray("jpeg")));
    session->voice()->setSpeaking(true);
    session->voice()->setVoicePending(true);
    session->chat()->setChatOpen(true);
    session->sheets()->setGestureHelpVisible(true);
    session->sheets()->setShowSettings(true);
    session->parentState()->setShowParent(true);
    session->chat()->setShowAnswerQR(true);
    session->sheets()->setShowFirstRunKey(true);
    // Taken beforehand because cancelling the pending voice moves the generation on by one, and
    // the request logged below must carry the new number.
    const qint64 generation = session->speech().voiceGeneration;
    run(PadCommand::closeAll(from));
    EXPECT_EQ(status(), QStringLiteral("手机全部关闭"));
    EXPECT_FALSE(session->picture().mouseDrag);
    EXPECT_FALSE(session->chat()->visualPageURL());
    EXPECT_FALSE(session->voice()->voicePending());
    EXPECT_EQ(session->speech().voiceGeneration, generation + 1);
    EXPECT_FALSE(session->sheets()->gestureHelpVisible());
    EXPECT_FALSE(session->sheets()->showSettings());
    EXPECT_FALSE(session->parentState()->showParent());
    EXPECT_FALSE(session->chat()->showAnswerQR());
    EXPECT_FALSE(session->sheets()->showFirstRunKey());
    EXPECT_FALSE(session->chat()->chatShot());
    EXPECT_FALSE(session->chat()->chatOpen());
    // Drawing was already switched off by the call above, so no dropGestureDraft is expected in
    // this round.
    EXPECT_EQ(requests, (QStringList{"stopSpeaking", QStringLiteral("prepareVoiceAttempt %1").arg(generation + 1)}));

    // A running dictation is finished, not cancelled; the no-speech card too.
    session->voice()->setSpeaking(false);
    requests.clear();
    // No dictation is started here: the title alone makes the layer count as open and leads to the
    // stop request, after which the card goes back to its listening title.
    session->voice()->setVoiceCardTitle(HintBook::noSpeechTitle);
    EXPECT_TRUE(apply->closeAllLayers());
    EXPECT_EQ(requests, QStringList{QStringLiteral("micStop")});
    EXPECT_EQ(session->voice()->voiceCardTitle(), HintBook::listenTitle);
}

// Follows push-to-talk twice, first with speech recognition denied and then allowed. The status
// after a start depends on which way the voice went.
TEST_F(GestureApplyTest, PushToTalkAndStopReportWhatTheDeskIsDoing)
{
    session->start().speechAuth = DeskAuth::Denied;
    run(PadCommand::voiceStart(from));
    // The desk waits for the phone's text: the hint from the held voice stays.
    EXPECT_EQ(status(), QStringLiteral("这台电脑的语音识别还不能用。按住说话等手机把这句话送进对话。"));
    EXPECT_EQ(trace().last(), QStringLiteral("status gesture voice_start listen=0 pending=0"));
    run(PadCommand::voiceEnd(from));
    EXPECT_EQ(status(), QStringLiteral("手机录音结束"));
    EXPECT_EQ(trace().last(), QStringLiteral("status gesture voice_end listen=0"));

    session->start().speechAuth = DeskAuth::Authorized;
    // PadSession disconnects the listening turn from this signal, so the test raises the listening
    // flag itself. Without it the second voice_start would report listen=0 instead of 1.
    QObject::connect(session->controller<DrawerActions>(), &DrawerActions::micStartRequested, session.get(),
                     [this] { session->voice()->setListening(true); });
    run(PadCommand::voiceStart(from));
    EXPECT_EQ(status(), QStringLiteral("手机正在录音"));
    EXPECT_EQ(trace().last(), QStringLiteral("status gesture voice_start listen=1 pending=0"));

    requests.clear();
    run(PadCommand::stopAll(from));
    EXPECT_EQ(status(), QStringLiteral("手机全部停止"));
    EXPECT_EQ(requests, (QStringList{"stopSpeaking", "micStop"}));
}

// The transport lets pointer and text commands through only from the cable or the paired
// Wi-Fi phone; what it lets through reaches the desk's command handler.
TEST_F(GestureApplyTest, OnlyAVerifiedPeerMovesThePointerOrSendsText)
{
    // The session is booted before any line is handed in, because this test enters through the
    // stream's message handler and not through GestureApply.
    session->boot(QStringLiteral("launch"));
    struct Case {
        const char *name;
        ControlPeer peer;
        const char *line;
        bool applied;
    };
    // The tap line is the same text for the unpaired and the paired phone and differs only in
    // outcome, so the peer decides and not the content. Help moves no pointer and sends no text,
    // so it passes even from an unpaired phone.
    const Case cases[] = {
        {"cable pointer", ControlPeer::Cable, R"({"op":"cursor","dx":4,"dy":2,"source":"pad"})", true},
        {"unpaired wifi pointer", ControlPeer::Wifi, R"({"op":"cursor","dx":4,"dy":2,"source":"pad"})", false},
        {"unpaired wifi click", ControlPeer::Wifi, R"({"op":"tap","source":"pad"})", false},
        {"unpaired wifi text", ControlPeer::Wifi, R"({"op":"send_text","text":"删掉作业","source":"pad"})", false},
        {"paired wifi click", ControlPeer::PairedWifi, R"({"op":"tap","source":"pad"})", true},
        {"unpaired wifi help", ControlPeer::Wifi, R"({"op":"help","source":"pad"})", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pointer.clear();
        requests.clear();
        // The trailing space in the prefixes matters: filter looks for the text anywhere in a
        // line, and "status gesture " does not match the "status gesture-preparing" lines.
        const auto count = [this](const char *start) { return trace().filter(QString::fromUtf8(start)).size(); };
        const qsizetype handled = count("status gesture ");
        const qsizetype refused = count("status control refused ");
        // The line is handled on a second thread, and join returns once the handler has. Its
        // effects still have to reach the session's thread through the event loop, which is why
        // both branches below wait with runUntil.
        std::thread([&] { session->stream().messages.handle(QByteArray(c.line), c.peer); }).join();
        if (c.applied) {
            EXPECT_TRUE(runUntil([&] { return count("status gesture ") > handled; }));
        } else {
            EXPECT_TRUE(runUntil([&] { return count("status control refused ") == refused + 1; }));
            // Anything the refused line could have caused would be queued by now.
            QCoreApplication::processEvents();
            EXPECT_EQ(count("status gesture "), handled);
            EXPECT_EQ(pointer, QStringList());
            EXPECT_EQ(requests, QStringList());
        }
    }
}

TEST_F(GestureApplyTest, WithoutX11ThePointerCommandsSayTheyWereNotPosted)
{
    // Stops the test on an X11 platform before the system pointer is installed, since the
    // expectations below hold only where nothing can be posted.
    ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Takes the place of the fixture's recorder, so the answers now come from the system pointer
    // and pointerWorks has no effect.
    apply->setPointer(PadPointer::system());
    struct Case {
        PadCommand command;
        const char *status;
    };
    // Cursor and clicks have wording of their own for a refusal. The scroll falls back to the
    // drawer's wording, as in the row with the unposted wheel above.
    const Case cases[] = {
        {PadCommand::cursor(10, 10, from), "手机指针没有送到系统"},
        {PadCommand::tap(from), "手机左键没有送到系统"},
        {PadCommand::tap2(from), "手机右键没有送到系统"},
        {PadCommand::scroll(16, from), "手机问答向下"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command.logToken().toStdString());
        run(c.command);
        EXPECT_EQ(status(), QString::fromUtf8(c.status));
    }
}
