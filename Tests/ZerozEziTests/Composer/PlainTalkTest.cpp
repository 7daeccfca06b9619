/*
 * Checks the request for a simpler retelling: the fixed prompt, the choice between holding and
 * sending, and the talk put in front of the prompt when no question is pinned.
 */
#include "Composer/PlainTalk.h"
#include "Support/Printers.h"
#include "Support/Text.h"

#include <gtest/gtest.h>

using PlainTalk::Decision;
using PlainTalk::Turn;

TEST(PlainTalk, ModelPromptIsOneLineOf166Characters)
{
    EXPECT_EQ(Text::graphemeCount(PlainTalk::modelPrompt), 166);
    EXPECT_FALSE(PlainTalk::modelPrompt.contains(QLatin1Char('\n')));
    EXPECT_TRUE(PlainTalk::modelPrompt.startsWith(QStringLiteral("用大白话再讲一遍。")));
    EXPECT_TRUE(PlainTalk::modelPrompt.endsWith(QStringLiteral("按系统提示词里的字数写。")));
}

TEST(PlainTalk, Decide)
{
    const QList<Turn> turns{{"User", "1+1"}};
    struct Case {
        const char *name;
        bool solving = false;
        bool hasPin = false;
        Decision expected;
    };
    // Solving wins over the pin. With a pin the model gets the bare prompt; without one the turns
    // come first, so the single turn 1+1 becomes a "user：1+1" line above it.
    const Case cases[] = {
        {"streaming holds whatever else", true, true, {Decision::Kind::Hold, PlainTalk::heldLine}},
        {"pinned question", false, true, {Decision::Kind::Send, {}, "用大白话再讲一遍", PlainTalk::modelPrompt, true}},
        {"no pin carries the talk", false, false,
         {Decision::Kind::Send, {}, "用大白话再讲一遍", "user：1+1\n" + PlainTalk::modelPrompt, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlainTalk::decide(c.solving, c.hasPin, turns), c.expected);
    }
    // With no turns the unpinned request also shrinks to the bare prompt, so the last flag has to
    // keep the two apart.
    EXPECT_NE(PlainTalk::decide(false, true, turns), PlainTalk::decide(false, false, {}));
}

TEST(PlainTalk, Conversation)
{
    // Parent is written as assistant, role names match in capitals too, tool turns are dropped,
    // and the text keeps its inner blanks and line breaks.
    EXPECT_EQ(PlainTalk::conversation({{"Parent", "A"}, {"User", "B"}}),
              "assistant：A\nuser：B\n" + PlainTalk::modelPrompt);
    EXPECT_EQ(PlainTalk::conversation({{"tool", "x"}, {"SYSTEM", " s \n t"}}),
              "system： s \n t\n" + PlainTalk::modelPrompt);
    EXPECT_EQ(PlainTalk::conversation({}), PlainTalk::modelPrompt);
    EXPECT_EQ(PlainTalk::conversation({{"tool", "x"}}), PlainTalk::modelPrompt);
}
