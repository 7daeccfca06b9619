/*
 * Drives the conversation actions (explain, next step, stop, retry, new conversation, grading,
 * copying) through an ActionsRig whose provider answers from scripted routes. A typical test
 * scripts the answer first, sets the transcript or composer, triggers an action, then pumps events
 * until the reply is complete. It then compares what was sent with what the bubbles, status line
 * and trace say. Checks placed right after an action, before any wait, require that effect to
 * happen inside the call itself. Where nothing may be sent, the request count must stay at zero.
 */
#include "ActionsRig.h"

#include "Ask/FollowUpAsks.h"
#include "Capture/GradeNotices.h"
#include "Chat/ChatPlain.h"
#include "Chat/VisualPrompt.h"
#include "Lessons/AnimationCourse.h"
#include "Records/ChatRole.h"
#include "Session/DeskServices.h"
#include "Speech/DialogSkillsControl.h"
#include "Support/Printers.h"
#include "Support/Text.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QMetaMethod>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

// Bubbles as the model's road leaves them (not the desk's own notices).
ChatMessage bubble(ChatRole role, const QString &text)
{
    // revealCount is set to the full length of the text, so a bubble built here counts as
    // completely shown and not as one still being revealed.
    ChatMessage m;
    m.role = role;
    m.text = text;
    m.revealCount = AnswerReveal::characters(text);
    return m;
}

ChatMessage reply(const QString &text)
{
    return bubble(ChatRole::Assistant, text);
}

// Marks the bubble with failureLine. The text passed in can be free wording with a model name and
// a status, so the flag is what tells it from a real answer.
ChatMessage failed(const QString &line)
{
    ChatMessage m = reply(line);
    m.failureLine = true;
    return m;
}

ChatMessage question(const QString &text)
{
    return bubble(ChatRole::User, text);
}

// One asked answer has come back whole.
bool answered(const ActionsRig &rig, qsizetype requests)
{
    // The request count must match exactly, so an unexpected extra request makes the wait fail. It
    // counts from the start of the rig, which is why a second ask waits for 2. The isEmpty test
    // has to come before last(), which needs a non-empty list.
    return rig.chatRequests() == requests && !rig.chat.solving() && !rig.chat.messages().isEmpty()
        && !rig.chat.messages().last().streaming;
}

// Scripts the whole text as one piece followed by the end marker. It must be called before the
// action that asks; calling it again changes the answer for later requests.
void answerWith(ActionsRig &rig, const QString &text)
{
    rig.provider.route("POST", chatPath, HttpResponse::sse({sse(text), sseDone}));
}
}

// Checks the choice of reply directly on message lists, with no rig or provider. The lessons and
// drawings tested next depend on this choice.
TEST(ConversationActions, TheReplyToExplainSkipsPlaceholdersStopsAndFailures)
{
    // The trailing newline matters. Rows that return an intact answer expect it back unchanged,
    // while rows that strip a stop or cut-off line expect the same sentence without it.
    const QString real = QStringLiteral("先把 5 移到右边。\n");
    struct Case {
        const char *name;
        QList<ChatMessage> messages;
        QString expected;
    };
    const Case cases[] = {
        {"empty transcript", {}, QString()},
        {"only questions", {question(QStringLiteral("怎么做？"))}, QString()},
        {"the newest real answer, untrimmed", {reply(QStringLiteral("旧的")), reply(real)}, real},
        {"a stop line is passed over", {reply(real), reply(ChatPlain::stoppedLine)}, real},
        {"failure and ready lines are passed over",
         {reply(real), reply(ChatPlain::diagramFailed), reply(ChatPlain::animateReady), reply(ChatPlain::animateFailed),
          reply(ChatPlain::animatePageFailed), reply(QStringLiteral(" 动画生成中… ")), reply(ChatPlain::writing),
          reply(QStringLiteral("\n"))},
         real},
        {"parent bubbles do not count", {reply(real), ChatMessage::notice(ChatRole::Parent, QStringLiteral("家长"))}, real},
        {"the desk's own tips are passed over",
         {reply(real), ChatMessage::notice(ChatRole::Assistant, QStringLiteral("💡 Tips：要脑图请按 M"))}, real},
        {"a failure line is passed over", {reply(real), failed(QStringLiteral("「模型甲」现在不能用：HTTP 418。"))}, real},
        {"a stopped answer is its words", {reply(real + QStringLiteral("\n\n") + ChatPlain::stoppedLine)}, QStringLiteral("先把 5 移到右边。")},
        {"a cut-off answer is its words", {reply(real + QStringLiteral("\n\n") + ChatPlain::cutOffLine)}, QStringLiteral("先把 5 移到右边。")},
        {"an answer cut at the limit is its words", {reply(real + QStringLiteral("\n\n") + ChatPlain::lengthCutLine)}, QStringLiteral("先把 5 移到右边。")},
    };
    for (const Case &c : cases) {
        // Adds the row name to failure messages, since all rows share the same expectation line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatActions::lastExplainedReply(c.messages), c.expected);
    }
}

