/*
 * Drives the plain-words and example requests through a full chat session against a scripted
 * server, checking what the model receives, what the transcript and status line show, and what the
 * trace records. The rig answers each chat request with the same long streamed reply and counts
 * two pipeline signals. A test fills the chat, taps through the talk controller, waits until the
 * answer is archived and solving has ended, and then reads the recorded requests. Tests that
 * expect silence run the pending events instead, since no answer will come to wait for.
 */
#include "../Ask/AskRig.h"

#include "Composer/PlainTalk.h"
#include "Drawer/PlainTalkActions.h"
#include "Support/ChatRoute.h"
#include "Support/Printers.h"
#include "Support/Text.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// A tutoring answer long enough for the length gate.
QString longAnswer()
{
    // The sentence has 26 characters, so six repeats give 156.
    return QStringLiteral("把它想成分苹果：一共八个，平均分给两个人，每人几个？").repeated(6);
}

// A session whose tutor answers every question with one long reply.
struct TalkRig : AskRig {
    TalkRig()
    {
        // The route stays in place for the life of the rig, so a second tap in the same test gets
        // the same reply. The DONE record ends the stream.
        provider.route("POST", chatPath,
                       HttpResponse::sse({sse(longAnswer()), QByteArray("data: [DONE]\n\n")}));
        QObject::connect(&pipeline, &AskPipeline::misTouchNoted, [this] { ++misTouches; });
        QObject::connect(&pipeline, &AskPipeline::stopSpeakingRequested, [this] { ++speechStops; });
    }
    // Base classes are built before members, so the store from AskRig already exists when this
    // reference is bound.
    PlainTalkActions &talk = *store->controller<PlainTalkActions>();
    // Until the answer a tap started has ended.
    [[nodiscard]] bool answered(int answers = 1)
    {
        // The count covers the whole life of the rig, so a test that taps twice has to pass 2 the
        // second time; with 1 the wait could end on the first answer.
        return runUntil([&] { return archived >= answers && !chat.solving(); });
    }
    // Needs at least one recorded request, because last() on an empty list is invalid. Callers
    // wait for an answer first.
    [[nodiscard]] QString sentText() const { return userTextOf(providerRequests().last()); }
    int misTouches = 0;
    int speechStops = 0;
};

ChatMessage bubble(ChatRole role, const QString &text, bool local = false)
{
    // A local bubble starts from the notice factory and keeps whatever else that sets; role and
    // text are then written the same way for both kinds.
    ChatMessage m = local ? ChatMessage::notice(role, text) : ChatMessage{};
    m.role = role;
    m.text = text;
    return m;
}
}

