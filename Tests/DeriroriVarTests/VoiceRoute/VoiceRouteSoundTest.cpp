#include "DeriroriVarTests/VoiceRoad/CloudVoice.h"
#include "Speech/ReadAloud.h"
#include "Speech/VoiceRoute.h"
#include "Support/Printers.h"
#include "Support/PulseDaemon.h"

#include <gtest/gtest.h>

namespace {

// One sound server for this program, there before the first test (the audio layer keeps its
// first connection, which the first session's services make): an HDMI output that is the
// default, the built-in speaker, and a desk microphone.
const PulseForRun room({.sinks = {{hdmiName, "HDMI / DisplayPort 1 Output"}, {builtInName, "Built-in Audio Analog Stereo"}},
                        .source = PulseDaemon::Device{"desk_mic", "桌面麦克风", {}},
                        .defaultSink = hdmiName});

} // namespace

class VoiceRouteSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!room.isRunning())
            GTEST_SKIP() << room.whyNot().toStdString();
        if (const std::string why = soundMissing(*room.operator->()); !why.empty())
            GTEST_SKIP() << why;
        kit.env.set("RODAZA_CAP_HUB", QStringLiteral("0"));
        session = kit.open();
        route = session->controller<VoiceRoute>();
    }
    [[nodiscard]] QString status() const { return session->chat()->statusLine(); }

    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    VoiceRoute *route = nullptr;
    QTemporaryDir recordings;
};

TEST_F(VoiceRouteSound, TheComputerHearTestIsHeardOnTheBuiltInSpeakerAndTheCloudRouteComesBack)
{
    session->records()->editSettings([](DeskSettings &s) {
        s.ttsRoute = QStringLiteral("cloud");
        s.speakerRoute = QStringLiteral("computer");
        s.muted = true;
    });
    SinkRecorder onSpeaker(builtInName, recordings.filePath("speaker.wav"));
    SinkRecorder onHdmi(hdmiName, recordings.filePath("hdmi.wav"));

    route->forceComputerHearTest();

    EXPECT_EQ(status(), ReadAloud::readingLine);
    // The start runs off the main thread: the routes come back once it has.
    EXPECT_TRUE(runUntil([&] { return session->voice()->speaking() || status() != ReadAloud::readingLine; }, 30000));
    EXPECT_EQ(session->records()->settings().ttsRoute, "cloud") << "put back once the reading is under way";
    EXPECT_TRUE(session->records()->settings().muted);
    EXPECT_FALSE(session->speech().cascading);
    ASSERT_TRUE(runUntil([&] { return status() == ReadAloud::finishedLine; }, 30000)) << status().toStdString();
    const auto heard = onSpeaker.stop();
    const auto leaked = onHdmi.stop();
    ASSERT_TRUE(heard && leaked);
    EXPECT_GT(heard->rms, 0.01) << "espeak-ng read the test sentence";
    EXPECT_EQ(leaked->maximum, 0.0);
}

TEST_F(VoiceRouteSound, TheDeviceListNamesTheSoundServersMicrophones)
{
    route->refreshVoiceDevices();
    // The speakers' monitors are no microphones. A list read before the desk had met the
    // server is read again once it has.
    EXPECT_TRUE(runUntil([&] { return status() == "已刷新设备和语音包。电脑麦克风 1 个：桌面麦克风。默认输出：系统默认输出。"; }))
        << status().toStdString();
    EXPECT_EQ(session->voice()->voiceRecommendLine(), "推荐：电脑麦克风、电脑扬声器。已保存的选择不变。");
}
