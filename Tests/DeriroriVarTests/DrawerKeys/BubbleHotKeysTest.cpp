/*
 * Checks the single-letter keys that act on the newest model reply in the chat drawer, from two
 * sides. One test types keys into a shown window on a booted desk, to settle when a letter is a
 * bubble key and when it is plain text or a different shortcut. The other tests call the
 * controller directly on a rig with a loopback model and look at which message is chosen, what the
 * action does and what is traced. Both rigs start from the same three messages, ending in a
 * tutor's answer, so code that simply takes the last message fails. Outcomes are read from the
 * trace, the status line, the clipboard and the requests received.
 */
#include "../Actions/ActionsRig.h"
#include "../Keys/KeysKit.h"

#include "Chat/ChatPlain.h"
#include "Chat/VisualPrompt.h"
#include "Drawer/BubbleHotKeys.h"
#include "Guides/SetupGuide.h"
#include "Records/ChatRole.h"
#include "Session/VoiceState.h"
#include "Speech/ReadAloud.h"
#include "Support/ChatRequests.h"
#include "Support/Printers.h"
#include "Support/TraceLines.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The reveal count is set to the length of the whole text, so the message stands as fully shown
// and not as one still being revealed.
ChatMessage said(ChatRole role, const QString &text)
{
    ChatMessage m;
    m.role = role;
    m.text = text;
    m.revealCount = AnswerReveal::characters(text);
    return m;
}

// A question, the model's reply and, newest, an answer a tutor released.
struct Conversation {
    // The three messages are built once per instance, so a test can compare an id the chat reports
    // with the id held here.
    ChatMessage question = said(ChatRole::User, QStringLiteral("3x + 5 = 20，x 等于几？"));
    // The bold marks are there on purpose: the plain text differs from the raw text, so a copy
    // that skipped the sanitising would be noticed.
    ChatMessage reply = said(ChatRole::Assistant, QStringLiteral("**先**把 5 移到右边：3x = 15。"));
    ChatMessage released = said(ChatRole::Parent, QStringLiteral("答案：x = 5"));
    [[nodiscard]] QList<ChatMessage> all() const { return {question, reply, released}; }
};

// Keeps only the lines that contain the phrase, in the order they were written, so what the boot
// itself traces does not disturb a comparison of the whole list.
QStringList hotkeyLines(const TestEnvironment &env)
{
    return traceLines(env).filter(QStringLiteral("bubble hotkey"));
}

// The desk window as far as keys go: the composer and a plain item that has the focus.
const QByteArray window = R"(
import QtQuick
Item {
    width: 300; height: 120
    TextInput { objectName: "composer"; width: 200; height: 30 }
    Item { objectName: "plain"; y: 40; width: 200; height: 30; focus: true }
}
)";

// A booted desk whose key monitor sees the keys typed into a shown window, with the drawer
// open on a conversation. The other-model road is counted by the test itself.
struct KeyedDrawer : KeyDesk {
    // The order matters: the setup record is on disk before the boot reads it, the hooks are in
    // place before a key can arrive, and the window is active before the conversation is shown.
    // The hooks capture this object, so it has to stay where it was built.
    KeyedDrawer()
    {
        kit.writeRecord(SetupGuide::fileName, SetupGuide::donePayload());
        boot();
        keys().hooks().keyWindow = [this] { return &view; };
        // Counting here takes the place of a real retry, so Shift+A is seen without a request to
        // another model.
        keys().hooks().switchModelRetry = [this] { ++switched; };
        QQmlComponent component(view.engine());
        component.setData(window, QUrl());
        auto *root = qobject_cast<QQuickItem *>(component.create());
        view.setContent(QUrl(), &component, root);
        view.show();
        view.requestActivate();
        // An EXPECT and not an ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor. Without an active window the keys would not reach the
        // focused item.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
        store->chat()->setMessages(talk.all());
        store->chat()->setChatOpen(true);
    }
    // Searches by objectName and gives null when nothing matches; callers use the result straight
    // away, so the name must be one from the QML above.
    [[nodiscard]] QQuickItem *item(const char *name) const { return view.rootObject()->findChild<QQuickItem *>(name); }

    Conversation talk;
    QQuickView view;
    int switched = 0;
};

} // namespace

