#include "Dialog/EnergyBarge.h"

#include "Support/ChildProcess.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr int blockSamples = 320; // 20 ms at 16 kHz

// 16 kHz mono 32-bit float samples, as the desk's microphone tap hands them over.
std::vector<float> readRaw(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> out(size_t(bytes.size()) / sizeof(float));
    std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(float));
    return out;
}

const QStringList rawOut{"-r", "16000", "-c", "1", "-e", "floating-point", "-b", "32", "-t", "raw"};

// sox synthesising one second of a signal: {"sine", "440"} with a volume factor.
std::vector<float> synth(const TestEnvironment &env, const QString &name, const QStringList &signal, double volume)
{
    const QString out = env.root() + u'/' + name + QStringLiteral(".raw");
    const auto r = ChildProcess::run(QStringLiteral("sox"),
                                     QStringList{"-D", "-n"} + rawOut + QStringList{out, "synth", "1"} + signal
                                         + QStringList{"vol", QString::number(volume)},
                                     20000);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return readRaw(out);
}

struct Fed {
    QList<int> firedBlocks;
    int aboveBlocks = 0;
};

Fed feed(const std::vector<float> &samples)
{
    EnergyBargeMeter meter;
    Fed run;
    for (size_t at = 0, block = 0; at + blockSamples <= samples.size(); at += blockSamples, ++block) {
        const EnergyBargeTick tick = meter.push(std::span<const float>(samples.data() + at, blockSamples), 16000);
        run.aboveBlocks += tick.above ? 1 : 0;
        if (tick.fired)
            run.firedBlocks << int(block);
    }
    return run;
}

TEST(BargeInAudio, SilenceAndQuietTonesNeverFire)
{
    TestEnvironment env;
    const auto silence = synth(env, "silence", {"sine", "440"}, 0);
    ASSERT_EQ(silence.size(), 16000u);
    EXPECT_TRUE(feed(silence).firedBlocks.isEmpty());
    // A sine of amplitude 0.02 sits near -37 dBFS, just under the gate.
    const auto quiet = synth(env, "quiet", {"sine", "440"}, 0.02);
    ASSERT_EQ(quiet.size(), 16000u);
    EXPECT_EQ(feed(quiet).aboveBlocks, 0);
}

TEST(BargeInAudio, LoudToneFiresOnTheThirdBlockThenEveryCooldown)
{
    TestEnvironment env;
    const auto tone = synth(env, "tone", {"sine", "300"}, 0.3);
    ASSERT_EQ(tone.size(), 16000u);
    // 3 blocks to fire, 25 blocks of cool-down, 3 blocks again: 2, 30, 58 ...
    EXPECT_EQ(feed(tone).firedBlocks, (QList<int>{2, 30}));
}

TEST(BargeInAudio, SpokenSentenceInterrupts)
{
    TestEnvironment env;
    const QString wav = env.root() + QStringLiteral("/speech.wav");
    const auto spoken = ChildProcess::run(QStringLiteral("espeak-ng"),
                                          {"-v", "cmn", "-w", wav, "--", QStringLiteral("老师，第三题我不会做")}, 30000);
    ASSERT_EQ(spoken.exitCode, 0) << spoken.err.toStdString();
    const QString raw = env.root() + QStringLiteral("/speech.raw");
    // Half a second of silence first, as when the pupil starts talking over the answer.
    const auto converted = ChildProcess::run(QStringLiteral("sox"), QStringList{"-D", wav} + rawOut + QStringList{raw, "pad", "0.5", "0"},
                                             30000);
    ASSERT_EQ(converted.exitCode, 0) << converted.err.toStdString();
    const auto samples = readRaw(raw);
    ASSERT_GT(samples.size(), 16000u);
    const Fed run = feed(samples);
    ASSERT_FALSE(run.firedBlocks.isEmpty());
    EXPECT_GE(run.firedBlocks.first(), 25 + 2); // not in the leading silence
    for (qsizetype i = 1; i < run.firedBlocks.size(); ++i)
        EXPECT_GE(run.firedBlocks.at(i) - run.firedBlocks.at(i - 1), 28); // cool-down, then 45 ms
}

} // namespace