// Runs each ending through a real exchange, then asks for a lesson or drawing and compares the
// prompt sent with one built from the answer's words alone. A failed ASSERT leaves the whole test,
// so the remaining rows do not run.
TEST(ConversationActions, ALessonOrDrawingExplainsTheLastRealAnswer)
{
    const QString real = QStringLiteral("先把 5 移到等号右边，再两边同时除以 3。").repeated(8);
    // How the answer to be explained ended.
    enum class Ending {
        Tips,    // whole, the usage tip after it
        Failure, // whole, then a second question whose answer fails
        CutOff,  // the stream broke off after the text
        AtLimit, // the provider stopped at its token limit
        Stopped, // the pupil pressed Stop while it streamed
    };
    struct Case {
        const char *name;
        const char *kind;
        Ending ending;
        QString notice; // the desk's line under the bubble, never sent to be drawn
    };
    // An empty notice means the bubble ends with the answer itself, and the check for an appended
    // line is skipped for that row.
    const Case cases[] = {
        {"drawing after the tips", "diagram", Ending::Tips, {}},
        {"lesson after the tips", "animate", Ending::Tips, {}},
        {"drawing after a failure", "diagram", Ending::Failure, {}},
        {"lesson after a failure", "animate", Ending::Failure, {}},
        {"drawing of an answer cut off", "diagram", Ending::CutOff, ChatPlain::cutOffLine},
        {"lesson of an answer cut off", "animate", Ending::CutOff, ChatPlain::cutOffLine},
        {"drawing of an answer cut at the limit", "diagram", Ending::AtLimit, ChatPlain::lengthCutLine},
        {"drawing of a stopped answer", "diagram", Ending::Stopped, ChatPlain::stoppedLine},
        {"lesson of a stopped answer", "animate", Ending::Stopped, ChatPlain::stoppedLine},
    };
    // The line breaks stand in an ordinary literal because a raw string would send the backslashes
    // as they are. The blank line they make is what ends a server-sent event.
    const QByteArray errorEvent = R"(data: {"error":{"message":"upstream overloaded"}})" "\n\n";
    // The delta is empty, so this event adds no text and only reports why the answer ended.
    const QByteArray limitEnd = R"(data: {"choices":[{"delta":{},"finish_reason":"length"}]})" "\n\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ActionsRig rig;
        auto &skills = *rig.store->controller<DialogSkillsControl>();
        // The tip state is read, changed and written back whole, so its other fields keep their
        // values. Tips are on only for the rows that need one after the answer; elsewhere an extra
        // bubble would blur which message came last.
        DialogSkills::TipState tips = skills.tips();
        tips.enabled = c.ending == Ending::Tips;
        skills.setTips(tips);
        // Shared with the provider's send condition below. Being atomic, it can be read and
        // written from different threads.
        std::atomic<bool> stopped{false};
        switch (c.ending) {
        case Ending::CutOff:
            rig.provider.route("POST", chatPath, HttpResponse::sse({sse(real), errorEvent, sseDone}));
            break;
        case Ending::AtLimit:
            rig.provider.route("POST", chatPath, HttpResponse::sse({sse(real), limitEnd, sseDone}));
            break;
        case Ending::Stopped: {
            // The second piece waits until the flag is set, so the stop lands between the two
            // pieces without depending on timing. The expected text is therefore the first piece
            // alone.
            HttpResponse held = HttpResponse::sse({sse(real), sse(QStringLiteral("再")), sseDone});
            held.chunks[1].sendWhen = [&stopped] { return stopped.load(); };
            rig.provider.route("POST", chatPath, held);
            break;
        }
        default:
            answerWith(rig, real);
        }
        rig.chat.setInput(QStringLiteral("3x+5=20 怎么解？"));
        // Raises the composer's signal instead of calling a method, so the ask goes through the
        // connected handler.
        Q_EMIT rig.actions.composerSendRequested(true);
        if (c.ending == Ending::Stopped) {
            // Waits for the first words to arrive. A stop before that would leave no partial
            // answer to explain.
            ASSERT_TRUE(runUntil([&] { return rig.chat.messages().size() == 2 && !rig.answer().text.isEmpty(); }));
            rig.actions.stopSolving();
            // Released only after the stop. The other order could let the second piece into the
            // bubble and change the text to be explained.
            stopped = true;
        }
        ASSERT_TRUE(runUntil([&] { return answered(rig, 1); }));
        rig.settle();
        // Makes sure the tip really is the last bubble; otherwise this row would not show that
        // explain skips it.
        if (c.ending == Ending::Tips)
            ASSERT_TRUE(rig.chat.messages().last().text.startsWith(QStringLiteral("💡 Tips："))) << rig.answer().text.toStdString();
        // Proves that the notice was in the bubble before the explain. Without this, the later
        // check that it was not sent could pass because it never existed.
        if (!c.notice.isEmpty())
            ASSERT_EQ(rig.answer().text, real + QStringLiteral("\n\n") + c.notice);
        // Puts a failed exchange after the good answer, so the newest assistant bubble is an error
        // line and the real answer lies one exchange further back. The wait for 2 also means the
        // failed question was sent once.
        if (c.ending == Ending::Failure) {
            rig.provider.route("POST", chatPath, HttpResponse::json(500, "{}"));
            rig.chat.setInput(QStringLiteral("为什么要除以 3？"));
            Q_EMIT rig.actions.composerSendRequested(true);
            ASSERT_TRUE(runUntil([&] { return answered(rig, 2); }));
            rig.settle();
            ASSERT_TRUE(ChatPlain::retryable(rig.answer().text)) << rig.answer().text.toStdString();
        }
        rig.chat.setInput(QString()); // a failed or cut question came back to the composer
        // Holds the number of requests so far, which is also the index of the next one: 1 for most
        // rows, 2 after the failed second question.
        const qsizetype before = rig.chatRequests();
        // The reply only has to be something; this test checks what was asked, not what is drawn.
        answerWith(rig, QStringLiteral("<svg></svg>"));
        rig.actions.explain(QString::fromLatin1(c.kind));
        // A lesson that did not come is asked once more, maybe before the first check here runs.
        ASSERT_TRUE(runUntil([&] { return rig.chatRequests() > before; }));
        // Taken by index and not as the last request, because a repeated lesson request may
        // already have followed it.
        const HttpRequest asked = rig.chats().at(before);
        // The kind is a plain char pointer, so it is wrapped before comparing; a bare comparison
        // would compare addresses. Both prompts get an empty string for typed words, which holds
        // because the composer was cleared.
        const QString expected = QLatin1String(c.kind) == QLatin1String("animate")
            ? AnimationCourse::userPrompt(real, QString(), QStringLiteral("auto"))
            : VisualPrompt::diagram(real, QString());
        const QString sent = userTextOf(asked);
        EXPECT_EQ(sent, expected);
        // Searches the whole request body, so a notice carried along in earlier messages would be
        // caught as well as one in the prompt.
        for (const QString &notice : {ChatPlain::cutOffLine, ChatPlain::lengthCutLine, ChatPlain::stoppedLine})
            EXPECT_FALSE(QString::fromUtf8(asked.body).contains(notice)) << notice.toStdString();
    }
}

