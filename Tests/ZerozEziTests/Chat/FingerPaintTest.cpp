/*
 * Checks how a hand joint's name is turned into a finger name and a colour. FingerPaint::finger
 * groups the joints, and rgb gives the joints of one finger the same colour, both as a hex string
 * and as fractions of 1. A name that fits no joint is counted with the wrist.
 */
#include "Chat/FingerPaint.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(FingerPaint, JointsByFinger)
{
    struct Case { QString finger; QStringList joints; };
    // The last row holds names that fit no finger: matching is case-sensitive, so IndexTip is as
    // unknown as palm, and both give wrist.
    const Case cases[] = {
        {QStringLiteral("wrist"), {QStringLiteral("wrist")}},
        {QStringLiteral("thumb"), {QStringLiteral("thumbCMC"), QStringLiteral("thumbMP"), QStringLiteral("thumbIP"), QStringLiteral("thumbTip")}},
        {QStringLiteral("index"), {QStringLiteral("indexMCP"), QStringLiteral("indexPIP"), QStringLiteral("indexDIP"), QStringLiteral("indexTip")}},
        {QStringLiteral("middle"), {QStringLiteral("middleMCP"), QStringLiteral("middlePIP"), QStringLiteral("middleDIP"), QStringLiteral("middleTip")}},
        {QStringLiteral("ring"), {QStringLiteral("ringMCP"), QStringLiteral("ringPIP"), QStringLiteral("ringDIP"), QStringLiteral("ringTip")}},
        {QStringLiteral("little"), {QStringLiteral("littleMCP"), QStringLiteral("littlePIP"), QStringLiteral("littleDIP"), QStringLiteral("littleTip")}},
        {QStringLiteral("wrist"), {QString(), QStringLiteral("IndexTip"), QStringLiteral("palm")}},
    };
    for (const auto &c : cases) {
        for (const QString &joint : c.joints) {
            SCOPED_TRACE(joint.toStdString());
            EXPECT_EQ(FingerPaint::finger(joint), c.finger);
            // Comparing with the row's first joint keeps this test free of colour values, which
            // the Colours test pins down.
            EXPECT_EQ(FingerPaint::rgb(joint), FingerPaint::rgb(c.joints.first()));
        }
    }
}

TEST(FingerPaint, Colours)
{
    struct Case { QString joint; QString hex; int r, g, b; };
    const Case cases[] = {
        {QStringLiteral("thumbTip"), QStringLiteral("#FBBF24"), 251, 191, 36},
        {QStringLiteral("indexTip"), QStringLiteral("#38F2FF"), 56, 242, 255},
        {QStringLiteral("middleTip"), QStringLiteral("#34D399"), 52, 211, 153},
        {QStringLiteral("ringTip"), QStringLiteral("#FB923C"), 251, 146, 60},
        {QStringLiteral("littleTip"), QStringLiteral("#F472B6"), 244, 114, 182},
        {QStringLiteral("wrist"), QStringLiteral("#FFFFFF"), 255, 255, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.joint.toStdString());
        const FingerPaint::RGB got = FingerPaint::rgb(c.joint);
        EXPECT_EQ(got.hex, c.hex);
        // Scaling back by 255 can round in the last bits, so the comparison allows a few units of
        // least precision.
        EXPECT_DOUBLE_EQ(got.red * 255, c.r);
        EXPECT_DOUBLE_EQ(got.green * 255, c.g);
        EXPECT_DOUBLE_EQ(got.blue * 255, c.b);
    }
    // The expected 0.6 is 153 / 255, reached here from a joint other than the tip.
    EXPECT_EQ(FingerPaint::rgb(QStringLiteral("middleMCP")).blue, 0.6);
    EXPECT_EQ(FingerPaint::rgb(QStringLiteral("wrist")).red, 1.0);
}
