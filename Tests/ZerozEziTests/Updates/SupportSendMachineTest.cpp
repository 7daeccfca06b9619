/*
 * Checks how a support message is sent and what the card shows meanwhile. SupportSendMachine
 * supplies the texts, the limits and the paint for a result, while SupportSendCard holds the state
 * of the current send. Calling start returns a number for that send, and settle or expire must
 * bring the same number back to change the paint. Whichever of the two comes first for the newest
 * send decides the result, and later calls with that number have no effect.
 */
#include "Updates/SupportSendCard.h"
#include "Updates/SupportSendMachine.h"

#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(SupportSendMachine, ButtonAndNotes)
{
    EXPECT_EQ(SupportSendMachine::buttonTitle(true), QStringLiteral("发送中…"));
    EXPECT_EQ(SupportSendMachine::buttonTitle(false), QStringLiteral("发送给管理员"));
    EXPECT_FALSE(SupportSendMachine::buttonEnabled(true));
    EXPECT_TRUE(SupportSendMachine::buttonEnabled(false));
    EXPECT_EQ(SupportSendMachine::sendingNote(QStringLiteral("help@rodaza.com")),
              QStringLiteral("正在发送邮件至管理员邮箱 help@rodaza.com…"));
    // The record number is trimmed before it goes into the brackets; if only white space is left,
    // the brackets are dropped as well.
    EXPECT_EQ(SupportSendMachine::successNote(QStringLiteral(" 42 ")), QStringLiteral("已发给管理员（42）"));
    EXPECT_EQ(SupportSendMachine::successNote(QStringLiteral(" \n")), QStringLiteral("已发给管理员"));
    // The HTTP limit is 15 seconds shorter than the overall limit, so with a common start a
    // stalled request ends first.
    EXPECT_EQ(SupportSendMachine::httpTimeoutSeconds, 35);
    EXPECT_EQ(SupportSendMachine::timeoutSeconds, 50);
}

TEST(SupportSendMachine, PaintKeepsOnlyLinesThatMatchTheResult)
{
    const QString fail = QStringLiteral("没发出去，请检查网络后重试");
    struct Case { const char *name; bool ok; QString note; SupportSendPaint expected; };
    // The flag outranks the note. A note is kept only if it reads like the given result, otherwise
    // the standard line for that result replaces it: success with OK shows 已发给管理员, while a failure
    // keeps its own reason such as HTTP 500.
    const Case cases[] = {
        {"success with record", true, QStringLiteral("已发给管理员（42）"), {false, true, QStringLiteral("已发给管理员（42）")}},
        {"success with another text", true, QStringLiteral("OK"), {false, true, QStringLiteral("已发给管理员")}},
        {"success carrying a failure text", true, fail, {false, true, QStringLiteral("已发给管理员")}},
        {"failure without a note", false, QString(), {false, false, fail}},
        {"failure with its reason", false, QStringLiteral("没发出去：HTTP 500"), {false, false, QStringLiteral("没发出去：HTTP 500")}},
        {"failure carrying a success text", false, QStringLiteral("已发给管理员"), {false, false, fail}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SupportSendMachine::paint(c.ok, c.note), c.expected);
    }
    EXPECT_EQ(SupportSendMachine::timeoutPaint(), (SupportSendPaint{false, false, fail}));
}

TEST(SupportSendCard, EmptyMessageSendsNothing)
{
    SupportSendCard card;
    // Zero means that nothing was started. The message counts as empty because it holds only white
    // space.
    EXPECT_EQ(card.start(QStringLiteral(" \n\t"), QStringLiteral("a@b")), 0u);
    EXPECT_EQ(card.paint(), (SupportSendPaint{false, false, QStringLiteral("请先输入您遇到的问题或建议内容")}));
    // Zero must not pass for a live send, even on a card that has never sent anything, or this
    // call would paint a success.
    card.settle(0, true, QStringLiteral("已发给管理员"));
    EXPECT_FALSE(card.paint().ok);
}

TEST(SupportSendCard, WatchdogFailsTheSendAndTheLateAnswerIsDropped)
{
    SupportSendCard card;
    const quint64 g = card.start(QStringLiteral("相机黑屏"), QStringLiteral("a@b"));
    EXPECT_EQ(card.paint(), (SupportSendPaint{true, false, QStringLiteral("正在发送邮件至管理员邮箱 a@b…")}));
    card.expire(g); // the request is still connecting
    EXPECT_EQ(card.paint(), SupportSendMachine::timeoutPaint());
    // The send ended when it expired, so the success arriving afterwards must not replace the
    // timeout text the user already sees.
    card.settle(g, true, QStringLiteral("已发给管理员（7）"));
    EXPECT_EQ(card.paint(), SupportSendMachine::timeoutPaint());
}

TEST(SupportSendCard, OnlyTheNewestSendIsPainted)
{
    SupportSendCard card;
    const quint64 first = card.start(QStringLiteral("一"), QStringLiteral("a@b"));
    // Starting again replaces the first send without waiting for its answer.
    const quint64 second = card.start(QStringLiteral("二"), QStringLiteral("a@b"));
    EXPECT_NE(first, second);
    card.settle(first, false, QString());
    card.expire(first);
    // Neither the failure nor the timeout of the first send may end the second, which is still
    // running.
    EXPECT_TRUE(card.paint().sending);
    card.settle(second, true, QStringLiteral("已发给管理员（9）"));
    EXPECT_EQ(card.paint(), (SupportSendPaint{false, true, QStringLiteral("已发给管理员（9）")}));
    card.expire(second); // the watchdog lost the race
    EXPECT_TRUE(card.paint().ok);
}