// Each row names the focus, the drawer state and the key, then everything that may follow. A row
// with empty results is as strict as the others: it fails when a bubble key runs, a letter reaches
// the composer or the retry is called.
TEST(BubbleHotKeys, LettersActOnTheNewestReplyOnlyWhileTheComposerIsNotTyping)
{
    struct Case {
        const char *name;
        bool composerFocused;
        bool drawerOpen;
        char key;
        Qt::KeyboardModifiers modifiers;
        QStringList hotkeys; // trace lines of the bubble keys
        QString typed;       // what reached the composer
        // How often the retry hook ran. Shift+A brings it to 1 and still expects no bubble hotkey
        // line, so the two roads are told apart.
        int switched;
        bool followsReply;
    };
    const Case cases[] = {
        {"Q points follow-ups at the reply", false, true, 'Q', Qt::NoModifier,
         {QStringLiteral("status bubble hotkey followAsk")}, {}, 0, true},
        {"lower-case q is the same key", false, true, 'q', Qt::NoModifier,
         {QStringLiteral("status bubble hotkey followAsk")}, {}, 0, true},
        {"C copies the reply", false, true, 'C', Qt::NoModifier,
         {QStringLiteral("status bubble hotkey copy")}, {}, 0, false},
        {"Q in the composer types", true, true, 'q', Qt::NoModifier, {}, QStringLiteral("q"), 0, false},
        {"R in the composer types", true, true, 'r', Qt::NoModifier, {}, QStringLiteral("r"), 0, false},
        {"Shift+A answers again with another model", false, true, 'A', Qt::ShiftModifier, {}, {}, 1, false},
        {"Shift+A in the composer types a capital", true, true, 'A', Qt::ShiftModifier, {}, QStringLiteral("A"), 0,
         false},
        {"with the drawer closed the letters are no bubble keys", false, false, 'Q', Qt::NoModifier, {}, {}, 0, false},
        {"Ctrl+Q is the quit, no follow-up", false, true, 'Q', Qt::ControlModifier, {}, {}, 0, false},
        {"Alt+Q is no follow-up", false, true, 'Q', Qt::AltModifier, {}, {}, 0, false},
        {"Ctrl+C is no copy of the reply", false, true, 'C', Qt::ControlModifier, {}, {}, 0, false},
        {"Ctrl+R is no reading aloud", false, true, 'R', Qt::ControlModifier, {}, {}, 0, false},
        {"Alt+M is no drawing", false, true, 'M', Qt::AltModifier, {}, {}, 0, false},
        {"Ctrl+Shift+A is no other model", false, true, 'A', Qt::ControlModifier | Qt::ShiftModifier, {}, {}, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new desk for each row, since the trace, the composer's text and the counter would
        // otherwise carry over into the next one.
        KeyedDrawer desk;
        ChatState &chat = *desk.store->chat();
        // The constructor has already opened the drawer, so this only changes something in the row
        // that wants it closed.
        chat.setChatOpen(c.drawerOpen);
        // Otherwise the focus stays on the plain item, which asks for it in the QML.
        if (c.composerFocused)
            desk.item("composer")->forceActiveFocus();
        // Every line the status shows from the key on: the boot's own runs (the weekly key, the
        // phone's cable) keep writing it for seconds, as they should, even while the key is
        // delivered.
        QStringList statusLines;
        QObject listening; // gone before the list
        QObject::connect(&chat, &ChatState::statusLineChanged, &listening,
                         [&] { statusLines.append(chat.statusLine()); });
        // Given a character, QTest sends both the key code and the text: 'Q' and 'q' are the same
        // Qt::Key_Q and differ only in the text a field would receive.
        QTest::keyClick(&desk.view, c.key, c.modifiers);
        QCoreApplication::processEvents();
        EXPECT_EQ(hotkeyLines(desk.kit.env), c.hotkeys);
        EXPECT_EQ(desk.item("composer")->property("text").toString(), c.typed);
        EXPECT_EQ(desk.switched, c.switched);
        // Compares two truths, so it also fails when a follow-up is set in a row that expects
        // none.
        EXPECT_EQ(chat.followID() == desk.talk.reply.id, c.followsReply);
        if (c.followsReply) {
            EXPECT_TRUE(statusLines.contains(BubbleHotKeys::followLine)) << statusLines.join(u'|').toStdString();
        }
    }
}

namespace {

// Bubble keys run on the conversation actions' rig, whose answers come from a loopback model.
struct KeyRig : ActionsRig {
    // The stock answer is a stream of one chunk of 150 characters followed by the end mark, enough
    // for an action that asks the model to run to its end.
    KeyRig()
    {
        chat.setMessages(talk.all());
        provider.route("POST", chatPath, HttpResponse::sse({sse(QString(150, u'答')), sseDone}));
    }
    // Skips the key monitor, so focus, modifiers and the drawer's state play no part here; those
    // are covered by the typed keys above.
    void press(ChatBubbleKey key) { store->controller<BubbleHotKeys>()->runChatBubbleKey(key); }
    // The user text of the latest chat request, so it is only meaningful once a request has
    // arrived.
    [[nodiscard]] QString lastAsked() const { return userTextOf(lastChat()); }

    Conversation talk;
};

// The trace writes ids in upper case without braces, while QUuid gives lower case; the search for
// an id would miss without this.
QString upper(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// The rows move from no candidate at all to candidates that must be passed over. In {reply,
// question, writing} the search skips the blank streaming message at 2 and the question at 1 and
// ends at index 0.
TEST(BubbleHotKeys, TheNewestModelReplyIsTheTargetNeverATutorReleasedAnswer)
{
    struct Case {
        const char *name;
        QList<ChatMessage> messages;
        std::optional<qsizetype> target; // index into messages
    };
    const Conversation talk;
    // Not empty as written, but only bold marks and a space, so a check of the raw text alone
    // would take it for a reply.
    ChatMessage blank = said(ChatRole::Assistant, QStringLiteral("** **"));
    ChatMessage writing = said(ChatRole::Assistant, QString());
    writing.streaming = true;
    // Carries the assistant role like a real reply, so the role by itself cannot decide the
    // target.
    const ChatMessage tips = ChatMessage::notice(ChatRole::Assistant, QStringLiteral("💡 Tips：按 M 画脑图"));
    const Case cases[] = {
        {"empty transcript", {}, std::nullopt},
        {"a tutor answer after the reply", talk.all(), 1},
        {"only a question and a tutor answer", {talk.question, talk.released}, std::nullopt},
        {"a reply that sanitises to nothing", {talk.reply, blank}, 0},
        {"a reply still blank while streaming", {talk.reply, talk.question, writing}, 0},
        {"the tips the desk adds after a reply", {talk.reply, tips}, 0},
    };
    // One rig serves all rows, because setMessages replaces the whole transcript each time.
    KeyRig rig;
    auto &keys = *rig.store->controller<BubbleHotKeys>();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig.chat.setMessages(c.messages);
        const auto target = keys.latestAssistantForBubbleKey();
        // Must stop the test on a mismatch: the next lines read the expected index, which is empty
        // when no target is expected.
        ASSERT_EQ(target.has_value(), c.target.has_value());
        if (target) {
            EXPECT_EQ(target->id, c.messages[*c.target].id);
        }
    }
}

// Each block builds its own rig, so a status line or request left by one key cannot satisfy the
// check of the next.
TEST(BubbleHotKeys, EachKeyRunsItsActionOnTheTarget)
{
    {
        SCOPED_TRACE("C copies the reply's plain text");
        KeyRig rig;
        // The tips after the reply are the desk's own words, not the reply.
        QList<ChatMessage> withTips = rig.chat.messages();
        withTips.append(ChatMessage::notice(ChatRole::Assistant, QStringLiteral("💡 Tips：按 M 画脑图")));
        rig.chat.setMessages(withTips);
        // A known old text first, so a key that copies nothing is not hidden by what the clipboard
        // held before.
        QGuiApplication::clipboard()->setText(QStringLiteral("旧"));
        rig.press(ChatBubbleKey::Copy);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), ChatPlain::sanitize(rig.talk.reply.text));
        EXPECT_EQ(rig.chat.statusLine(), ChatActions::copied);
        EXPECT_EQ(hotkeyLines(rig.kit.env), QStringList{QStringLiteral("status bubble hotkey copy")});
    }
    {
        SCOPED_TRACE("R reads the reply (muted: says so)");
        KeyRig rig;
        // Muting makes the outcome a status line that can be read at once, with no sound played.
        rig.store->records()->editSettings([](DeskSettings &s) { s.muted = true; });
        rig.press(ChatBubbleKey::ReadAloud);
        EXPECT_EQ(rig.chat.statusLine(), ReadAloud::mutedLine);
    }
    {
        SCOPED_TRACE("R while anything is read stops it");
        KeyRig rig;
        rig.store->voice()->setSpeaking(true);
        // The message being read is the question, not the reply, which shows that the key stops
        // any reading and does not first compare it with its target.
        rig.store->voice()->setSpeakingID(rig.talk.question.id);
        rig.press(ChatBubbleKey::ReadAloud);
        EXPECT_EQ(rig.chat.statusLine(), ReadAloud::stoppedLine);
    }
    {
        SCOPED_TRACE("A asks for the answer to the reply, not to the tutor's bubble");
        KeyRig rig;
        rig.press(ChatBubbleKey::Answer);
        // The answer stops at the login, so this waits for the status line; the trace is then
        // searched for the reply's id to prove which bubble was meant.
        ASSERT_TRUE(runUntil([&] { return rig.chat.statusLine() == ChatActions::answerNeedsLogin; }));
        EXPECT_FALSE(rig.trace().filter(QStringLiteral("answer-gate unauth open-login id=") + upper(rig.talk.reply.id)).isEmpty());
    }
    {
        SCOPED_TRACE("N takes the next step from the reply");
        KeyRig rig;
        rig.press(ChatBubbleKey::NextStep);
        // Both conditions are needed: the chat is also idle before the request goes out, and the
        // request is counted before its answer has ended.
        ASSERT_TRUE(runUntil([&] { return rig.chatRequests() == 1 && !rig.chat.solving(); }));
        EXPECT_TRUE(rig.lastAsked().contains(ChatPlain::continueRequest(QString()))) << rig.lastAsked().toStdString();
    }
    {
        SCOPED_TRACE("M asks for a drawing of the reply");
        KeyRig rig;
        // A drawing needs markup in the answer, so the chat path is given an SVG stream in place
        // of the plain characters.
        rig.provider.route("POST", chatPath, HttpResponse::sse({sse(QStringLiteral("<svg></svg>")), sseDone}));
        rig.press(ChatBubbleKey::Diagram);
        ASSERT_TRUE(runUntil([&] { return rig.chatRequests() == 1 && !rig.chat.solving(); }));
        // The whole prompt is compared, built from the same conversation, so a drawing asked of
        // the tutor's answer would differ.
        EXPECT_EQ(rig.lastAsked(), VisualPrompt::diagram(ChatActions::lastExplainedReply(rig.talk.all()), QString()));
    }
}

