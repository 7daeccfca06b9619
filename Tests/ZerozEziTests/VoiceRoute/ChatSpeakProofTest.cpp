/*
 * Pins the exact text of the chat-speech status lines, the question-and-answer flow lines and the
 * transcript role labels. Tables feed ChatSpeakProof a route with its mute, session and reader
 * flags and compare whole strings, so a change of spacing, field order or wording fails. The last
 * test covers QAFlowProof and TranscriptRole the same way and checks the length, punctuation and
 * opening of the stub texts.
 */
#include "VoiceRoute/ChatSpeakProof.h"
#include "VoiceRoute/QAFlowProof.h"
#include "VoiceRoute/TranscriptRole.h"

#include "Support/Printers.h"
#include "Support/Text.h"

#include <gtest/gtest.h>

TEST(ChatSpeakProof, ObservedRoute)
{
    // Mute is judged before the route: muted with "phone" gives "muted". Otherwise the route is
    // trimmed, and one that is blank after trimming becomes "unset".
    struct Case { const char *name; bool muted; QString route; QString expected; };
    const Case cases[] = {
        {"muted wins", true, "phone", "muted"},
        {"phone", false, "phone", "phone"},
        {"cloud", false, "cloud", "cloud"},
        {"gateway id trimmed", false, " @system\n", "@system"},
        {"blank", false, " \n", "unset"},
        {"computer with a blank is trimmed", false, "computer ", "computer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatSpeakProof::observedRoute(c.muted, c.route), c.expected);
    }
}

TEST(ChatSpeakProof, Line)
{
    // The route decides which flag feeds speaking=: computer follows the reader, phone follows the
    // session, and cloud stays 0 even with both set. The engine field appears for computer alone,
    // where an empty engine reads "none".
    struct Case { const char *name; QString route; bool session; bool reader; QString engine; QString expected; };
    const Case cases[] = {
        {"computer reading", "computer", false, true, "say", "chat speak route=computer speaking=1 engine=say status=a b"},
        {"computer without engine", "computer", true, false, "", "chat speak route=computer speaking=0 engine=none status=a b"},
        {"phone follows the session", "phone", true, false, "say", "chat speak route=phone speaking=1 status=a b"},
        {"phone idle", "phone", false, true, "", "chat speak route=phone speaking=0 status=a b"},
        {"cloud never speaking, no engine", "cloud", true, true, "say", "chat speak route=cloud speaking=0 status=a b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The status holds a line break on purpose: "a\nb" must come out as "a b", so that one
        // report stays on one line.
        EXPECT_EQ(ChatSpeakProof::line(c.route, c.session, c.reader, c.engine, QStringLiteral("a\nb")), c.expected);
    }
    EXPECT_EQ(ChatSpeakProof::speakingBit(QStringLiteral("@system"), true, true), 0);
}

TEST(ChatSpeakProof, FlowLinesRolesAndUtterances)
{
    EXPECT_EQ(QAFlowProof::line(true, false, false), QStringLiteral("qa-flow ok speak=1 stop-for-listen=0"));
    // With the third flag false, as in the line before, the mute field is left out rather than
    // written as mute=0.
    EXPECT_EQ(QAFlowProof::line(false, true, true), QStringLiteral("qa-flow ok speak=0 stop-for-listen=1 mute=1"));
    EXPECT_EQ(TranscriptRole::label(QStringLiteral("user")), QStringLiteral("你"));
    EXPECT_EQ(TranscriptRole::label(QStringLiteral("assistant")), QStringLiteral("zu"));
    EXPECT_EQ(TranscriptRole::label(QStringLiteral("parent")), QStringLiteral("父母"));
    EXPECT_EQ(TranscriptRole::label(QStringLiteral("system")), QStringLiteral("system"));
    // Roles match by exact case, and an unknown role comes back unchanged instead of as an empty
    // label.
    EXPECT_EQ(TranscriptRole::label(QStringLiteral("User")), QStringLiteral("User"));

    EXPECT_EQ(Text::graphemeCount(ChatSpeakProof::computerPlainStub), 100);
    for (const QChar c : ChatSpeakProof::computerPlainStub)
        EXPECT_FALSE(c.isPunct()) << QString(c).toStdString();
    EXPECT_TRUE(ChatSpeakProof::computerCommaStub.contains(u'：'));
    EXPECT_TRUE(ChatSpeakProof::phoneStub.startsWith(QStringLiteral("这是问答手机播放。")));
}