// With no transcript the explained text is empty and the typed words, trimmed of their outer
// spaces, carry the request. The pupil's bubble shows a fixed label in place of those words.
TEST(ConversationActions, ADrawingOfTypedWordsAsksEvenWithoutAReply)
{
    ActionsRig rig;
    answerWith(rig, QStringLiteral("<svg></svg>"));
    rig.chat.setInput(QStringLiteral("  画一下勾股定理  "));
    rig.actions.explain(QStringLiteral("diagram"));
    ASSERT_TRUE(runUntil([&] { return answered(rig, 1); }));
    EXPECT_EQ(rig.chat.messages().first().text, QStringLiteral("图示讲解"));
    EXPECT_EQ(userTextOf(rig.lastChat()), VisualPrompt::diagram(QString(), QStringLiteral("画一下勾股定理")));
    EXPECT_TRUE(rig.chat.input().isEmpty());
}

TEST(ConversationActions, ALessonOrDrawingWithNothingToExplainSaysSo)
{
    struct Case {
        const char *kind;
        QString line;
    };
    const Case cases[] = {{"animate", ChatActions::animateNeedsReply}, {"diagram", ChatActions::diagramNeedsReply}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        ActionsRig rig;
        // The transcript does hold an assistant bubble, but it is only a stop line, so it must
        // count as nothing to explain.
        rig.chat.setMessages({question(QStringLiteral("怎么做？")), reply(ChatPlain::stoppedLine)});
        rig.actions.explain(QString::fromLatin1(c.kind));
        EXPECT_EQ(rig.chat.statusLine(), c.line);
        // The condition is never true, so this is a plain wait that keeps events running. Without
        // it, a request started a moment later would escape the count below.
        runUntil([] { return false; }, 50);
        EXPECT_EQ(rig.chatRequests(), 0);
        // Still the two bubbles set above: a refusal adds neither a question nor a placeholder.
        EXPECT_EQ(rig.chat.messages().size(), 2);
    }
}

