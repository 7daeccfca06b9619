/*
 * Pins down the small value types behind the touch pad: presets with their stored names and
 * captions, conversions from finger travel to wheel lines, scroll fractions and pointer deltas,
 * and the gate that spaces out costly commands. The conversions are checked as stateless calls,
 * mostly through tables of input and expected result, and non-finite input has to come out as zero
 * rather than spread. The gate is the exception: it remembers the time of the last costly command,
 * so the order of the calls in its test matters.
 */
#include "CommandPrinters.h"
#include "Support/Numbers.h"
#include "TouchPad/PadCommand.h"
#include "TouchPad/PadCursor.h"
#include "TouchPad/PadGate.h"
#include "TouchPad/PadPreset.h"
#include "TouchPad/PadScroll.h"
#include "TouchPad/PadWheel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(PadPreset, ThreePresets)
{
    using K = PadPreset::Kind;
    // After the kind come the swipe distance and scroll step in points, the hold time and longest
    // tap in seconds, the pointer gain, and the upward slide in points that cancels a hold. The
    // tap limit of 0.28 s is the same in all three.
    EXPECT_EQ(PadPreset::stable(), (PadPreset{K::Stable, 35, 8, 0.30, 0.28, 1.5, 50}));
    EXPECT_EQ(PadPreset::fast(), (PadPreset{K::Fast, 20, 4, 0.18, 0.28, 2.4, 30}));
    EXPECT_EQ(PadPreset::conservative(), (PadPreset{K::Conservative, 56, 16, 0.48, 0.28, 0.9, 80}));
    EXPECT_EQ(PadPreset(), PadPreset::stable());
    for (const K kind : {K::Stable, K::Fast, K::Conservative})
        EXPECT_EQ(PadPreset::fromString(PadPreset::toString(kind)), kind);
    EXPECT_EQ(PadPreset::toString(K::Conservative), QStringLiteral("conservative"));
    // Exact spelling is required here, unlike in resolve(), which accepts "FAST".
    EXPECT_EQ(PadPreset::fromString(QStringLiteral("Fast")), std::nullopt);
}

TEST(PadPreset, Resolve)
{
    struct Case { const char *name; std::optional<QString> stored; PadPreset expected; };
    // A stored value is trimmed and matched without regard to case, and "sensitive" is a second
    // word for fast. A missing, empty or unknown value falls back to stable instead of failing.
    const Case cases[] = {
        {"absent", std::nullopt, PadPreset::stable()},
        {"stable", QStringLiteral("stable"), PadPreset::stable()},
        {"empty", QString(), PadPreset::stable()},
        {"other word", QStringLiteral("turbo"), PadPreset::stable()},
        {"sensitive with a line break", QStringLiteral("Sensitive\n"), PadPreset::fast()},
        {"capitals", QStringLiteral("FAST"), PadPreset::fast()},
        {"trailing blank", QStringLiteral("Conservative "), PadPreset::conservative()},
        {"full-width blank", QStringLiteral("\u3000fast"), PadPreset::fast()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PadPreset::resolve(c.stored), c.expected);
    }
}

