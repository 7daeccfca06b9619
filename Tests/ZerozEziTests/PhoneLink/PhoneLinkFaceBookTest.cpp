/*
 * Pins the two texts that describe the phone link, along with three fixed button titles. The
 * status line and the two link flags go into face(), which returns both texts together.
 */
#include "PhoneLink/PhoneConnectCopy.h"
#include "PhoneLink/PhoneLinkFaceBook.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(PhoneLinkFaceBook, Face)
{
    struct Case { const char *name; QString status; bool controlUp, videoUp; PhoneLinkFace expected; };
    // A non-blank status, trimmed, becomes the first text, while the second always follows the
    // flags, with video ahead of control. A blank status makes both texts the same.
    const Case cases[] = {
        {"blank line, control up", QStringLiteral(" \n\t"), true, false,
         {QStringLiteral("数据线控制已连"), QStringLiteral("数据线控制已连")}},
        {"video wins over control", QString(), true, true, {QStringLiteral("画面推流中"), QStringLiteral("画面推流中")}},
        {"video without control", QStringLiteral(" 已连上 iPhone "), false, true,
         {QStringLiteral("已连上 iPhone"), QStringLiteral("画面推流中")}},
        {"nothing up", QString(), false, false, {QStringLiteral("等待手机"), QStringLiteral("等待手机")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhoneLinkFaceBook::face(c.status, c.controlUp, c.videoUp), c.expected);
    }
    EXPECT_EQ(PhoneConnectCopy::detectTitle, QStringLiteral("先检测再连接"));
    EXPECT_EQ(PhoneConnectCopy::connectOnlyTitle, QStringLiteral("只连接"));
    EXPECT_EQ(PhoneConnectCopy::cameraOnlyTitle, QStringLiteral("只开镜头"));
}