// Unlike a drawing, the bubble and the request carry the same text here: the trimmed composer
// words, or the default question when the composer is empty.
TEST(ConversationActions, ASocraticWalkTakesTheComposerWords)
{
    struct Case {
        const char *name;
        QString typed;
        QString shown;
    };
    const Case cases[] = {
        {"empty composer", QString(), FollowUpAsks::socraticDefault},
        {"typed words", QStringLiteral(" 为什么要移项？ "), QStringLiteral("为什么要移项？")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ActionsRig rig;
        answerWith(rig, QString(150, u'问'));
        rig.chat.setInput(c.typed);
        rig.actions.explain(QStringLiteral("socratic"));
        // Checked before any wait, so the words must leave the composer during the call and cannot
        // be sent a second time.
        EXPECT_TRUE(rig.chat.input().isEmpty());
        ASSERT_TRUE(runUntil([&] { return answered(rig, 1); }));
        EXPECT_EQ(rig.chat.messages().first().text, c.shown);
        EXPECT_EQ(userTextOf(rig.lastChat()), c.shown);
    }
}

// The composer and the transcript both hold material, so the solving flag is what stands in the
// way of these actions. The typed words must survive each refusal.
TEST(ConversationActions, NothingIsAskedWhileAnAnswerRuns)
{
    ActionsRig rig;
    rig.chat.setSolving(true);
    rig.chat.setInput(QStringLiteral("补充"));
    rig.chat.setMessages({question(QStringLiteral("题")), reply(QStringLiteral("讲解"))});
    rig.actions.explain(QStringLiteral("diagram"));
    rig.actions.explain(QStringLiteral("socratic"));
    rig.actions.continueStep();
    rig.actions.retryLast();
    runUntil([] { return false; }, 50);
    EXPECT_EQ(rig.chatRequests(), 0);
    EXPECT_EQ(rig.chat.input(), QStringLiteral("补充"));
    rig.chat.setSolving(false);
}

// Two answers are present and the older one is chosen, so quoting the newest by habit would fail
// the test.
TEST(ConversationActions, TheNextStepFollowsItsAnchor)
{
    ActionsRig rig;
    answerWith(rig, QString(150, u'步'));
    const ChatMessage first = reply(QStringLiteral("第一种解法：移项。"));
    const ChatMessage second = reply(QStringLiteral("第二种解法：代入。"));
    rig.chat.setMessages({question(QStringLiteral("3x+5=20")), first, second});
    rig.chat.setInput(QStringLiteral("我算到 3x=15 了"));
    rig.actions.continueStep(first.id);
    EXPECT_EQ(rig.chat.followID(), first.id);
    ASSERT_TRUE(runUntil([&] { return answered(rig, 1); }));
    const QString sent = userTextOf(rig.lastChat());
    EXPECT_TRUE(sent.contains(QStringLiteral("第一种解法"))) << sent.toStdString();
    // The typed progress goes to the model inside the continue request, while the bubble shows a
    // fixed short line.
    EXPECT_TRUE(sent.contains(ChatPlain::continueRequest(QStringLiteral("我算到 3x=15 了"))));
    // Indexes 0 to 2 are the question and the two answers set above, so the new pupil bubble is at
    // 3.
    EXPECT_EQ(rig.chat.messages()[3].text, ChatPlain::continueVisible);
    // The anchor keeps being followed.
    EXPECT_EQ(rig.chat.followID(), first.id);
}

TEST(ConversationActions, TheNextStepWithNothingBeforeAsksPlainly)
{
    ActionsRig rig;
    answerWith(rig, QString(150, u'步'));
    rig.actions.continueStep();
    ASSERT_TRUE(runUntil([&] { return answered(rig, 1); }));
    // Compared for equality and not with contains, so a quotation added without an anchor would
    // fail.
    EXPECT_EQ(userTextOf(rig.lastChat()), ChatPlain::continueRequest(QString()));
    EXPECT_FALSE(rig.chat.followID().has_value());
}

// Checks a stop in the middle of an answer. The expectations after stopSolving run with no wait,
// so the bubble, status, trace and history must all be settled when the call returns.
TEST(ConversationActions, AStopKeepsWhatStreamedAndMarksIt)
{
    ActionsRig rig;
    // The first piece at once, the rest a while later (within the rig's stall limit).
    HttpResponse slow = HttpResponse::sse({sse(QStringLiteral("第一段")), sse(QStringLiteral("第一段第二段")), sseDone});
    slow.chunks[1].delayMs = 450;
    rig.provider.route("POST", chatPath, slow);
    rig.chat.setInput(QStringLiteral("3x+5=20 怎么解？"));
    Q_EMIT rig.actions.composerSendRequested(true);
    ASSERT_TRUE(runUntil([&] { return rig.chat.messages().size() == 2 && !rig.answer().text.isEmpty(); }));
    rig.actions.stopSolving();

    // Kept as a copy, so the comparison at the end is against the bubble as it was at the moment
    // of the stop.
    const ChatMessage stopped = rig.answer();
    EXPECT_FALSE(stopped.streaming);
    EXPECT_EQ(stopped.text, QStringLiteral("第一段\n\n") + ChatPlain::stoppedLine);
    // The count covers the stop line too. For three characters of answer it must also include the
    // line breaks and the marker, so the notice is visible at once.
    EXPECT_EQ(stopped.revealCount, AnswerReveal::characters(stopped.text));
    EXPECT_FALSE(rig.chat.solving());
    EXPECT_EQ(rig.chat.statusLine(), ChatActions::stoppedStatus);
    EXPECT_TRUE(rig.trace().contains(QStringLiteral("status chat cancel")));
    // A stopped conversation is still filed, with the part that arrived.
    EXPECT_EQ(rig.store->records()->history().size(), 1);

    // The rest of the stream changes nothing.
    rig.settle();
    EXPECT_EQ(rig.answer(), stopped);
}

TEST(ConversationActions, StopANewConversationAndQuittingCloseTheRunningRequest)
{
    struct Case {
        const char *name;
        // Takes the rig as a parameter because each row builds its own inside the loop, after this
        // table exists.
        std::function<void(ActionsRig &)> act;
    };
    const Case cases[] = {
        {"stop", [](ActionsRig &rig) { rig.actions.stopSolving(); }},
        {"new conversation", [](ActionsRig &rig) { rig.actions.newConversation(); }},
        {"quitting", [](ActionsRig &) {
             // aboutToQuit is a private signal and cannot be emitted from outside its class, so it
             // is invoked through the meta-object. This runs the connected handlers without ending
             // the application, and later tests can go on.
             QMetaMethod::fromSignal(&QCoreApplication::aboutToQuit).invoke(QCoreApplication::instance());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the pupil may end this answer: no watchdog fires, and the stream runs for seconds.
        ModelClient::Limits patient = AskRig::quickLimits();
        patient.firstToken = std::chrono::seconds(30);
        patient.stall = std::chrono::seconds(30);
        ActionsRig rig(patient);
        QList<QByteArray> pieces{sse(QStringLiteral("第一段"))};
        for (int i = 0; i < 6; ++i)
            pieces.append(sse(QStringLiteral("又一段")));
        pieces.append(sseDone);
        // The first piece comes at once and seven more follow, each with a delay of 500 ms, so the
        // stream would end after about 3.5 seconds. A close seen within the 1000 ms allowed below
        // therefore cannot be the natural end.
        HttpResponse slow = HttpResponse::sse(pieces, 500);
        slow.chunks[0].delayMs = 0;
        rig.provider.route("POST", chatPath, slow);
        rig.chat.setInput(QStringLiteral("3x+5=20 怎么解？"));
        Q_EMIT rig.actions.composerSendRequested(true);
        ASSERT_TRUE(runUntil([&] { return rig.chat.messages().size() == 2 && !rig.answer().text.isEmpty(); }));
        c.act(rig);

        // The connection is closed at once, not when the stream would have ended.
        EXPECT_TRUE(rig.provider.waitForClientCloses(1, 1000));
        // Nothing more is read: what the bubbles say stays (the reveal may still show more of it).
        const auto texts = [&] {
            QStringList out;
            for (const ChatMessage &m : rig.chat.messages())
                out.append(m.text);
            return out;
        };
        // After a new conversation this list may be empty; the later comparison then requires that
        // no late piece brings a bubble back.
        const QStringList after = texts();
        rig.settle();
        runUntil([] { return false; }, 200);
        EXPECT_EQ(texts(), after);
        EXPECT_FALSE(rig.chat.solving());
    }
}

// A placeholder is not part of an answer, so the stop line replaces it whole instead of being
// added below it. The same stop also clears the grading notice and the queued solve.
TEST(ConversationActions, AStopOfADrawingLeavesTheStopLine)
{
    ActionsRig rig;
    ChatMessage drawing = reply(AskPipeline::diagramPlaceholder);
    drawing.streaming = true;
    rig.chat.setMessages({question(QStringLiteral("图示讲解")), drawing});
    rig.chat.setGradeNotice(GradeNotices::grading);
    rig.chat.setSolveQueued(true);
    // Saved before the stop so the change can be seen: work that still holds this token no longer
    // matches the current one.
    const QUuid solveToken = rig.store->asks().imageSolveToken;
    rig.actions.stopSolving();
    EXPECT_EQ(rig.answer().text, ChatPlain::stoppedLine);
    EXPECT_TRUE(rig.chat.gradeNotice().isEmpty());
    EXPECT_FALSE(rig.chat.solveQueued());
    EXPECT_NE(rig.store->asks().imageSolveToken, solveToken);
}

TEST(ConversationActions, AStopWithNothingRunningChangesNothing)
{
    ActionsRig rig;
    rig.chat.setMessages({question(QStringLiteral("题")), reply(QStringLiteral("答"))});
    const QList<ChatMessage> before = rig.chat.messages();
    rig.actions.stopSolving();
    EXPECT_EQ(rig.chat.messages(), before);
    // The literal is the status the rig starts with. A stop with nothing to end must not put its
    // own message there, write a trace or file the transcript.
    EXPECT_EQ(rig.chat.statusLine(), QStringLiteral("空闲"));
    EXPECT_TRUE(rig.trace().isEmpty());
    EXPECT_TRUE(rig.store->records()->history().isEmpty());
}

TEST(ConversationActions, ANewConversationFilesTheOldOne)
{
    ActionsRig rig;
    answerWith(rig, QString(150, u'答'));
    rig.chat.setInput(QStringLiteral("3x+5=20 怎么解？"));
    Q_EMIT rig.actions.composerSendRequested(true);
    ASSERT_TRUE(runUntil([&] { return answered(rig, 1); }));
    rig.settle();
    // From here each piece of state that a new conversation must reset is given a value first, so
    // the checks below cannot pass on defaults.
    rig.chat.setFollowID(rig.answer().id);
    rig.chat.setInput(QStringLiteral("没发的话"));
    rig.chat.setChatOpen(false);
    rig.shots.openVisualPage(QStringLiteral("http://127.0.0.1:1/page"));
    // Closed again after the page was opened. Whatever that call does to the chat, the open state
    // checked below then comes from newConversation.
    rig.chat.setChatOpen(false);

    rig.actions.newConversation();
    EXPECT_TRUE(rig.chat.messages().isEmpty());
    EXPECT_FALSE(rig.chat.followID().has_value());
    EXPECT_FALSE(rig.store->asks().liveHistoryID.has_value());
    EXPECT_TRUE(rig.chat.input().isEmpty());
    EXPECT_FALSE(rig.chat.visualPageURL().has_value());
    EXPECT_TRUE(rig.chat.chatOpen());
    EXPECT_EQ(rig.chat.statusLine(), ChatActions::newConversationLine);
    // Finishing the answer and starting anew leave one entry between them, not two copies of the
    // same conversation.
    ASSERT_EQ(rig.store->records()->history().size(), 1);
    EXPECT_TRUE(rig.store->records()->history().first().body.contains(QStringLiteral("3x+5=20")));
    EXPECT_TRUE(rig.trace().contains(QStringLiteral("status chat new messages=0 history=1")));

    // The next conversation files as a new entry.
    answerWith(rig, QString(150, u'又'));
    rig.chat.setInput(QStringLiteral("下一题"));
    Q_EMIT rig.actions.composerSendRequested(true);
    // The request count runs on across conversations, so the first answer of the new one is number
    // 2.
    ASSERT_TRUE(runUntil([&] { return answered(rig, 2); }));
    rig.settle();
    EXPECT_EQ(rig.store->records()->history().size(), 2);
}

// The last question has a failed reply and an earlier one was answered, so the test shows which is
// chosen. The trace counts the characters of that question: 3 for the three-character text here.
TEST(ConversationActions, ARetrySendsTheLastQuestionAndGivesTypedWordsBack)
{
    ActionsRig rig;
    answerWith(rig, QString(150, u'答'));
    rig.chat.setMessages({question(QStringLiteral("第一题")), reply(QStringLiteral("答一")),
                          question(QStringLiteral("第二题")), reply(ChatPlain::networkFailedLine)});
    rig.chat.setInput(QStringLiteral("正在打的字"));
    rig.actions.retryLast();
    // Read straight after the call. The retry goes by way of the composer, so the words being
    // typed must be put back before it returns.
    EXPECT_EQ(rig.chat.input(), QStringLiteral("正在打的字"));
    ASSERT_TRUE(runUntil([&] { return answered(rig, 1); }));
    EXPECT_EQ(userTextOf(rig.lastChat()), QStringLiteral("第二题"));
    EXPECT_TRUE(rig.trace().contains(QStringLiteral("status retry user chars=3")));
}

// A question asked as its picture alone goes again as it went: the picture with the desk's
// request, and the pupil's bubble shows the picture alone again.
TEST(ConversationActions, ARetryOfAPictureQuestionSendsThePictureAgain)
{
    ActionsRig rig;
    answerWith(rig, QString(150, u'答'));
    ChatMessage asked = question(QString());
    // The length is given by hand: two escaped bytes plus eight letters make the 10 bytes that the
    // trace reports. A hex escape runs on through any hex digit, so the word after it must not
    // begin with 0-9 or a-f.
    asked.image = QByteArray("\xff\xd8question", 10);
    rig.chat.setMessages({question(QStringLiteral("第一题")), reply(QStringLiteral("答一")), asked,
                          reply(ChatPlain::networkFailedLine)});
    rig.actions.retryLast();
    ASSERT_TRUE(runUntil([&] { return answered(rig, 1); }));
    EXPECT_EQ(userTextOf(rig.lastChat()), VisualPrompt::solveUser);
    EXPECT_TRUE(carriesPicture(rig.lastChat()));
    EXPECT_TRUE(rig.trace().contains(QStringLiteral("status retry picture bytes=10")));
    const QList<ChatMessage> messages = rig.chat.messages();
    // Guards the index below, which would be out of range with fewer than two messages.
    ASSERT_GE(messages.size(), 2);
    // The answer is last, so the repeated question stands just before it. The reference points
    // into the local list, which must outlive it.
    const ChatMessage &again = messages.at(messages.size() - 2);
    EXPECT_EQ(again.role, ChatRole::User);
    EXPECT_EQ(again.text, QString());
    EXPECT_EQ(again.image, asked.image);
}

// Shows what the composer holds when the send is refused. Typed words win; with none, the question
// put there for the retry stays, so nothing is lost.
TEST(ConversationActions, ARefusedRetryKeepsTypedWords)
{
    struct Case {
        const char *name;
        QString typed;
        QString after;
    };
    const Case cases[] = {
        {"typed words come back", QStringLiteral("正在打的字"), QStringLiteral("正在打的字")},
        {"an empty composer keeps the question", QString(), QStringLiteral("第二题")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ActionsRig rig;
        // While false touches are watched the composer's send takes nothing.
        rig.store->records()->editSettings([](DeskSettings &s) { s.watchFire = true; });
        rig.chat.setMessages({question(QStringLiteral("第二题")), reply(ChatPlain::networkFailedLine)});
        rig.chat.setInput(c.typed);
        rig.actions.retryLast();
        EXPECT_EQ(rig.chat.input(), c.after);
    }
}

// A question of spaces and line breaks with no picture counts as no question. The trace is
// compared as a whole list, so the skip must be its only entry.
TEST(ConversationActions, ARetryWithoutAQuestionSaysSo)
{
    ActionsRig rig;
    rig.chat.setMessages({question(QStringLiteral(" \n ")), reply(QStringLiteral("答"))});
    rig.actions.retryLast();
    EXPECT_EQ(rig.chat.statusLine(), ChatActions::nothingToRetry);
    EXPECT_EQ(rig.trace(), QStringList{QStringLiteral("status retry skip empty")});
    EXPECT_EQ(rig.chatRequests(), 0);
}

TEST(ConversationActions, FollowingAGradedQuestionAsksAboutIt)
{
    ActionsRig rig;
    answerWith(rig, QString(150, u'答'));
    ChatMessage graded = reply(QStringLiteral("第1张批改"));
    graded.gradeSheet = true;
    // The first two values come back in the trace below as n and verdict.
    const ChatPlain::GradeItem item{QStringLiteral("2"), QStringLiteral("wrong"), QStringLiteral("符号错了")};
    graded.gradeItems = {item};
    rig.chat.setMessages({question(QStringLiteral("请批改这一张。")), graded});

    // A fresh id belongs to no bubble, so this call must miss. The next one uses the right id but
    // runs while solving is set, so it must be refused as busy.
    rig.actions.followGradeItem(QUuid::createUuid(), item, 0);
    rig.chat.setSolving(true);
    rig.actions.followGradeItem(graded.id, item, 0);
    rig.chat.setSolving(false);
    // Compared as a whole before the real follow, which adds entries of its own.
    EXPECT_EQ(rig.trace(), (QStringList{QStringLiteral("status grade follow miss"), QStringLiteral("status grade follow busy")}));

    rig.actions.followGradeItem(graded.id, item, 0);
    ASSERT_TRUE(runUntil([&] { return answered(rig, 1); }));
    // The question is about the graded bubble, which it quotes.
    const QString sent = userTextOf(rig.lastChat());
    EXPECT_TRUE(sent.contains(ChatPlain::gradeFollowAsk(item, 0)));
    EXPECT_TRUE(sent.contains(QStringLiteral("第1张批改")));
    EXPECT_TRUE(rig.trace().contains(QStringLiteral("status grade follow n=2 verdict=wrong")));
}

// The transcript ends with a question, so the copy has to look back past it to find the reply.
TEST(ConversationActions, TheLastReplyIsCopiedAsPlainText)
{
    ActionsRig rig;
    const QString raw = QStringLiteral("**重点**：x^{2} = 4，所以 x = 2。");
    rig.chat.setMessages({question(QStringLiteral("题")), reply(raw), question(QStringLiteral("再问"))});
    // Old content is put in first, so a copy that does nothing cannot pass by chance.
    QGuiApplication::clipboard()->setText(QStringLiteral("旧内容"));
    rig.actions.proveCopyLast();
    const QString plain = ChatPlain::sanitize(raw);
    // Confirms that the cleaning changed the text; without this, copying the raw reply could also
    // satisfy the comparison below.
    EXPECT_FALSE(plain.contains(QStringLiteral("**")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), plain);
    EXPECT_EQ(rig.chat.statusLine(), ChatActions::copied);
    EXPECT_EQ(rig.trace(), QStringList{QStringLiteral("status copy match=1 chars=%1").arg(Text::graphemeCount(plain))});
}

// A reply of one space counts as no reply, and the clipboard must keep what it held.
TEST(ConversationActions, NoReplyNothingCopied)
{
    ActionsRig rig;
    rig.chat.setMessages({question(QStringLiteral("题")), reply(QStringLiteral(" "))});
    QGuiApplication::clipboard()->setText(QStringLiteral("留着"));
    rig.actions.proveCopyLast();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("留着"));
    EXPECT_EQ(rig.trace(), QStringList{QStringLiteral("status copy skip no-reply")});
}

// Both the frame and the paper outline have to be set before the call, since grading refuses
// without either. The composer text becomes the note in the request, while the bubble shows a
// fixed question.
TEST(ConversationActions, GradingFromTheDrawerSendsThePageWithTheNote)
{
    ActionsRig rig;
    answerWith(rig, QStringLiteral("{\"score\":90,\"summary\":\"不错\",\"items\":[]}"));
    rig.store->link()->setFrame(paperPicture());
    rig.store->hands()->setPaperQuad(PaperQuad::axisAligned(0.1));
    rig.chat.setInput(QStringLiteral("第二题不用批"));
    rig.actions.explain(QStringLiteral("grade"));
    EXPECT_TRUE(rig.chat.input().isEmpty());
    ASSERT_TRUE(runUntil([&] { return answered(rig, 1); }));
    EXPECT_EQ(rig.chat.messages().first().text, GradeSheetAction::shownQuestion);
    EXPECT_EQ(userTextOf(rig.lastChat()), ChatPlain::gradeUser(QStringLiteral("第二题不用批")));
    EXPECT_TRUE(rig.lastChat().body.contains("image_url"));
}

TEST(ConversationActions, GradingRefusesWithoutPictureOrPaper)
{
    struct Case {
        const char *name;
        bool picture;
        bool paper;
        QString composer;
        QString notice;
        QString composerAfter;
    };
    const QString note = QStringLiteral("只批选择题");
    // A refusal hands the note back through the composer, but only if it is empty; other text
    // there is kept. The last row lacks both picture and paper and expects the picture notice, so
    // the missing picture is reported first.
    const Case cases[] = {
        {"no picture yet", false, true, QString(), GradeNotices::noFrame, note},
        {"no sheet seen", true, false, QString(), GradeNotices::noPaper, note},
        {"composer text is kept", false, false, QStringLiteral("别的话"), GradeNotices::noFrame, QStringLiteral("别的话")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ActionsRig rig;
        if (c.picture)
            rig.store->link()->setFrame(paperPicture());
        if (c.paper)
            rig.store->hands()->setPaperQuad(PaperQuad::axisAligned(0.1));
        rig.chat.setInput(c.composer);
        // Calls the grading action directly, so the note and the composer text can differ. Through
        // explain, the note would be taken from the composer.
        runTask(rig.store->controller<GradeSheetAction>()->gradeSheet(note));
        EXPECT_EQ(rig.chat.gradeNotice(), c.notice);
        EXPECT_EQ(rig.chat.statusLine(), c.notice);
        EXPECT_EQ(rig.chat.input(), c.composerAfter);
        EXPECT_EQ(rig.chatRequests(), 0);
    }
}

// Follows a crop that finishes after the pupil has removed the picture. The attempt number from
// begin is still at hand, and staging with it must fail.
TEST(ConversationActions, RemovingTheStagedPictureRefusesALateCrop)
{
    ActionsRig rig;
    PendingShotState shot;
    const qint64 attempt = shot.begin();
    rig.chat.setPendingShot(shot);
    // The crop-quality record holds the framed box until the ask claims it.
    CropqMac &cropq = rig.kit.services->cropq();
    cropq.setEnabled(true);
    cropq.hold(QRectF(0.1, 0.1, 0.4, 0.4), false);
    ASSERT_TRUE(cropq.hasPending());

    rig.actions.removePendingShot();
    // A changeable copy, because stage is tried on it below.
    PendingShotState after = rig.chat.pendingShot();
    EXPECT_FALSE(after.preparing);
    EXPECT_TRUE(after.withheld);
    EXPECT_FALSE(after.showsRow());
    EXPECT_FALSE(after.stage(attempt, QByteArray("\xff\xd8late", 6)));
    EXPECT_EQ(rig.chat.statusLine(), ChatActions::shotRemoved);
    // The held crop record goes with the picture, so a later ask has nothing left to claim.
    EXPECT_FALSE(cropq.hasPending());
    EXPECT_EQ(rig.trace(), QStringList{QStringLiteral("status shot remove withheld=1 row=0")});
}

// The first press must switch it on, so the test relies on the rig starting with automatic grading
// off. The second press shows that the same call also switches it back.
TEST(ConversationActions, AutomaticPageGradingSwitches)
{
    ActionsRig rig;
    rig.actions.toggleAutoGradePages();
    EXPECT_TRUE(rig.chat.autoGradePages());
    EXPECT_EQ(rig.chat.statusLine(), ChatActions::autoGradeOn);
    rig.actions.toggleAutoGradePages();
    EXPECT_FALSE(rig.chat.autoGradePages());
    EXPECT_EQ(rig.chat.statusLine(), ChatActions::autoGradeOff);
}
