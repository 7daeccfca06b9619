/*
 * Checks the microphone loudness gate at three levels: the level of one block, the meter that adds
 * up loud time across blocks, and the rule for when the gate may run. The meter carries state from
 * push to push, so the order of pushes within a test matters. Its two numbers are the loud time so
 * far and the cool-down still to run, both in seconds.
 */
#include "Dialog/BargeInRules.h"
#include "Dialog/EnergyBarge.h"

#include "Support/Printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The amplitude is a peak, so over whole periods the RMS is amplitude / √2: a peak of 0.5 gives
// about -9 dBFS, far above the gate.
std::vector<float> sine(int count, double amplitude, double hz = 440, double rate = 16000)
{
    std::vector<float> out(count);
    for (int i = 0; i < count; ++i)
        out[i] = float(amplitude * std::sin(2 * M_PI * hz * i / rate));
    return out;
}

TEST(EnergyBarge, Levels)
{
    const std::vector<float> zeros(320, 0.0f);
    std::vector<float> square(320);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = i % 2 ? 1.0f : -1.0f;
    // Silence and an empty block both give minus infinity, so neither can pass the gate.
    EXPECT_EQ(EnergyBarge::dbfs(std::span<const float>()), -INFINITY);
    EXPECT_EQ(EnergyBarge::dbfs(zeros), -INFINITY);
    EXPECT_DOUBLE_EQ(EnergyBarge::dbfs(square), 0.0);
    // RMS 0.02 / √2 = 0.01414, and 20 * log10 of that is -36.99, just under the gate.
    const auto quiet = sine(16000, 0.02);
    EXPECT_NEAR(EnergyBarge::dbfs(quiet), -36.99, 0.02);
    EXPECT_FALSE(EnergyBarge::aboveGate(quiet));
    EXPECT_FALSE(EnergyBarge::aboveGate(std::span<const float>()));
    // The gate lies no lower than -36 dBFS, and a level of exactly -36 does not pass.
    EXPECT_FALSE(EnergyBarge::aboveGate(-36.0));
    EXPECT_TRUE(EnergyBarge::aboveGateRMS(EnergyBarge::linearRMS * 1.001));
    EXPECT_FALSE(EnergyBarge::aboveGateRMS(0));
    EXPECT_EQ(EnergyBarge::liveProof(-12.345), QStringLiteral("energy barge tts db=-12.3"));
    EXPECT_EQ(EnergyBarge::liveProof(-INFINITY), QStringLiteral("energy barge tts db=-inf"));
}

TEST(EnergyBargeMeter, SustainCooldownAndRestart)
{
    const auto loud = sine(320, 0.5);
    const std::vector<float> silent(320, 0.0f);
    EnergyBargeMeter meter;
    EXPECT_FALSE(meter.push(loud, 16000).fired);
    EXPECT_FALSE(meter.push(loud, 16000).fired);
    const EnergyBargeTick third = meter.push(loud, 16000);
    EXPECT_TRUE(third.fired); // 60 ms >= 45 ms
    EXPECT_TRUE(third.above);
    // Firing clears the loud time and starts a cool-down of 0.5 s.
    EXPECT_EQ(meter, (EnergyBargeMeter{0, 0.5}));
    // 25 blocks of 20 ms use up the 0.5 s, and loud time is not counted meanwhile.
    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(meter.push(loud, 16000).fired);
    }
    EXPECT_EQ(meter.cooldownRemaining, 0);
    EXPECT_EQ(meter.overSeconds, 0);
    EXPECT_FALSE(meter.push(loud, 16000).fired); // the 26th starts a new count
    EXPECT_DOUBLE_EQ(meter.overSeconds, 0.02);
    // One quiet block resets the count.
    EXPECT_FALSE(meter.push(silent, 16000).above);
    EXPECT_EQ(meter.overSeconds, 0);
}

TEST(EnergyBargeMeter, EdgeBlocks)
{
    EnergyBargeMeter meter;
    // Nine 80-sample blocks are exactly 720 samples.
    const auto small = sine(80, 0.5, 1000);
    // Eight blocks make 40 ms; the ninth reaches 45 ms, which is enough because the limit is
    // inclusive.
    for (int i = 0; i < 8; ++i)
        ASSERT_FALSE(meter.push(small, 16000).fired) << i;
    EXPECT_TRUE(meter.push(small, 16000).fired);

    // During cool-down an empty block changes nothing but the count.
    const EnergyBargeTick empty = meter.push({}, 16000);
    EXPECT_EQ(empty, (EnergyBargeTick{-INFINITY, false, false}));
    EXPECT_DOUBLE_EQ(meter.cooldownRemaining, 0.5);

    // A rate of 0 counts as 16 kHz: 720 samples fire at once.
    EnergyBargeMeter other;
    EXPECT_TRUE(other.push(sine(720, 0.5), 0).fired);
    EnergyBargeMeter relaxed{0.03, 0.2};
    // Relaxing drops the loud time but leaves the cool-down running.
    relaxed.relax();
    EXPECT_EQ(relaxed, (EnergyBargeMeter{0, 0.2}));
}

TEST(BargeInRules, RunCondition)
{
    // The source name is compared with its case, so "Computer" is refused.
    EXPECT_TRUE(BargeInRules::allowsEnergyMic(true, "computer", false));
    EXPECT_FALSE(BargeInRules::allowsEnergyMic(true, "phone", false));
    EXPECT_FALSE(BargeInRules::allowsEnergyMic(true, "computer", true));
    EXPECT_FALSE(BargeInRules::allowsEnergyMic(false, "computer", false));
    EXPECT_FALSE(BargeInRules::allowsEnergyMic(true, "Computer", false));
}

} // namespace