// Each case gets a fresh rig, so request counts and trace lines can't leak from one case into the
// next.
TEST(PlainTalk, AsksAgainInPlainWordsWithWhatTheModelNeeds)
{
    struct Case {
        const char *name;
        bool pinned;
        QList<ChatMessage> transcript;
        QString prompt; // what the model gets as the pupil's words (pinned: what it must hold)
    };
    // The order matters: index 1 is the answer that gets pinned, and index 2 is the parent's line
    // whose absence the pinned case checks.
    const QList<ChatMessage> talk{bubble(ChatRole::User, QStringLiteral("8÷2 等于几")),
                                  bubble(ChatRole::Assistant, QStringLiteral("想想乘法：2 乘几等于 8？")),
                                  bubble(ChatRole::Parent, QStringLiteral("妈妈：慢慢来")),
                                  bubble(ChatRole::Assistant, QStringLiteral("💡 Tips：说「大白话」"), true)};
    const Case cases[] = {
        {"no pin: the whole conversation, a parent as the assistant, then the instruction", false, talk,
         QStringLiteral("user：8÷2 等于几\nassistant：想想乘法：2 乘几等于 8？\nassistant：妈妈：慢慢来\n"
                        "assistant：💡 Tips：说「大白话」\n")
             + PlainTalk::modelPrompt},
        {"an empty transcript: the instruction alone", false, {}, PlainTalk::modelPrompt},
        {"a pinned answer: the instruction rides on that answer's context", true, talk, PlainTalk::modelPrompt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TalkRig rig;
        // The pin is made by message id, so the id is taken from the same transcript that the chat
        // has just been given.
        rig.chat.setMessages(c.transcript);
        if (c.pinned)
            rig.chat.setFollowID(c.transcript.at(1).id);
        rig.talk.plainTalk();
        ASSERT_TRUE(rig.answered());

        ASSERT_EQ(rig.providerRequests().size(), 1);
        const QString sent = rig.sentText();
        // With a pin, the exact wrapping around the context is left open and just its contents are
        // checked. Without one, the whole text has to match, including the order of the lines and
        // the instruction at the end.
        if (c.pinned) {
            EXPECT_TRUE(sent.contains(PlainTalk::modelPrompt)) << sent.toStdString();
            EXPECT_FALSE(sent.contains(QStringLiteral("妈妈"))) << "only the pinned answer's context, not the whole talk";
            EXPECT_TRUE(sent.contains(QStringLiteral("想想乘法：2 乘几等于 8？"))) << "the pinned answer is the context";
        } else {
            EXPECT_EQ(sent, c.prompt);
        }
        // The pupil sees the short request, then the answer.
        const QList<ChatMessage> &messages = rig.chat.messages();
        // One tap adds two messages, the visible request and the answer. With the four-message
        // transcript that makes 6, with the request at index 4; with the empty one it makes 2,
        // with the request at index 0.
        ASSERT_EQ(messages.size(), c.transcript.size() + 2);
        EXPECT_EQ(messages.at(c.transcript.size()).text, PlainTalk::visible);
        EXPECT_EQ(messages.last().text, longAnswer());
        // The count is in graphemes, not UTF-16 units. For a pinned answer it covers the
        // instruction alone, although the text sent also holds the answer's context.
        const QString traced = QStringLiteral("status plain talk pin=%1 chars=%2")
                                   .arg(c.pinned ? 1 : 0)
                                   .arg(Text::graphemeCount(c.pinned ? PlainTalk::modelPrompt : c.prompt));
        EXPECT_TRUE(rig.trace().contains(traced)) << rig.trace().join(u'\n').toStdString();
    }
}

TEST(PlainTalk, NeitherChipAsksWhileAnAnswerRunsOrTheMisTouchWatchIsOn)
{
    struct Case {
        const char *name;
        bool example;
        bool solving;
        bool watchFire;
        std::optional<QString> status; // the status line after the tap (the watch writes its own)
        QString traced;  // the trace line of the tap, if any
        int misTouches;
    };
    const Case cases[] = {
        {"plain words while solving", false, true, false, PlainTalk::heldLine, "status plain talk held", 0},
        {"an example while solving", true, true, false, PlainTalk::heldLine, "status example talk held", 0},
        {"plain words in the watch", false, false, true, std::nullopt, {}, 1},
        {"an example in the watch", true, false, true, std::nullopt, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TalkRig rig;
        rig.chat.setMessages({bubble(ChatRole::User, QStringLiteral("8÷2")), bubble(ChatRole::Assistant, QStringLiteral("想想乘法"))});
        // Sets the solving state directly, without a request behind it, so a request seen later
        // can only come from the tap.
        rig.chat.setSolving(c.solving);
        rig.chat.setInput(QStringLiteral("我自己打的"));
        rig.store->records()->editSettings([&](DeskSettings &s) { s.watchFire = c.watchFire; });
        if (c.example)
            rig.talk.exampleTalk();
        else
            rig.talk.plainTalk();
        // Gives work queued by the tap a chance to run; otherwise the checks for "nothing asked"
        // could pass too early.
        QCoreApplication::processEvents();

        if (c.status)
            EXPECT_EQ(rig.chat.statusLine(), *c.status);
        EXPECT_EQ(rig.misTouches, c.misTouches);
        EXPECT_EQ(rig.chat.messages().size(), 2) << "nothing asked";
        EXPECT_EQ(rig.chat.input(), QStringLiteral("我自己打的")) << "the composer is left alone";
        // The spaces around the word match both "plain talk" and "example talk" lines. Comparing
        // the whole list also catches a second line, or the wrong one; in the watch cases the list
        // must be empty.
        const QStringList talkLines = rig.trace().filter(QStringLiteral(" talk "));
        EXPECT_EQ(talkLines, c.traced.isEmpty() ? QStringList() : QStringList{c.traced});
        EXPECT_TRUE(rig.providerRequests().isEmpty());
    }
}

TEST(PlainTalk, StopsTheReadingBeforeAsking)
{
    TalkRig rig;
    rig.store->voice()->setSpeaking(true);
    rig.talk.plainTalk();
    EXPECT_EQ(rig.speechStops, 1);
    const QStringList trace = rig.trace();
    // indexOf gives -1 for a missing line, so the stop has to be found before positions are
    // compared. The pattern must match a whole line, hence the trailing wildcard. If the ask line
    // were missing, its -1 would fail the comparison as well.
    const qsizetype stop = trace.indexOf(QStringLiteral("status speak stop for ask"));
    ASSERT_GE(stop, 0);
    EXPECT_LT(stop, trace.indexOf(QRegularExpression(QStringLiteral("status plain talk pin=.*"))));
    ASSERT_TRUE(rig.answered());
}

TEST(PlainTalk, AStagedCropKeepsItsPlaceAndAWithheldCropIsHeldBackOnce)
{
    TalkRig rig;
    PendingShotState pending;
    pending.withheld = true;
    rig.chat.setPendingShot(pending);
    rig.talk.plainTalk();
    // Checked before waiting for the answer, so the flag has to be cleared by the tap itself and
    // not by the end of the ask.
    EXPECT_FALSE(rig.chat.pendingShot().withheld) << "the held-back crop was spent on this request";
    ASSERT_TRUE(rig.answered());
    EXPECT_FALSE(carriesPicture(rig.providerRequests().last()));

    PendingShotState staged;
    // The length is given explicitly: two raw bytes plus the seven characters of " staged" make 9.
    staged.jpeg = QByteArray("\xff\xd8 staged", 9);
    rig.chat.setPendingShot(staged);
    rig.talk.plainTalk();
    // The first answer of this rig is already counted, so the wait is for the second.
    ASSERT_TRUE(rig.answered(2));
    EXPECT_EQ(rig.chat.pendingShot().jpeg, staged.jpeg) << "the staged crop waits for the pupil's own send";
    EXPECT_FALSE(carriesPicture(rig.providerRequests().last()));
}

TEST(PlainTalk, AnExampleReplacesWhatWasTypedAndGoesOutAsAFollowUp)
{
    TalkRig rig;
    rig.chat.setMessages({bubble(ChatRole::User, QStringLiteral("8÷2")), bubble(ChatRole::Assistant, QStringLiteral("想想乘法"))});
    rig.chat.setInput(QStringLiteral("半句没打完"));
    rig.talk.exampleTalk();
    ASSERT_TRUE(rig.answered());
    ASSERT_EQ(rig.providerRequests().size(), 1);
    // An exact match: unlike plain words without a pin, the example request doesn't carry the
    // conversation in its user text.
    EXPECT_EQ(rig.sentText(), PlainTalk::examplePrompt);
    EXPECT_EQ(rig.chat.messages().at(2).text, PlainTalk::examplePrompt);
    // The half-typed sentence is gone once the request goes out, whereas a held tap leaves the
    // input untouched.
    EXPECT_EQ(rig.chat.input(), QString());
}