// A second press of the same key is a stop, but only when the running request is of that key's
// kind. M during a drawing ends it; M during a lesson leaves it running and asks nothing new.
TEST(BubbleHotKeys, DrawingLessonAndGradingKeysStopOnlyTheirOwnRequest)
{
    struct Case {
        const char *name;
        QString running;
        ChatBubbleKey key;
        bool stops;
    };
    const Case cases[] = {
        {"M during a drawing", QStringLiteral("diagram"), ChatBubbleKey::Diagram, true},
        {"D during a lesson", QStringLiteral("animate"), ChatBubbleKey::Animation, true},
        {"G during a grading", QStringLiteral("grade"), ChatBubbleKey::Grade, true},
        {"M during a lesson", QStringLiteral("animate"), ChatBubbleKey::Diagram, false},
        {"G during a plain answer", QString(), ChatBubbleKey::Grade, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KeyRig rig;
        // The running state is set by hand and no request is behind it, so the request count must
        // stay at 0 in every row.
        rig.chat.setSolving(true);
        rig.chat.setSolvingVisual(c.running);
        rig.press(c.key);
        EXPECT_EQ(!rig.chat.solving(), c.stops);
        EXPECT_EQ(rig.chat.statusLine() == ChatActions::stoppedStatus, c.stops);
        EXPECT_EQ(rig.chatRequests(), 0) << "nothing new is asked while an answer runs";
        // Rows that do not stop leave the flag set; it is cleared before the rig is taken down.
        rig.chat.setSolving(false);
    }
}

// With just a question and a tutor's answer there is no target. The keys are still traced as
// pressed, but the status line, the follow-up and the model are left alone.
TEST(BubbleHotKeys, WithoutAReplyTheKeysOnlyLeaveTheirTrace)
{
    KeyRig rig;
    rig.chat.setMessages({rig.talk.question, rig.talk.released});
    const QString before = rig.chat.statusLine();
    for (const ChatBubbleKey key : {ChatBubbleKey::ReadAloud, ChatBubbleKey::FollowUp, ChatBubbleKey::NextStep,
                                    ChatBubbleKey::Answer, ChatBubbleKey::Copy})
        rig.press(key);
    // Lets queued work finish first, so a late trace line would still be caught by the comparison.
    QCoreApplication::processEvents();
    // The full trace in the order of the presses: five keys give six lines, because the copy also
    // notes why it was skipped.
    EXPECT_EQ(rig.trace(), (QStringList{
                               QStringLiteral("status bubble hotkey readToggle"),
                               QStringLiteral("status bubble hotkey followAsk"),
                               QStringLiteral("status bubble hotkey continueStep"),
                               QStringLiteral("status bubble hotkey answer"),
                               QStringLiteral("status bubble hotkey copy"),
                               QStringLiteral("status copy skip no-reply"),
                           }));
    EXPECT_FALSE(rig.chat.followID().has_value());
    EXPECT_EQ(rig.chat.statusLine(), before);
    EXPECT_EQ(rig.chatRequests(), 0);
}
