#include "DeriroriVarTests/VoiceRoad/CloudVoice.h"
#include "DeriroriVarTests/VoiceRoad/SoundRoom.h"
#include "Speech/ReadAloud.h"
#include "Support/LoopStall.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

// A cloud voice whose sound server stands still (stopped) for a while as the clip looks for the
// built-in speaker: the look-up waits off the main thread, within its limits.
class SlowSpeakerLookup : public ::testing::Test, public CloudVoice {
protected:
    void SetUp() override
    {
        if (const std::string why = soundMissing(room()); !why.empty())
            GTEST_SKIP() << why;
        gateway.route("POST", "/v1/audio/speech",
                      HttpResponse{HttpResponse::Kind::Whole, 200, {{"Content-Type", "audio/wav"}}, quietClip(1)});
    }
    // Less than the 2 s the look-up waits for each answer.
    static constexpr int standsStillMs = 1500;
};

TEST_F(SlowSpeakerLookup, TheClipPlaysWithoutHoldingTheWindowWhileTheSoundServerStandsStill)
{
    open(false);
    const QUuid bubble = QUuid::createUuid();
    LoopStall stall;
    const auto stopped = room().freeze(standsStillMs);
    cloud->start(QStringLiteral("答案是十二。"), 1.0, bubble, false);
    ASSERT_TRUE(runUntil([&] { return status() == "VerorEzari 播放中"; }, 20000)) << status().toStdString();
    EXPECT_LT(stall.longestMs(), 1000) << "the window stood still while the sound server was asked for the speaker";
    EXPECT_TRUE(session->voice()->speaking());
    EXPECT_EQ(session->voice()->speakingID(), bubble);
    ASSERT_TRUE(runUntil([&] { return !cloud->clipPlaying(); }, 20000));
    EXPECT_EQ(trace("verorezari play").size(), 1);
}

TEST_F(SlowSpeakerLookup, AReadingStoppedWhileTheSpeakerIsLookedUpNeverPlays)
{
    open(false);
    auto stopped = room().freeze(standsStillMs);
    cloud->start(QStringLiteral("答案是十二。"), 1.0, QUuid::createUuid(), false);
    // The clip is fetched from the loopback gateway at once; the look-up then waits on the server.
    runUntil([] { return false; }, 500);
    session->controller<ReadAloud>()->haltMacSpeech();
    stopped.reset();
    // The lookup ends on the shared pool, and its answer comes back to the main thread.
    ASSERT_TRUE(settlePool());
    EXPECT_FALSE(cloud->clipPlaying());
    EXPECT_FALSE(session->voice()->speaking());
    EXPECT_TRUE(trace("verorezari play").isEmpty());
    EXPECT_TRUE(trace("verorezari fail").isEmpty()) << "a stopped reading is no failed one";
}