TEST(PadPreset, Captions)
{
    struct Case { PadPreset preset; const char *title, *detail, *banner; };
    // The last row uses values no built-in preset has, to expose the number formatting: 35.9 shows
    // as 35, 0.2996 s as 300 ms, and a gain of 1.25, exactly halfway, as 1.2.
    const Case cases[] = {
        {PadPreset::stable(), "稳定 Stable", "滑动 35 pt，滚动步长 8 pt，按住 300 ms，指针增益 1.5。点选后立刻发给 iPhone。",
         "触控稳定 Stable 滑动35 按住300ms"},
        {PadPreset::fast(), "灵敏 Fast", "滑动 20 pt，滚动步长 4 pt，按住 180 ms，指针增益 2.4。点选后立刻发给 iPhone。",
         "触控灵敏 Fast 滑动20 按住180ms"},
        {PadPreset::conservative(), "保守 Conservative",
         "滑动 56 pt，滚动步长 16 pt，按住 480 ms，指针增益 0.9。点选后立刻发给 iPhone。",
         "触控保守 Conservative 滑动56 按住480ms"},
        // Points are cut, milliseconds rounded.
        {{PadPreset::Kind::Stable, 35.9, 8.7, 0.2996, 0.28, 1.25, 50}, "稳定 Stable",
         "滑动 35 pt，滚动步长 8 pt，按住 300 ms，指针增益 1.2。点选后立刻发给 iPhone。", "触控稳定 Stable 滑动35 按住300ms"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.preset.menuTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(c.preset.detail(), QString::fromUtf8(c.detail));
        EXPECT_EQ(c.preset.phoneBanner(), QString::fromUtf8(c.banner));
    }
}

TEST(PadWheel, Lines)
{
    struct Case { double dy; qint32 expected; };
    // The result is -dy / 8 rounded to a whole line, raised to at least one line for any finite
    // non-zero travel and held within 127 either way. So -1004 gives 125.5, hence 126, while 2000
    // would be -250 and stops at -127.
    const Case cases[] = {
        {4, -1},    // round(-0.5) away from zero
        {-4, 1},
        {3, -1},    // a zero result still moves one line
        {-3, 1},
        {12, -2},   // round(-1.5)
        {-20, 3},   // round(2.5)
        {0.001, -1},
        {2000, -127}, {-2000, 127}, {1016, -127}, {-1004, 126},
        {0, 0}, {-0.0, 0}, {infinity, 0}, {-infinity, 0}, {notANumber, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dy);
        EXPECT_EQ(PadWheel::lines(c.dy), c.expected);
    }
}

TEST(PadScroll, Fraction)
{
    EXPECT_DOUBLE_EQ(PadScroll::fraction(320), 0.5);
    // The divisor is a fixed 640, and the sign of the travel is kept.
    EXPECT_DOUBLE_EQ(PadScroll::fraction(-18), -18.0 / 640);
    EXPECT_EQ(PadScroll::fraction(notANumber), 0.0);
    EXPECT_EQ(PadScroll::fraction(infinity), 0.0);
}

TEST(PadCursor, QuartzDelta)
{
    using D = PadCursor::Delta;
    struct Case { const char *name; PadCursor move; std::optional<double> gain; D expected; };
    // Both axes are multiplied by the gain and y changes sign, so {10, 5} at gain 2 becomes {20,
    // -10}. A non-finite axis turns to zero without spoiling the other one. With no gain given,
    // 1.5 applies.
    const Case cases[] = {
        {"gain 2", {10, 5}, 2.0, {20, -10}},
        {"default sensitivity", {10, 5}, std::nullopt, {15, -7.5}},
        {"fast preset's gain", {22, 3}, PadPreset::fast().gain, {22 * 2.4, -3 * 2.4}},
        {"non-finite dx", {notANumber, 4}, 1.0, {0, -4}},
        {"non-finite dy", {4, -infinity}, 1.0, {4, 0}},
        {"non-finite dy without gain", {2, notANumber}, std::nullopt, {3, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.gain ? c.move.quartzDelta(*c.gain) : c.move.quartzDelta(), c.expected);
    }
    const D noGain = PadCursor{10, 5}.quartzDelta(notANumber);
    EXPECT_EQ(noGain, (D{0, 0}));
    // The comparison above cannot tell -0.0 from 0.0, so the sign bit is checked separately.
    EXPECT_TRUE(std::signbit(noGain.y)); // (0, -0)
}

TEST(PadGate, CostlyCommands)
{
    const QString s = QStringLiteral("pad");
    struct Case { PadCommand command; bool costly; };
    // Sending text is costly even when the text is empty. Among named commands the name decides:
    // "mindmap" is costly, a leftover tap pattern such as "seq:1" is not.
    const Case cases[] = {
        {PadCommand::sendText(QStringLiteral("x"), s), true},
        {PadCommand::sendText(QString(), s), true},
        {PadCommand::named(QStringLiteral("continue"), s), true},
        {PadCommand::named(QStringLiteral("mindmap"), s), true},
        {PadCommand::named(QStringLiteral("animation"), s), true},
        {PadCommand::named(QStringLiteral("view_zoom"), s, 1.25), false},
        {PadCommand::named(QStringLiteral("seq:1"), s), false},
        {PadCommand::tap(s), false},
        {PadCommand::voiceStart(s), false},
        {PadCommand::ttsToggle(s), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command.logToken().toStdString());
        EXPECT_EQ(PadGate::isCostly(c.command), c.costly);
    }
}

TEST(PadGate, CooldownBetweenCostlyCommands)
{
    const PadCommand mindmap = PadCommand::named(QStringLiteral("mindmap"), QStringLiteral("pad"));
    const PadCommand text = PadCommand::sendText(QStringLiteral("你好"), QStringLiteral("pad"));
    const PadCommand tap = PadCommand::tap(QStringLiteral("pad"));
    PadGate gate;
    // Empty until a costly command passes, which is why the first one needs no wait.
    EXPECT_EQ(gate.lastCostly, std::nullopt);
    EXPECT_TRUE(gate.allow(mindmap, 100.0));
    EXPECT_EQ(gate.lastCostly, 100.0);
    EXPECT_TRUE(gate.allow(tap, 101.0));
    EXPECT_EQ(gate.lastCostly, 100.0); // a tap never moves the gate
    // Only 2.4 s have passed since 100.0. The cooldown is shared, so a mindmap holds back a text
    // too.
    EXPECT_FALSE(gate.allow(text, 102.4));
    EXPECT_EQ(gate.lastCostly, 100.0); // a refusal does not restart the cooldown
    // Exactly 2.5 s after the last accepted command is enough.
    EXPECT_TRUE(gate.allow(mindmap, 102.5));
    EXPECT_EQ(gate.lastCostly, 102.5);
    EXPECT_FALSE(gate.allow(mindmap, 104.99));
    EXPECT_TRUE(gate.allow(tap, 104.99));
    // Measured from 102.5, the last accepted command, and not from the refusal at 104.99.
    EXPECT_TRUE(gate.allow(text, 105.0));
}
