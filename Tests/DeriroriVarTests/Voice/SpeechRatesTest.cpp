/*
 * Checks how one speed multiplier is turned into the rate each speech engine expects, and how the
 * speed menu makes room for the current value. The multiplier is first normalized, and the engine
 * rates and the menu entry follow from that normalized value.
 */
#include "Voice/SpeechRates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(SpeechRates, OneMultiplierGivesEachEngineItsRate)
{
    struct Case {
        const char *name;
        double multiplier;
        double normalized;
        int wordsPerMinute;
        double synthesizerRate;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Normalizing rounds to two decimals and clamps to 0.65 to 2.0, but NaN and infinity give 1.5,
    // not a limit. Words per minute are 175 times the result: 0.3 becomes 0.65, then 113.75, then
    // 114. The synthesizer rate is the result minus 1.
    const Case cases[] = {
        {"normal", 1.0, 1.0, 175, 0.0},
        {"NaN reads at 1.5", nan, 1.5, 263, 0.5},
        {"infinity reads at 1.5", std::numeric_limits<double>::infinity(), 1.5, 263, 0.5},
        {"262.5 words round away from zero", 1.5, 1.5, 263, 0.5},
        {"0.3 reads at 0.65", 0.3, 0.65, 114, -0.35},
        {"0.65 gives 114", 0.65, 0.65, 114, -0.35},
        {"5 reads at 2", 5.0, 2.0, 350, 1.0},
        {"two decimals", 1.234, 1.23, 215, 0.23},
        {"half a hundredth rounds up", 1.125, 1.13, 198, 0.13},
        {"negative", -2.0, 0.65, 114, -0.35},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(SpeechRates::normalized(c.multiplier), c.normalized);
        EXPECT_EQ(SpeechRates::wordsPerMinute(c.multiplier), c.wordsPerMinute);
        EXPECT_NEAR(SpeechRates::synthesizerRate(c.multiplier), c.synthesizerRate, 1e-9);
    }
}

TEST(SpeechRates, MenuAddsTheCurrentRateOnlyWhenNoEntryIsWithinAHundredth)
{
    const QList<double> base{0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
    struct Case {
        const char *name;
        double current;
        QList<double> expected;
    };
    // In doubles, 1.01 - 1.0 comes out slightly above 0.01, so the hundredth has to be compared
    // with some slack for 1.01 to count as 1.0.
    const Case cases[] = {
        {"1.1 slots in", 1.1, {0.75, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0}},
        {"1.004 is 1.0", 1.004, base},
        {"1.01 is within a hundredth", 1.01, base},
        {"1.02 is not", 1.02, {0.75, 1.0, 1.02, 1.25, 1.5, 1.75, 2.0}},
        {"0.3 adds 0.65 in front", 0.3, {0.65, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0}},
        {"3 is 2.0", 3.0, base},
        {"NaN is 1.5", std::nan(""), base},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<double> menu = SpeechRates::menu(c.current);
        // Stops on a size mismatch, as the loop would otherwise read past the end of expected.
        ASSERT_EQ(menu.size(), c.expected.size());
        for (qsizetype i = 0; i < menu.size(); ++i)
            EXPECT_NEAR(menu.at(i), c.expected.at(i), 1e-9) << "entry " << i;
    }
}
