/*
 * Checks the espeak-ng command line, the sound it renders and the reader for the WAV files it
 * writes. The rendering tests run the real tool with the engine's own arguments and measure the
 * file with sox, and are skipped where either is missing. The reader is also given small WAV files
 * built in memory, so damaged and unsupported ones can be tried without any tool.
 */
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Voice/EspeakEngines.h"
#include "SoxStat.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

struct Render {
    // Stays -1 unless the process ends normally, so a crash is not taken for success.
    int exitCode = -1;
    QString path;
};

// espeak-ng run with the engine's own arguments, into a WAV file.
Render render(const QTemporaryDir &dir, const QString &name, const QString &text, double multiplier)
{
    const QString path = dir.filePath(name);
    QProcess p;
    // Arguments go as a list with no shell between, so the text needs no quoting.
    p.start(QStringLiteral("espeak-ng"), EspeakEngines::arguments(QStringLiteral("cmn"), multiplier, text, path));
    p.waitForFinished(60'000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, path};
}

bool haveTools()
{
    return !QStandardPaths::findExecutable("espeak-ng").isEmpty() && !QStandardPaths::findExecutable("sox").isEmpty();
}

// RIFF numbers are little-endian whatever the machine's own order.
QByteArray le16(quint16 v)
{
    QByteArray b(2, 0);
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}

// A RIFF file with the given format fields and sample bytes.
QByteArray wave(quint16 format, quint16 channels, quint32 rate, quint16 bits, const QByteArray &samples,
                const QByteArray &extraChunk = {})
{
    // The two derived fields are bytes per second and bytes per frame: 22050 Hz mono at 16 bits
    // gives 44100 and 2.
    const QByteArray fmt = le16(format) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8)
        + le16(channels * bits / 8) + le16(bits);
    const QByteArray body = "WAVE" + QByteArray("fmt ") + le32(fmt.size()) + fmt + extraChunk + "data"
        + le32(samples.size()) + samples;
    // The outer size counts from "WAVE" on, without the first 8 bytes. With 4 sample bytes and no
    // extra chunk it is 40, in a file of 48.
    return "RIFF" + le32(body.size()) + body;
}

} // namespace

TEST(EspeakEngines, ArgumentsPutTheTextAfterTheOptions)
{
    // Both speeds fit 175 words a minute at 1.0: 1.5 gives 262.5, rounded to 263, while 0.3 is
    // raised to 0.65 and gives 113.75, rounded to 114. The "--" ends the options, so a text with a
    // leading dash stays text. Without a path there is no -w.
    EXPECT_EQ(EspeakEngines::arguments("cmn", 1.5, "-w /etc/passwd"),
              (QStringList{"-v", "cmn", "-s", "263", "--", "-w /etc/passwd"}));
    EXPECT_EQ(EspeakEngines::arguments("yue", 0.3, "你好", "/tmp/x.wav"),
              (QStringList{"-v", "yue", "-s", "114", "-w", "/tmp/x.wav", "--", "你好"}));
}

TEST(EspeakEngines, RendersAudibleMandarinOfAPlausibleLength)
{
    if (!haveTools())
        GTEST_SKIP() << "espeak-ng or sox is not installed (scripts/setup installs them)";
    QTemporaryDir dir;
    const QString text = QStringLiteral("今天我们学习分数的加法，先通分，再把分子相加。");
    const Render normal = render(dir, "normal.wav", text, 1.0);
    ASSERT_EQ(normal.exitCode, 0);
    const auto stat = SoxStat::of(normal.path);
    ASSERT_TRUE(stat.has_value());
    // 22 characters of Mandarin: a few seconds, clearly not silence.
    EXPECT_GT(stat->seconds, 2.0);
    EXPECT_LT(stat->seconds, 15.0);
    EXPECT_GT(stat->rms, 0.02);
    EXPECT_GT(stat->maximum, 0.2);

    // The player reads what espeak-ng wrote: 16-bit PCM whose length agrees with sox.
    QFile file(normal.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto pcm = EspeakEngines::readWave(file.readAll());
    ASSERT_TRUE(pcm.has_value());
    EXPECT_EQ(pcm->bitsPerSample, 16);
    EXPECT_EQ(pcm->channels, 1);
    EXPECT_GT(pcm->sampleRate, 8000);
    // Mono samples of 2 bytes, so bytes / (2 x rate) is the length in seconds.
    EXPECT_NEAR(double(pcm->samples.size()) / (2.0 * pcm->sampleRate), stat->seconds, 0.05);

    // The rate reaches the tool: twice the speed is clearly shorter than 0.65.
    const auto fast = SoxStat::of(render(dir, "fast.wav", text, 2.0).path);
    const auto slow = SoxStat::of(render(dir, "slow.wav", text, 0.65).path);
    ASSERT_TRUE(fast && slow);
    // The speeds differ about threefold (2.0 / 0.65), so a factor of 1.8 leaves plenty of slack.
    EXPECT_LT(fast->seconds * 1.8, slow->seconds);
}

TEST(EspeakEngines, ATextThatLooksLikeAnOptionIsSpoken)
{
    if (!haveTools())
        GTEST_SKIP() << "espeak-ng or sox is not installed (scripts/setup installs them)";
    QTemporaryDir dir;
    const Render r = render(dir, "dash.wav", "-w 负数减去负数", 1.0);
    ASSERT_EQ(r.exitCode, 0);
    const auto stat = SoxStat::of(r.path);
    ASSERT_TRUE(stat.has_value());
    EXPECT_GT(stat->rms, 0.02);
    EXPECT_GT(stat->seconds, 1.0) << "the whole text was read, options and all";
}

TEST(EspeakEngines, ReadWaveTakesSixteenBitPcmOnly)
{
    // The length is given because the bytes hold zeros, and a plain C string would end at the
    // first.
    const QByteArray samples("\x01\x00\x02\x00", 4);
    struct Case {
        const char *name;
        QByteArray file;
        bool ok;
    };
    // The LIST chunk has an odd size of 3 and a padding byte that its size leaves out, so a reader
    // must step over 4 bytes to land on "data". The cut at 36 keeps the 12-byte RIFF header and
    // the 24-byte fmt chunk, and ends just before "data".
    const Case cases[] = {
        {"pcm", wave(1, 1, 22050, 16, samples), true},
        {"a chunk before data is skipped", wave(1, 1, 22050, 16, samples, "LIST" + le32(3) + "abc" + '\0'), true},
        {"not RIFF", "RIFX" + wave(1, 1, 22050, 16, samples).mid(4), false},
        {"float samples", wave(3, 1, 22050, 32, samples), false},
        {"8-bit", wave(1, 1, 22050, 8, samples), false},
        {"no channels", wave(1, 0, 22050, 16, samples), false},
        {"cut before data", wave(1, 1, 22050, 16, samples).left(36), false},
        {"empty", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = EspeakEngines::readWave(c.file);
        EXPECT_EQ(parsed.has_value(), c.ok);
        if (parsed && c.ok) {
            EXPECT_EQ(parsed->samples, samples);
        }
    }
    // Sizes left at their maximum (a stream that could not be rewound) run to the end.
    QByteArray open = wave(1, 1, 22050, 16, samples);
    // The data size is the 4 bytes right before the samples, here at offset 48 - 4 - 4 = 40.
    qToLittleEndian<quint32>(0xFFFFFFFF, open.data() + open.size() - samples.size() - 4);
    // A failed parse becomes an empty Wave, so the comparison fails cleanly.
    EXPECT_EQ(EspeakEngines::readWave(open).value_or(EspeakEngines::Wave{}).samples, samples);
}
