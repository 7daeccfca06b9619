/*
 * Runs the page's sound parts against a sound server of the test's own: the list of microphones,
 * and a sentence read aloud that is recorded from the speaker. The server comes up once for the
 * program, and each test is skipped when it or a needed tool is absent.
 */
#include "VoicePageKit.h"

#include "DeriroriVarTests/Voice/SinkRecorder.h"
#include "Speech/ReadAloud.h"
#include "Support/PulseDaemon.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Must stand before pulse, whose initializer reads it: variables at namespace scope in one file
// are initialized in the order they are written.
const QString speakerSink = QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo");

// One sound server for this program (the audio layer keeps its first connection): the
// computer's speaker and a desk microphone; the speaker's monitor is no microphone.
const PulseForRun pulse({.sinks = {{speakerSink, QStringLiteral("Built-in Audio Analog Stereo")}},
                         .source = PulseDaemon::Device{QStringLiteral("desk_mic"), QStringLiteral("桌面麦克风"), {}},
                         .defaultSink = speakerSink});

class VoiceSoundTest : public VoicePageTest {
protected:
    // The skips come first, so no window is opened in vain. The variable is set before the base
    // SetUp because that call creates the session.
    void SetUp() override
    {
        if (!pulse.isRunning())
            GTEST_SKIP() << pulse.whyNot().toStdString();
        for (const char *tool : {"espeak-ng", "parec", "sox"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
        }
        // The computer reads with its own voice, not through the capability hub.
        kit.env.set("RODAZA_CAP_HUB", QStringLiteral("0"));
        VoicePageTest::SetUp();
    }
};

} // namespace

TEST_F(VoiceSoundTest, TheMoreDevicesGroupListsTheSoundServersMicrophones)
{
    showVoicePage();
    EXPECT_EQ(item(QStringLiteral("VoiceInputName-0")), nullptr) << "no list while the group is closed";
    openDevices(true);
    ASSERT_TRUE(runUntil([&] { return item(QStringLiteral("VoiceInputName-0")) != nullptr; }));
    EXPECT_EQ(text(QStringLiteral("VoiceInputName-0")), "桌面麦克风");
    // Means something only after the wait for entry 0: before that the list might not be built
    // yet.
    EXPECT_EQ(item(QStringLiteral("VoiceInputName-1")), nullptr) << "the speaker's monitor is no microphone";

    click(QStringLiteral("VoiceRefreshDevices"));
    EXPECT_EQ(status(), "已刷新设备和语音包。电脑麦克风 1 个：桌面麦克风。默认输出：系统默认输出。");
    EXPECT_EQ(text(QStringLiteral("VoiceRecommend")), "推荐：电脑麦克风、电脑扬声器。已保存的选择不变。");
    shotOf(QStringLiteral("VoicePackages"), QStringLiteral("voice-packages"));
}

TEST_F(VoiceSoundTest, TheComputerHearTestIsHeardOnTheSpeakerAndTheRoutesComeBack)
{
    // Starts from cloud reading with the speaker off, the opposite of what the test sentence
    // needs, so finding both again at the end shows that they were put back.
    session->records()->editSettings([](DeskSettings &s) {
        s.ttsRoute = QStringLiteral("cloud");
        s.speakerEnabled = false;
    });
    showVoicePage();
    openDevices(true);
    QTemporaryDir recordings;
    // Recording starts before the press so that the beginning of the sentence is not lost.
    SinkRecorder onSpeaker(speakerSink, recordings.filePath(QStringLiteral("speaker.wav")));

    click(QStringLiteral("PackComputerHear"));
    EXPECT_EQ(status(), ReadAloud::readingLine);
    // A loaded machine's sound server plays it late; the sentence itself lasts a few seconds.
    ASSERT_TRUE(runUntil([&] { return status() == ReadAloud::finishedLine; }, 90000)) << status().toStdString();
    const auto heard = onSpeaker.stop();
    ASSERT_TRUE(heard);
    // Pure silence has a level of 0, so this bound together with the length tells speech from an
    // empty recording.
    EXPECT_GT(heard->rms, 0.01) << "espeak-ng read the test sentence aloud";
    EXPECT_GT(heard->seconds, 1.0);
    EXPECT_EQ(live().ttsRoute, "cloud") << "the reading route comes back after the test";
    EXPECT_FALSE(live().speakerEnabled);
}
