/*
 * Checks which macOS power assertions are requested, with the display one added only when the flag
 * is true, and the reason texts that go with them.
 */
#include "DeskShell/SessionSleep.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(SessionSleep, AssertionTypes)
{
    EXPECT_EQ(SessionSleep::assertionTypes(true),
              (QStringList{QStringLiteral("PreventUserIdleSystemSleep"), QStringLiteral("PreventUserIdleDisplaySleep")}));
    EXPECT_EQ(SessionSleep::assertionTypes(false), QStringList{QStringLiteral("PreventUserIdleSystemSleep")});
    EXPECT_TRUE(SessionSleep::isIdleOnly(QStringLiteral("PreventUserIdleDisplaySleep")));
    EXPECT_TRUE(SessionSleep::isIdleOnly(QStringLiteral("PreventUserIdleSystemSleep")));
    // One word short of the accepted name, yet rejected: this type is not limited to idle sleep.
    EXPECT_FALSE(SessionSleep::isIdleOnly(QStringLiteral("PreventSystemSleep")));
    EXPECT_FALSE(SessionSleep::isIdleOnly(QString()));
    EXPECT_TRUE(SessionSleep::holdsWhileRunning(true));
    EXPECT_FALSE(SessionSleep::holdsWhileRunning(false));
    EXPECT_EQ(SessionSleep::idleReason, QStringLiteral("voze正在上课，不让这台电脑进入空闲睡眠"));
    EXPECT_EQ(SessionSleep::displayReason, QStringLiteral("voze正在上课，不让屏幕自己关掉"));
}
