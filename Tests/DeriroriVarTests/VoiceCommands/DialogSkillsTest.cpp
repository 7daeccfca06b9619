/*
 * Drives the dialog skills, the sentences that change a setting or ask the desk for something and
 * are not sent on as questions. The tests speak through SkillsRig::say, which returns true when a
 * sentence was taken, then read the bubbles, stored values, trace and question count. A taken
 * sentence leaves that count alone; a question raises it and clears an offered tip. Style, length,
 * text size and model changes share one undo stack. Tips, the model change, the version reply and
 * answer requests may finish later, so those tests wait with runUntil before they check.
 */
#include "SkillsRig.h"

#include "Chat/ChatPlain.h"
#include "Dialog/DialogSkills.h"
#include "Drawer/ChatActions.h"
#include "Drawer/ChatDrawerState.h"
#include "Services/CapabilityStore.h"
#include "Session/DeskServices.h"
#include "Speech/PreparedVoice.h"
#include "Speech/VoiceRoute.h"
#include "Support/DeskVersion.h"
#include "Support/Printers.h"
#include "Support/Text.h"
#include "Voice/SpeechCatalog.h"
#include "Voice/VoiceLanguage.h"

#include <gtest/gtest.h>

namespace {
// Stands for a finished answer from the model: revealCount covers the whole text, and unlike the
// desk's notices it can be the target of an answer request.
ChatMessage modelReply(const QString &text)
{
    ChatMessage m;
    m.role = ChatRole::Assistant;
    m.text = text;
    m.revealCount = Text::graphemeCount(text);
    return m;
}
}

