/*
 * Checks how AnswerReveal uncovers the text of chat bubbles tick by tick. Each test puts bubbles
 * into a ChatState, builds an AnswerReveal over it and calls tickReveal by hand, so that the step
 * sizes are exact and no test waits for a timer. The result is read back from revealCount, the
 * field that the reveal moves on in the shared state.
 */
#include "Ask/AnswerReveal.h"

#include "Session/ChatState.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

// A bubble of role whose sanitised text has n characters, revealCount shown of them.
ChatMessage bubble(ChatRole role, qsizetype n, qsizetype shown = 0)
{
    ChatMessage m;
    m.role = role;
    m.text = QString(n, u'字');
    m.revealCount = shown;
    return m;
}

qsizetype revealed(const ChatState &chat, qsizetype row)
{
    return chat.messages()[row].revealCount;
}
}

TEST(AnswerReveal, StepGrowsWithTheBacklog)
{
    struct Case {
        const char *name;
        qsizetype waiting;
        qsizetype step;
    };
    const Case cases[] = {
        {"one waiting", 1, 1}, {"60 waiting", 60, 1}, {"61 waiting", 61, 2},
        {"180 waiting", 180, 2}, {"181 waiting", 181, 3}, {"a long answer", 5000, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatState chat;
        // Seven characters are shown already, so only those still hidden set the step: with 61
        // waiting the text has 68, and one tick goes from 7 to 9.
        chat.setMessages({bubble(ChatRole::Assistant, c.waiting + 7, 7)});
        AnswerReveal reveal(chat);
        reveal.tickReveal();
        EXPECT_EQ(revealed(chat, 0), 7 + c.step);
    }
}

TEST(AnswerReveal, AFiveHundredCharacterAnswerTakes226Ticks)
{
    ChatState chat;
    chat.setMessages({bubble(ChatRole::Assistant, 500)});
    AnswerReveal reveal(chat);
    reveal.armReveal();
    EXPECT_TRUE(reveal.isRunning());
    int ticks = 0;
    // The backlog falls by 3 while it is over 180 (107 ticks, 500 to 179), by 2 while it is over
    // 60 (60 ticks, 179 to 59), then by 1 for 59 ticks: 107 + 60 + 59 = 226.
    while (revealed(chat, 0) < 500) {
        reveal.tickReveal();
        ++ticks;
        if (ticks == 107)
            EXPECT_EQ(500 - revealed(chat, 0), 179);
        if (ticks == 167)
            EXPECT_EQ(500 - revealed(chat, 0), 59);
    }
    EXPECT_EQ(ticks, 226);
    // The tick after the last character stops the timer.
    EXPECT_TRUE(reveal.isRunning());
    reveal.tickReveal();
    EXPECT_FALSE(reveal.isRunning());
}

TEST(AnswerReveal, EveryWaitingBubbleMovesByItsOwnStep)
{
    ChatState chat;
    chat.setMessages({bubble(ChatRole::User, 50), bubble(ChatRole::Assistant, 10), bubble(ChatRole::Parent, 200),
                      bubble(ChatRole::Assistant, 4, 4)});
    AnswerReveal reveal(chat);
    reveal.armReveal();
    reveal.tickReveal();
    EXPECT_EQ(revealed(chat, 0), 0); // a user bubble is never touched
    EXPECT_EQ(revealed(chat, 1), 1);
    EXPECT_EQ(revealed(chat, 2), 3);
    EXPECT_EQ(revealed(chat, 3), 4);
    // Nine more ticks of one finish the ten characters of this bubble, whatever the longer one
    // beside it does.
    for (int i = 0; i < 9; ++i)
        reveal.tickReveal();
    EXPECT_EQ(revealed(chat, 1), 10);
}

TEST(AnswerReveal, AnIdleTickPublishesNothingAndStops)
{
    ChatState chat;
    chat.setMessages({bubble(ChatRole::Assistant, 3, 3), bubble(ChatRole::User, 3)});
    AnswerReveal reveal(chat);
    int published = 0;
    QObject::connect(&chat, &ChatState::messagesChanged, [&] { ++published; });
    reveal.armReveal();
    EXPECT_FALSE(reveal.isRunning());
    reveal.tickReveal();
    EXPECT_EQ(published, 0);
    EXPECT_FALSE(reveal.isRunning());
}

TEST(AnswerReveal, AShorterSanitisedTextLowersTheShownPart)
{
    ChatState chat;
    // A half-streamed formula is left out by sanitising: fewer characters than were shown.
    ChatMessage m = bubble(ChatRole::Assistant, 0, 30);
    m.text = QStringLiteral("答案是 $$\\frac{1}{");
    chat.setMessages({m});
    AnswerReveal reveal(chat);
    // The shown count starts at 30, beyond the text. The expected count is asked of AnswerReveal,
    // and the assertion after it makes sure that the case really starts too high.
    const qsizetype count = AnswerReveal::characters(m.text);
    ASSERT_LT(count, 30);
    reveal.tickReveal();
    EXPECT_EQ(revealed(chat, 0), count);
    EXPECT_FALSE(reveal.isRunning());
}

TEST(AnswerReveal, CharactersAreWhatThePupilSees)
{
    // A flag, a thumb with its skin tone and an e with a combining accent: three characters.
    EXPECT_EQ(AnswerReveal::characters(QStringLiteral("🇨🇳👍🏽e\u0301")), 3);
}
