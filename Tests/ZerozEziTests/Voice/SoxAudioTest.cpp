/*
 * Runs the sample conversion on tones produced by the sox program, which must be installed. Each
 * test makes raw audio at a capture rate, converts it to 16 kHz and compares the result with the
 * input sample by sample. Counting sign changes then confirms that the pitch is unchanged.
 */
#include "Support/Printers.h"
#include "Voice/VoiceModelTab.h"

#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {
// A half-second 440 Hz tone made by sox as headerless little-endian samples.
template <typename Sample>
std::vector<Sample> tone(const QTemporaryDir &dir, int rate)
{
    const bool isFloat = std::is_floating_point_v<Sample>;
    // Rate and format are part of the name, so the float and 16-bit tones made by one test do not
    // overwrite each other.
    const QString path = dir.filePath(QStringLiteral("tone-%1-%2.raw").arg(rate).arg(isFloat ? "f32" : "s16"));
    QProcess sox;
    // -D: no dither, so the 16-bit tone is the float tone rounded
    sox.start(QStringLiteral("sox"), {"-D", "-n", "-r", QString::number(rate), "-c", "1", "-b", isFloat ? "32" : "16", "-e",
                                      isFloat ? "floating-point" : "signed-integer", "-L", "-t", "raw", path, "synth",
                                      "0.5", "sine", "440", "vol", "0.8"});
    // EXPECT is used because ASSERT macros return without a value and so do not compile in a
    // function that returns one.
    EXPECT_TRUE(sox.waitForFinished(20000));
    EXPECT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    std::vector<Sample> samples(size_t(bytes.size()) / sizeof(Sample));
    // The raw bytes are copied as they are, which relies on the machine being little-endian like
    // the file.
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(Sample));
    return samples;
}

std::vector<qint16> pcm(const QByteArray &bytes)
{
    std::vector<qint16> out(size_t(bytes.size()) / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = qint16(quint16(quint8(bytes[qsizetype(2 * i)])) | quint16(quint8(bytes[qsizetype(2 * i + 1)])) << 8);
    return out;
}

// Zero counts as positive here, so -1, 0, 1 is one change and not two.
int signChanges(const std::vector<qint16> &samples)
{
    int changes = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        changes += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
    return changes;
}
}

class SoxAudio : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

TEST_F(SoxAudio, From48kHzEveryThirdSampleAndTheToneSurvives)
{
    const auto input = tone<qint16>(dir, 48000);
    // Half a second at 48 kHz is 24000 samples, and a third of that is 8000.
    ASSERT_EQ(input.size(), 24000u);
    const auto out = pcm(VoiceModelTab::downsampleInt16ToPCM16k(input, 48000));
    ASSERT_EQ(out.size(), 8000u);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], input[3 * i]) << i;
    // 440 Hz for half a second crosses zero about 440 times at either rate
    EXPECT_NEAR(signChanges(out), signChanges(input), 4);
    // A sine crosses zero twice per period: 440 * 0.5 * 2 = 440. The margin of 4 allows for the
    // two ends and for rounding near zero.
    EXPECT_NEAR(signChanges(out), 440, 4);
}

TEST_F(SoxAudio, From8kHzEverySampleTwice)
{
    const auto input = tone<qint16>(dir, 8000);
    // Half a second at 8 kHz is 4000 samples, and writing each one twice gives 8000.
    ASSERT_EQ(input.size(), 4000u);
    const auto out = pcm(VoiceModelTab::downsampleInt16ToPCM16k(input, 8000));
    ASSERT_EQ(out.size(), 8000u);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], input[i / 2]) << i;
    EXPECT_NEAR(signChanges(out), 440, 4);
}

// At the 0.8 peak sox gives 26214 (from 26214.4) and the conversion 26213 (from 26213.6). Scale,
// rounding and cutting together differ by less than 2.3, so whole numbers are at most 2 apart.
TEST_F(SoxAudio, FloatCaptureMatchesSoxOwnSixteenBitSamples)
{
    const auto floats = tone<float>(dir, 48000);
    const auto ints = tone<qint16>(dir, 48000);
    ASSERT_EQ(floats.size(), ints.size());
    const auto out = pcm(VoiceModelTab::downsampleFloatToPCM16k(floats, 48000));
    ASSERT_EQ(out.size(), 8000u);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], ints[3 * i], 2) << i; // sox scales by 32768 and rounds; we by 32767 and cut
}