// What each skill sentence replies and changes; every exchange is two local bubbles shown
// whole, the drawer opens, and the trace names the skill.
TEST(DialogSkills, EachSkillRepliesAndChangesItsSetting)
{
    struct Case {
        const char *name;
        QString said;
        // Empty when the sentence is no skill: say must then return false, and reply and check go
        // unused.
        QString skill;
        QString reply;
        std::function<void(const SkillsRig &)> check = {};
    };
    const Case cases[] = {
        {"a style", QStringLiteral("换成极简风格"), QStringLiteral("style"),
         QStringLiteral("已换成「极简」：只点关键一步和方法。说「换回去」可撤销"),
         [](const SkillsRig &r) { EXPECT_EQ(r.stored(QStringLiteral("skills.style")).toString(), QStringLiteral("minimal")); }},
        {"a length", QStringLiteral("以后回答短一点"), QStringLiteral("length"),
         QStringLiteral("以后回答「短」：每次的回复在100到200个字之间。说「换回去」可撤销"),
         [](const SkillsRig &r) { EXPECT_EQ(r.stored(QStringLiteral("skills.length")).toString(), QStringLiteral("short")); }},
        {"the styles", QStringLiteral("换个风格"), QStringLiteral("styles"),
         QStringLiteral("可选的讲法：「苏格拉底追问」一步一步问，一次只问一个问题；「极简」只点关键一步和方法；「详细讲解」把方法和每一步讲清楚。"
                        "现在是「苏格拉底追问」，说「换成极简风格」这样就能换")},
        // The rig's desk lists a microphone and has no account.
        {"help", QStringLiteral("你能做什么"), QStringLiteral("help"),
         DialogSkills::helpText({.microphone = true, .signedIn = false})},
        {"where the key goes", QStringLiteral("配置模型"), QStringLiteral("key_prompt"), DialogSkillsControl::keyPromptLine},
        {"a bigger text", QStringLiteral("字大一点"), QStringLiteral("text_size"),
         QStringLiteral("文字大小 115%，行距跟着调整。说「字大一点 / 字小一点 / 恢复字号」，或「换回去」撤销"),
         [](const SkillsRig &r) { EXPECT_DOUBLE_EQ(r.stored(QStringLiteral("chatTextScale")).toDouble(), 1.15); }},
        {"the text size back at 100 %", QStringLiteral("恢复字号"), QStringLiteral("text_size"),
         DialogSkillsControl::textResetLine,
         [](const SkillsRig &r) { EXPECT_DOUBLE_EQ(r.stored(QStringLiteral("chatTextScale")).toDouble(), 1.0); }},
        {"tips off", QStringLiteral("不要提示"), QStringLiteral("tips"), DialogSkillsControl::tipsOffLine,
         [](const SkillsRig &r) { EXPECT_FALSE(r.skills.tips().enabled); }},
        {"tips on", QStringLiteral("打开提示"), QStringLiteral("tips"), DialogSkillsControl::tipsOnLine,
         [](const SkillsRig &r) { EXPECT_TRUE(r.skills.tips().enabled); }},
        {"english replies", QStringLiteral("以后用英文回答"), QStringLiteral("set_language"),
         QStringLiteral("好的，以后用英文回答。说「换回中文」恢复，说「换回去」可撤销"),
         [](const SkillsRig &) { EXPECT_EQ(VoiceLanguage::load().reply, VoiceLanguage::replyEn); }},
        {"both languages", QStringLiteral("中英对照"), QStringLiteral("set_language"),
         QStringLiteral("好的，以后先写中文，紧接着写英文对照。说「换回中文」恢复"),
         [](const SkillsRig &) { EXPECT_EQ(VoiceLanguage::load().reply, VoiceLanguage::replyBoth); }},
        {"translation on", QStringLiteral("翻译成英文"), QStringLiteral("translate"),
         QStringLiteral("好的，你说的中文会先译成英文再发给导师，气泡里中文和英文都留着。说「关闭翻译」恢复"),
         [](const SkillsRig &) { EXPECT_TRUE(VoiceLanguage::load().translate); }},
        {"an answer with nothing answered", QStringLiteral("我要答案"), QStringLiteral("answer"),
         DialogSkillsControl::noAnswerLine},
        {"undo with nothing changed", QStringLiteral("换回去"), QStringLiteral("undo"), DialogSkillsControl::undoEmptyLine},
        {"a yes with no tip offered goes nowhere near the tips", QStringLiteral("好的"), {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps one case's bubbles and undo entries from reaching the
        // next; the undo case depends on an empty stack.
        SkillsRig r;
        const bool taken = r.say(c.said);
        EXPECT_EQ(taken, !c.skill.isEmpty());
        if (c.skill.isEmpty()) {
            // A sentence that is not taken adds no bubble here and counts as one question, whereas
            // the taken ones further down leave the count at 0.
            EXPECT_TRUE(r.chat.messages().isEmpty());
            EXPECT_EQ(r.skills.tips().questions, 1);
            continue;
        }
        const QList<ChatMessage> messages = r.chat.messages();
        ASSERT_EQ(messages.size(), 2);
        EXPECT_EQ(messages[0].role, ChatRole::User);
        EXPECT_EQ(messages[0].text, c.said);
        EXPECT_EQ(messages[1].role, ChatRole::Assistant);
        EXPECT_EQ(messages[1].text, c.reply);
        for (const ChatMessage &m : messages) {
            EXPECT_TRUE(m.local);
            // The count is taken on the sanitised text. Where sanitising removes characters, the
            // raw text would give a larger number than the one expected here.
            EXPECT_EQ(m.revealCount, Text::graphemeCount(ChatPlain::sanitize(m.text)));
        }
        EXPECT_TRUE(r.chat.chatOpen());
        EXPECT_TRUE(traceLines(r.kit.env).contains(QStringLiteral("status dialog skill ") + c.skill));
        EXPECT_EQ(r.skills.tips().questions, 0);
        // Cases without a check leave the function empty, and calling an empty std::function
        // throws.
        if (c.check)
            c.check(r);
    }
}

// A sentence holding a model key is never asked and never routed, however long it is.
// On a desk without a microphone the phrases a reply teaches are typed, not said.
TEST(DialogSkills, WithoutAMicrophoneTheRepliesTeachTyping)
{
    struct Case {
        const char *name;
        QString said;
        QString reply;
    };
    // For the style, the text size and the English replies, the wording matches that of a desk
    // with a microphone except that 输入 replaces 说.
    const Case cases[] = {
        {"a style", QStringLiteral("换成极简风格"), QStringLiteral("已换成「极简」：只点关键一步和方法。输入「换回去」可撤销")},
        {"a bigger text", QStringLiteral("字大一点"),
         QStringLiteral("文字大小 115%，行距跟着调整。输入「字大一点 / 字小一点 / 恢复字号」，或「换回去」撤销")},
        {"english replies", QStringLiteral("以后用英文回答"),
         QStringLiteral("好的，以后用英文回答。输入「换回中文」恢复，输入「换回去」可撤销")},
        {"tips off", QStringLiteral("不要提示"), QStringLiteral("好的，不再显示提示。输入「打开提示」恢复")},
        {"an answer with nothing answered", QStringLiteral("我要答案"), QStringLiteral("先框一道题或问一个问题，再输入「我要答案」")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SkillsRig r;
        // Replaces the rig's microphone list with the entry that stands for none. It has to come
        // before say, because the reply's wording depends on it.
        r.store->controller<VoiceRoute>()->setParts({[] { return QStringList{SpeechCatalog::noMicrophone}; }, {}});
        EXPECT_TRUE(r.say(c.said));
        EXPECT_EQ(r.lastReply(), c.reply);
    }
}

TEST(DialogSkills, APastedKeyIsHandedOnMasked)
{
    SkillsRig r;
    QList<QStringList> found;
    // The signal carries the key and a display text. It is connected first, because the signal is
    // expected to have fired by the time say returns.
    QObject::connect(&r.skills, &DialogSkillsControl::pastedKeyFound,
                     [&found](const QString &key, const QString &display) { found.append({key, display}); });
    const QString key = QStringLiteral("sk-4f9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c");
    // The sentence is long and also asks a question, so the key has to win over both.
    const QString sentence = QStringLiteral("这是我的key ") + key + QStringLiteral(" 请帮我装上，另外第3题怎么做，为什么答案是多少呢");

    EXPECT_TRUE(r.say(sentence));

    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0][0], key);
    // The display text keeps the words before the key and leaves the full key out.
    EXPECT_FALSE(found[0][1].contains(key));
    EXPECT_TRUE(found[0][1].startsWith(QStringLiteral("这是我的key ")));
    // Handing on a key counts neither as a question nor, as the trace shows below, as a dialog
    // skill.
    EXPECT_EQ(r.skills.tips().questions, 0);
    EXPECT_TRUE(traceLines(r.kit.env).filter(QStringLiteral("dialog skill")).isEmpty());
}

TEST(DialogSkills, SpokenStyleCommandsAreTakenAfterTheSkills)
{
    SkillsRig r;
    // Starts unmuted, so that the muted flag checked below must come from the command.
    r.store->records()->editSettings([](DeskSettings &s) { s.muted = false; });

    EXPECT_TRUE(r.say(QStringLiteral("静音")));

    EXPECT_TRUE(r.store->records()->settings().muted);
    // Unlike a skill, this command leaves no exchange in the chat.
    EXPECT_TRUE(r.chat.messages().isEmpty());
    EXPECT_EQ(r.skills.tips().questions, 0);
}

TEST(DialogSkills, UndoRestoresTheNewestChangeFirst)
{
    SkillsRig r;
    r.say(QStringLiteral("换成极简风格"));
    r.say(QStringLiteral("以后回答短一点"));

    // The stack holds style, then length. The first undo takes the length back to normal and
    // leaves the style at minimal, the second takes the style back to socratic, and the third
    // finds the stack empty.
    r.say(QStringLiteral("换回去"));
    EXPECT_EQ(r.lastReply(), QStringLiteral("已撤销刚才的「回复长短」改动"));
    EXPECT_EQ(r.stored(QStringLiteral("skills.length")).toString(), QStringLiteral("normal"));
    EXPECT_EQ(r.stored(QStringLiteral("skills.style")).toString(), QStringLiteral("minimal"));

    r.say(QStringLiteral("换回去"));
    EXPECT_EQ(r.lastReply(), QStringLiteral("已撤销刚才的「回复风格」改动"));
    EXPECT_EQ(r.stored(QStringLiteral("skills.style")).toString(), QStringLiteral("socratic"));

    r.say(QStringLiteral("换回去"));
    EXPECT_EQ(r.lastReply(), DialogSkillsControl::undoEmptyLine);
}

// Eleven changes keep ten entries: eleven undos restore the ten newest, the last finds none,
// and the first change stays.
TEST(DialogSkills, UndoKeepsTheTenNewestChanges)
{
    SkillsRig r;
    // The size is at its cap of 220 % by the eleventh step, yet a step at the cap still takes a
    // stack entry. That is why ten undos end at 1.15: the eleventh entry pushed out the one that
    // held 1.0.
    for (int i = 0; i < 11; ++i)
        r.say(QStringLiteral("字大一点"));
    EXPECT_EQ(r.lastReply(), QStringLiteral("文字已经最大了（220%）"));
    EXPECT_DOUBLE_EQ(r.stored(QStringLiteral("chatTextScale")).toDouble(), 2.2);
    EXPECT_EQ(r.skills.undoDepth(), 10);

    for (int i = 0; i < 10; ++i) {
        r.say(QStringLiteral("换回去"));
        EXPECT_EQ(r.lastReply(), QStringLiteral("已撤销刚才的「文字大小」改动"));
    }
    r.say(QStringLiteral("换回去"));
    EXPECT_EQ(r.lastReply(), DialogSkillsControl::undoEmptyLine);
    // The first change (1.0 -> 1.15) fell off the stack.
    EXPECT_DOUBLE_EQ(r.stored(QStringLiteral("chatTextScale")).toDouble(), 1.15);
}

TEST(DialogSkills, TheTextSizeStopsAtItsBounds)
{
    struct Case {
        const char *name;
        double stored;
        QString said;
        QString reply;
        double after;
    };
    // The stored 0 is read as 1.0, and one step down gives 0.87, shown as 87 %. At the lower bound
    // of 0.4 the value stays and the reply says so.
    const Case cases[] = {
        {"smaller at the lower bound", 0.4, QStringLiteral("字小一点"), QStringLiteral("文字已经最小了（40%）"), 0.4},
        {"a stored zero counts as 100 %", 0, QStringLiteral("字小一点"),
         QStringLiteral("文字大小 87%，行距跟着调整。说「字大一点 / 字小一点 / 恢复字号」，或「换回去」撤销"), 0.87},
        {"reset at 100 % still replies", 1, QStringLiteral("恢复字号"), DialogSkillsControl::textResetLine, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SkillsRig r;
        // The temporary QSettings is destroyed at the end of this statement, which writes the
        // value out before the sentence is said.
        QSettings(r.defaultsPath, QSettings::IniFormat).setValue(QStringLiteral("chatTextScale"), c.stored);
        r.say(c.said);
        EXPECT_EQ(r.lastReply(), c.reply);
        EXPECT_DOUBLE_EQ(r.stored(QStringLiteral("chatTextScale")).toDouble(), c.after);
        // An entry is stacked even when the value does not change, as with 0.4 and the reset at 1,
        // so one undo is spent on it.
        EXPECT_EQ(r.skills.undoDepth(), 1);
    }
}

// The request goes for the newest model reply, past the desk's own bubbles after it; signed
// out, it ends at the sign-in page, which names the bubble in the trace.
TEST(DialogSkills, AnAnswerRequestTakesTheNewestModelReply)
{
    SkillsRig r;
    QList<QUrl> opened;
    // Collects the address in a list in place of opening it; a list that is not empty also tells
    // the test that the request has come to its end.
    r.store->controller<ChatActions>()->setOpenURL([&opened](const QUrl &url) { opened.append(url); });
    const ChatMessage older = modelReply(QStringLiteral("先看已知条件。"));
    const ChatMessage newest = modelReply(QStringLiteral("先把 5 移到右边。"));
    // The notice stands last and has the assistant role too, so simply taking the last assistant
    // bubble would miss the newest model reply.
    r.chat.setMessages({older, newest, ChatMessage::notice(ChatRole::Assistant, QStringLiteral("💡 Tips：说「画个思维导图」"))});

    EXPECT_TRUE(r.say(QStringLiteral("我要答案")));

    ASSERT_TRUE(runUntil([&opened] { return !opened.isEmpty(); }, 5000));
    // With an answer to ask about, the request adds no bubbles; with nothing answered the skill
    // adds two, as the table above shows.
    EXPECT_EQ(r.chat.messages().size(), 3);
    const QStringList gate = traceLines(r.kit.env).filter(QStringLiteral("answer-gate unauth"));
    ASSERT_EQ(gate.size(), 1);
    // The id is compared without braces and without regard to case, so it matches whichever case
    // the trace writes it in.
    EXPECT_TRUE(gate.first().contains(newest.id.toString(QUuid::WithoutBraces), Qt::CaseInsensitive)) << gate.first().toStdString();
}

namespace {
const QString answerText = QStringLiteral("先想一想：等式两边同时减去 5 会怎样？");
const QString questionText = QStringLiteral("3x+5=20 怎么解");
// The last of the best tips, so a test sees that its picker was used.
qint64 lastOf(qint64 n)
{
    return n - 1;
}
}

// After a finished answer one tip follows as a local bubble, chosen by the picker on the
// clock's day; the drawer is not opened for it. A yes runs the tip's action.
TEST(DialogSkills, ATipFollowsEachAnswerAndAYesRunsIt)
{
    SkillsRig r;
    r.skills.setPicker(lastOf);
    DialogSkills::TipState copy = r.skills.tips();
    // Works out the expected tip from the picker, clock, zone and style that the rig is expected
    // to use. The state passed in here is compared with the stored one further down, so the
    // control has to end with the same bookkeeping and not just the same tip.
    const std::optional<DialogSkills::Tip> expected = DialogSkills::pickTip(
        copy, answerText, questionText, true, QStringLiteral("socratic"),
        double(SkillsRig::now.toSecsSinceEpoch()), lastOf, QTimeZone::utc());
    ASSERT_TRUE(expected);

    r.skills.noteSkillReply(answerText, questionText);
    // The tip may arrive after noteSkillReply has returned, so the bubble is waited for.
    ASSERT_TRUE(runUntil([&r] { return !r.chat.messages().isEmpty(); }, 5000));

    ASSERT_EQ(r.chat.messages().size(), 1);
    const ChatMessage tip = r.chat.messages().first();
    EXPECT_EQ(tip.text, expected->text);
    EXPECT_EQ(tip.role, ChatRole::Assistant);
    EXPECT_TRUE(tip.local);
    EXPECT_FALSE(r.chat.chatOpen());
    EXPECT_EQ(r.skills.pendingTip(), expected);
    EXPECT_EQ(r.skills.tips(), copy);

    // A yes is taken here because a tip is pending; on a fresh rig the same word counts as a
    // question.
    EXPECT_TRUE(r.say(QStringLiteral("好的")));
    EXPECT_FALSE(r.skills.pendingTip());
    EXPECT_TRUE(traceLines(r.kit.env).contains(QStringLiteral("status dialog skill accept")));
}

// A question clears the offered tip; a skill sentence in between does not.
TEST(DialogSkills, OnlyAQuestionClearsTheOfferedTip)
{
    SkillsRig r;
    r.skills.setPicker(lastOf);
    r.skills.noteSkillReply(answerText, questionText);
    ASSERT_TRUE(runUntil([&r] { return r.skills.pendingTip().has_value(); }, 5000));

    EXPECT_TRUE(r.say(QStringLiteral("换成极简风格")));
    EXPECT_TRUE(r.skills.pendingTip());

    EXPECT_FALSE(r.say(QStringLiteral("三角形的内角和是多少")));
    EXPECT_FALSE(r.skills.pendingTip());
    // The triangle question is the one counted; the style sentence before it was taken as a skill.
    // The yes below finds no tip left and brings the count to 2.
    EXPECT_EQ(r.skills.tips().questions, 1);

    // With no tip pending a yes is a question too.
    EXPECT_FALSE(r.say(QStringLiteral("好的")));
    EXPECT_EQ(r.skills.tips().questions, 2);
}

TEST(DialogSkills, WithTipsOffAnswersAreCountedButGetNoTip)
{
    SkillsRig r;
    r.say(QStringLiteral("不要提示"));
    // Read after the sentence that switches tips off, since that exchange has already left bubbles
    // of its own.
    const qsizetype shown = r.chat.messages().size();
    const qint64 turns = r.skills.tips().turn;

    r.skills.noteSkillReply(answerText, questionText);
    // There is no bubble to wait for with tips off, so the turn counter shows when the answer has
    // been dealt with.
    ASSERT_TRUE(runUntil([&r, turns] { return r.skills.tips().turn == turns + 1; }, 5000));

    EXPECT_EQ(r.chat.messages().size(), shown);
    EXPECT_FALSE(r.skills.pendingTip());
}

TEST(DialogSkills, UnreadableTipBookkeepingStartsOver)
{
    SkillsRig r;
    // The turn holds a text where a number belongs, and the whole record is then replaced by a
    // fresh one. The rig's fixed clock lets that fresh state be compared exactly.
    QSettings(r.defaultsPath, QSettings::IniFormat).setValue(QStringLiteral("skills.tips"), QByteArray("{\"turn\":\"x\"}"));

    EXPECT_EQ(r.skills.tips(), DialogSkills::TipState::fresh(double(SkillsRig::now.toSecsSinceEpoch())));
}

// The open drawer takes a size the pupil asked for at once, and the undo too.
TEST(DialogSkills, TheDrawerFollowsTheTextSize)
{
    SkillsRig r;
    ChatDrawerState drawer;
    drawer.setTextScale(1.0);
    drawer.setSession(r.store.get());

    r.say(QStringLiteral("字大一点"));
    // Read straight after say with no wait in between, so the drawer must have the new size by the
    // time the call returns.
    EXPECT_DOUBLE_EQ(drawer.textScale(), 1.15);

    r.say(QStringLiteral("换回去"));
    EXPECT_DOUBLE_EQ(drawer.textScale(), 1.0);
}

// The system model is chosen (and picked) at once; the undo puts back the pupil's own choice.
TEST(DialogSkills, TheSystemModelIsChosenAndUndone)
{
    SkillsRig r;
    CapabilityStore &capabilities = r.kit.services->capabilityStore();
    // The starting state differs from the system model in two values, the selected item and the
    // picked flag, so the undo has to bring back both.
    ASSERT_FALSE(runTask(capabilities.setSelected(CapabilityKind::Llm, QStringLiteral("personal:chat-deepseek"))));
    ASSERT_FALSE(runTask(capabilities.setPicked(CapabilityKind::Llm, false)));

    EXPECT_TRUE(r.say(QStringLiteral("改用系统模型")));
    ASSERT_TRUE(runUntil([&r] { return r.chat.messages().size() == 2; }, 5000));
    EXPECT_EQ(r.lastReply(), DialogSkillsControl::systemModelLine);
    EXPECT_EQ(runTask(capabilities.getSelected(CapabilityKind::Llm)), QStringLiteral("system:llm"));
    EXPECT_TRUE(runTask(capabilities.isPicked(CapabilityKind::Llm)));

    r.say(QStringLiteral("换回去"));
    EXPECT_EQ(r.lastReply(), QStringLiteral("已撤销刚才的「模型」改动"));
    // The undo's reply is there at once, but the store may be written later, so this waits for the
    // selection before the picked flag is read.
    ASSERT_TRUE(runUntil(
        [&] { return runTask(capabilities.getSelected(CapabilityKind::Llm)) == QStringLiteral("personal:chat-deepseek"); },
        5000));
    EXPECT_FALSE(runTask(capabilities.isPicked(CapabilityKind::Llm)));
}

TEST(DialogSkills, TheVersionReplyNamesTheStoredStyleAndLength)
{
    SkillsRig r;
    r.say(QStringLiteral("换成极简风格"));

    EXPECT_TRUE(r.say(QStringLiteral("现在什么版本")));
    // Two bubbles come from the style change and two from the version exchange, whose reply may
    // arrive after say returns.
    ASSERT_TRUE(runUntil([&r] { return r.chat.messages().size() == 4; }, 5000));

    const QStringList lines = r.lastReply().split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("voze ") + DeskVersion::marketing() + QStringLiteral("（构建 ")
                            + DeskVersion::buildNumber() + QStringLiteral("）"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("大模型：系统默认")));
    // The style was changed just above; the length was not touched in this test and reads as the
    // standard one.
    EXPECT_EQ(lines[2], QStringLiteral("回复风格：极简，长短：标准"));
}

// The key installation and the spoken road borrow the skills' bubbles, undo and ask; a pasted
// key goes to the installation and shows only masked.
TEST(DialogSkills, ThePastedKeyAndTheSpokenRoadUseTheSkills)
{
    SkillsRig r;
    // This step comes before the hooks are used; the test expects voiceCommand, runSkill and ask
    // to be filled after it.
    r.skills.bootStep(BootStep::KeyLoad);
    const PreparedVoice::Hooks &voice = r.store->controller<PreparedVoice>()->hooks();
    EXPECT_TRUE(voice.voiceCommand && voice.runSkill && voice.ask);
    // Through the hook the mute command has the same effect as through say.
    EXPECT_TRUE(voice.voiceCommand(QStringLiteral("静音")));
    EXPECT_TRUE(r.store->records()->settings().muted);

    const QString key = QStringLiteral("sk-4f9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c");
    EXPECT_TRUE(r.say(QStringLiteral("我的key ") + key));
    ASSERT_FALSE(r.chat.messages().isEmpty());
    EXPECT_TRUE(r.chat.messages().first().local);
    // The sentence just said holds the key, so the pupil's own bubble is checked along with any
    // reply.
    for (const ChatMessage &m : r.chat.messages())
        EXPECT_FALSE(m.text.contains(key));
}
