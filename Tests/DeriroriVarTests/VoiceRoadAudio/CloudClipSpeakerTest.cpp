#include "DeriroriVarTests/VoiceRoad/CloudVoice.h"
#include "DeriroriVarTests/VoiceRoad/SoundRoom.h"
#include "Speech/ReadAloud.h"
#include "Support/LoopStall.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

// A cloud voice whose sound server takes seconds over every pactl call (within pactl's own
// limit): the stand-in notes "start" when a call begins and "end" once the real pactl answered.
class SlowSpeakerLookup : public ::testing::Test, public CloudVoice {
protected:
    void SetUp() override
    {
        if (const std::string why = soundMissing(room()); !why.empty())
            GTEST_SKIP() << why;
        gateway.route("POST", "/v1/audio/speech",
                      HttpResponse{HttpResponse::Kind::Whole, 200, {{"Content-Type", "audio/wav"}}, quietClip(1)});
        const QString real = QStandardPaths::findExecutable(QStringLiteral("pactl"));
        const QString stub = kit.env.writeFile(QStringLiteral("bin/pactl"),
                                               "#!/bin/sh\necho start >> '" + log().toUtf8() + "'\nsleep 2.5\n'"
                                                   + real.toUtf8() + "' \"$@\"\nrc=$?\necho end >> '"
                                                   + log().toUtf8() + "'\nexit $rc\n");
        QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        kit.env.set("PATH", kit.env.root() + QStringLiteral("/bin:") + qEnvironmentVariable("PATH"));
    }
    [[nodiscard]] QString log() const { return kit.env.root() + QStringLiteral("/pactl-calls"); }
    [[nodiscard]] QStringList calls() const
    {
        QFile file(log());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }
};

TEST_F(SlowSpeakerLookup, TheClipPlaysWithoutHoldingTheWindowWhilePactlWaits)
{
    open(false);
    const QUuid bubble = QUuid::createUuid();
    LoopStall stall;
    cloud->start(QStringLiteral("答案是十二。"), 1.0, bubble, false);
    ASSERT_TRUE(runUntil([&] { return status() == "VerorEzari 播放中"; }, 20000)) << status().toStdString();
    EXPECT_LT(stall.longestMs(), 1000) << "the window stood still while pactl looked for the speaker";
    EXPECT_TRUE(session->voice()->speaking());
    EXPECT_EQ(session->voice()->speakingID(), bubble);
    ASSERT_TRUE(runUntil([&] { return !cloud->clipPlaying(); }, 20000));
    EXPECT_EQ(trace("verorezari play").size(), 1);
}

TEST_F(SlowSpeakerLookup, AReadingStoppedWhileTheSpeakerIsLookedUpNeverPlays)
{
    open(false);
    cloud->start(QStringLiteral("答案是十二。"), 1.0, QUuid::createUuid(), false);
    ASSERT_TRUE(runUntil([&] { return calls().contains(QStringLiteral("start")); }, 20000));
    session->controller<ReadAloud>()->haltMacSpeech();
    // The lookup ends on the shared pool, and its answer comes back to the main thread.
    ASSERT_TRUE(settlePool());
    EXPECT_FALSE(cloud->clipPlaying());
    EXPECT_FALSE(session->voice()->speaking());
    EXPECT_TRUE(trace("verorezari play").isEmpty());
    EXPECT_TRUE(trace("verorezari fail").isEmpty()) << "a stopped reading is no failed one";
}
