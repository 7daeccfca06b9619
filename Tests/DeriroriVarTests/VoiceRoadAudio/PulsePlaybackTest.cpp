#include "DeriroriVarTests/VoiceRoad/SoundRoom.h"
#include "Voice/EspeakEngines.h"
#include "Voice/PulsePlayback.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// The desk's streams the server holds now.
qsizetype streamsPlaying()
{
    const auto listed = room().pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    return listed ? listed->split(u'\n', Qt::SkipEmptyParts).size() : -1;
}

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
