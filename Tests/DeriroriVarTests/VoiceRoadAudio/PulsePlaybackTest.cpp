#include "DeriroriVarTests/VoiceRoad/SoundRoom.h"
#include "Voice/EspeakEngines.h"
#include "Voice/PulsePlayback.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

// The desk's streams the server holds now.
qsizetype streamsPlaying()
{
    const auto listed = room().pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    return listed ? listed->split(u'\n', Qt::SkipEmptyParts).size() : -1;
}

// A WAV file as espeak-ng writes one while it renders: the header's sizes at their largest,
// then 22,050 Hz mono samples as they come.
class GrowingWave {
public:
    explicit GrowingWave(const QString &path) : m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly))
            return;
        QByteArray header("RIFF\x24\xf0\xff\x7f" "WAVE" "fmt ", 16);
        const auto put16 = [&header](quint16 v) { header.append(reinterpret_cast<const char *>(&v), 2); };
        const auto put32 = [&header](quint32 v) { header.append(reinterpret_cast<const char *>(&v), 4); };
        put32(16);
        put16(1);
        put16(1);
        put32(rate);
        put32(rate * 2);
        put16(2);
        put16(16);
        header.append("data\x00\xf0\xff\x7f", 8);
        m_file.write(header);
        m_file.flush();
    }
    // seconds of a tone, written at once.
    void add(double seconds)
    {
        QByteArray pcm(qsizetype(seconds * rate) * 2, '\0');
        for (qsizetype i = 0; i < pcm.size() / 2; ++i)
            qToLittleEndian<qint16>(qint16(8192 * std::sin(double(m_written++) * 0.2)), pcm.data() + i * 2);
        m_file.write(pcm);
        m_file.flush();
    }

private:
    static constexpr quint32 rate = 22050;
    QFile m_file;
    qint64 m_written = 0;
};

} // namespace

TEST(PulsePlayback, SaysWhatBecameOfEachPlaybackAndLeavesNoStreamBehind)
{
    if (const std::string why = soundMissing(room()); !why.empty())
        GTEST_SKIP() << why;
    const struct {
        const char *name;
        QString sink;
        double seconds = 1; // of tone
        bool stopWhilePlaying = false;
        std::optional<bool> played = {}; // none: no word at all
    } cases[] = {
        {"played to its end", builtInName, 0.6, false, true},
        {"on a sink unplugged since it was picked", QStringLiteral("alsa_output.usb-gone.analog-stereo"), 0.6, false, false},
        {"stopped while it plays", builtInName, 8, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto wave = EspeakEngines::readWave(toneAmidQuiet(0.2, c.seconds, 0.2));
        ASSERT_TRUE(wave);
        PulsePlayback playback;
        std::vector<bool> finished;
        QObject::connect(&playback, &PulsePlayback::finished, [&finished](bool played) { finished.push_back(played); });
        playback.play({wave->sampleRate, wave->channels, wave->samples}, c.sink);
        EXPECT_TRUE(playback.isPlaying());
        if (c.stopWhilePlaying) {
            ASSERT_TRUE(runUntil([] { return streamsPlaying() == 1; }));
            playback.stop();
            EXPECT_FALSE(playback.isPlaying());
            // Well before the clip would have ended by itself.
            EXPECT_TRUE(runUntil([] { return streamsPlaying() == 0; }, 3000)) << "the stream is let go at once";
            // Whatever the playing thread reports after its stop is dropped.
            runUntil([] { return false; }, 300);
            EXPECT_EQ(finished.size(), 0u);
            continue;
        }
        ASSERT_TRUE(runUntil([&] { return finished.size() == 1; }));
        EXPECT_EQ(finished.front(), *c.played);
        EXPECT_FALSE(playback.isPlaying());
        EXPECT_EQ(streamsPlaying(), 0);
    }
}

// The tool renders a first part, stops for a while (a loaded machine) so the speaker plays out
// all it was given, then writes a last few samples and ends: the playback ends too, however
// short that last piece is.
TEST(PulsePlayback, AGrowingFileWhoseLastSamplesComeAfterAPauseEnds)
{
    if (const std::string why = soundMissing(room()); !why.empty())
        GTEST_SKIP() << why;
    QTemporaryDir dir;
    const struct {
        const char *name;
        double last; // seconds
    } cases[] = {
        {"a few milliseconds", 0.005},
        {"less than the server starts a stream on", 0.015},
        {"half a second", 0.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".wav"));
        GrowingWave wave(path);
        wave.add(0.3);
        PulsePlayback playback;
        bool began = false;
        std::vector<bool> finished;
        QObject::connect(&playback, &PulsePlayback::began, [&began] { began = true; });
        QObject::connect(&playback, &PulsePlayback::finished, [&finished](bool played) { finished.push_back(played); });
        playback.playGrowing(path, builtInName);
        ASSERT_TRUE(runUntil([&] { return began; }));
        // Well past the first part's end: the stream runs dry.
        runUntil([] { return false; }, 1000);
        EXPECT_TRUE(finished.empty()) << "the playback ended while its writer was still writing";
        wave.add(c.last);
        playback.writerEnded(true);
        ASSERT_TRUE(runUntil([&] { return !finished.empty(); }, 8000)) << "the playback never ended";
        EXPECT_EQ(finished, std::vector<bool>{true});
        EXPECT_FALSE(playback.isPlaying());
        EXPECT_TRUE(runUntil([] { return streamsPlaying() == 0; }, 3000));
    }
}
