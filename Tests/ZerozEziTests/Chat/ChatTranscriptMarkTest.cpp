/*
 * Checks when the chat jumps to its newest content and how it tracks a reader who scrolled away.
 * ChatTailFollow::mark folds the turns into a small summary, and pinReason compares a later
 * summary with an earlier one to give a reason to pin, or none. On the scroll side, userScrolled
 * clamps a position and decides whether the reader has left the tail, and returnedToLatest brings
 * them back.
 */
#include "Chat/ChatTailFollow.h"
#include "Chat/ChatTailPlacement.h"
#include "Chat/ChatTranscriptMark.h"
#include "Support/Printers.h"

#include <QList>
#include <gtest/gtest.h>

namespace {
ChatTurnMark user(qint64 text, qint64 image = 0) { return {QStringLiteral("user"), text, image}; }
// The zeros are the picture size and three further amounts that mark adds to the sum.
ChatTurnMark answer(qint64 revealed, bool streaming) { return {QStringLiteral("assistant"), revealed, 0, 0, 0, 0, streaming}; }
}

TEST(ChatTranscriptMark, MarkSumsWhatIsNotThePupils)
{
    EXPECT_EQ(ChatTailFollow::mark(QList<ChatTurnMark>{}, false, false), ChatTranscriptMark::empty());
    const QList<ChatTurnMark> turns = {
        user(12, 3000),
        {QStringLiteral("assistant"), 5, 100, 7, 9, 2, true},
        {QStringLiteral("parent"), 4, 0, 0, 0, 0, false},
    };
    // Three turns, pictures 3000 + 100, and a sum of 28 in which a streaming turn counts 1 and the
    // pupil's 12 is left out.
    EXPECT_EQ(ChatTailFollow::mark(turns, true, true), (ChatTranscriptMark{3, 3100, 5 + 7 + 9 + 2 + 1 + 4, true, true}));
}

TEST(ChatTranscriptMark, PinReasons)
{
    using Turns = QList<ChatTurnMark>;
    struct Case {
        const char *name;
        Turns before, after;
        // Open comes before solving here, while mark takes solving first.
        bool openBefore = true, openAfter = true, solvingBefore = false, solvingAfter = false;
        std::optional<ChatPinReason> reason = {};
    };
    // Starting or ending a stream is a Reply because the flag itself moves the sum: with 8
    // revealed it goes from 9 to 8. A new assistant turn also raises the count, yet Reply is
    // expected over Action, just as a picture gives Screenshot over Action.
    const Case cases[] = {
        {"streaming starts with nothing revealed", {user(3)}, {user(3), answer(0, true)}, true, true, false, false, ChatPinReason::Reply},
        {"a revealed character", {user(3), answer(0, true)}, {user(3), answer(1, true)}, true, true, false, false, ChatPinReason::Reply},
        {"streaming ends", {user(3), answer(8, true)}, {user(3), answer(8, false)}, true, true, false, false, ChatPinReason::Reply},
        {"new message without picture", {user(3)}, {user(3), user(4)}, true, true, false, false, ChatPinReason::Action},
        {"new message with picture", {user(3)}, {user(3), user(0, 2048)}, true, true, false, false, ChatPinReason::Screenshot},
        {"drawer opens", {user(3)}, {user(3)}, false, true, false, false, ChatPinReason::Action},
        {"drawer closes", {user(3)}, {user(3)}, true, false},
        {"solving starts", {user(3)}, {user(3)}, true, true, false, true, ChatPinReason::Action},
        {"pupil's text edited", {user(3)}, {user(9)}},
        {"nothing changed", {user(3), answer(4, false)}, {user(3), answer(4, false)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = ChatTailFollow::mark(c.before, c.solvingBefore, c.openBefore);
        const auto after = ChatTailFollow::mark(c.after, c.solvingAfter, c.openAfter);
        EXPECT_EQ(after.pinReason(before), c.reason);
    }
}

TEST(ChatTranscriptMark, ReasonNames)
{
    for (const auto reason : {ChatPinReason::Screenshot, ChatPinReason::Reply, ChatPinReason::Action})
        EXPECT_EQ(chatPinReasonFromString(toString(reason)), reason);
    EXPECT_EQ(toString(ChatPinReason::Screenshot), QStringLiteral("screenshot"));
    // Parsing is case-sensitive, so the capitalised name gives no reason.
    EXPECT_EQ(chatPinReasonFromString(QStringLiteral("Reply")), std::nullopt);
    EXPECT_EQ(chatPinReasonFromString(QString()), std::nullopt);
    EXPECT_EQ(ChatTranscriptMark::tailID, QStringLiteral("chat-tail"));
}

TEST(ChatTailPlacement, ScrollingAwayAndBack)
{
    struct Case { const char *name; double limit, to; ChatTailPlacement expected; };
    // Up to 48 short of the limit still counts as the tail: 100 - 52 = 48 stays, 100 - 51 = 49
    // leaves. A transcript with a limit of 40 therefore cannot be left, even at 0. Targets are
    // clamped to 0..limit, so 150 becomes 100.
    const Case cases[] = {
        {"near the tail", 100, 60, {60, 100, false}},
        {"just past the slack", 100, 51, {51, 100, true}},
        {"exactly at the slack", 100, 52, {52, 100, false}},
        {"short transcript", 40, 0, {0, 40, false}},
        {"beyond the end", 100, 150, {100, 100, false}},
        {"above the top", 100, -20, {0, 100, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((ChatTailPlacement{30, c.limit, false}).userScrolled(c.to), c.expected);
    }
    EXPECT_EQ((ChatTailPlacement{10, 300, true}).returnedToLatest(ChatPinReason::Reply), (ChatTailPlacement{300, 300, false}));
}
