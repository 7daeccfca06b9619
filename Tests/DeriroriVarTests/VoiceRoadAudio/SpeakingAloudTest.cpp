/*
 * Readings played through the real sound server of room(), where HDMI is the default output and
 * the built-in speaker is not. Clips come from the test's gateway or from the desk's own voice; a
 * test starts a reading, waits on the status line and the speaking state, and then checks how it
 * ended. Where the sound itself matters, a SinkRecorder is opened on an output before the reading
 * starts and stopped once it is over. The server is shared by the whole program, so a test must
 * leave the outputs and the default as it found them.
 */
#include "DeriroriVarTests/VoiceRoad/CloudVoice.h"
#include "DeriroriVarTests/VoiceRoad/VoiceDesk.h"
#include "DeriroriVarTests/VoiceRoad/SoundRoom.h"
#include "Support/Printers.h"
#include "Support/PulseDaemon.h"
#include "Voice/PulsePlayback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

class SpeakingAloud : public ::testing::Test, public CloudVoice {
protected:
    void SetUp() override
    {
        // Skipping in SetUp() keeps the test body from running, so the tests need no check of
        // their own.
        if (const std::string why = soundMissing(room()); !why.empty())
            GTEST_SKIP() << why;
    }
    // Each test gets its own fixture and so its own directory, which is why the tests can reuse
    // the same file names.
    QTemporaryDir recordings;
};

} // namespace

TEST_F(SpeakingAloud, TheGatewayClipPlaysOnTheBuiltInSpeakerAndALateOneIsDropped)
{
    const QByteArray spoken = spokenClip(QStringLiteral("答案是十二。"));
    ASSERT_FALSE(spoken.isEmpty());
    const QByteArray late = quietClip(1);
    int asked = 0;
    std::mutex lock;
    // The handler holds the counter, the lock and both clips by reference, so no request may still
    // reach it once the test body has returned.
    gateway.route("POST", "/v1/audio/speech", [&](const HttpRequest &) {
        const std::lock_guard hold(lock);
        // The first request answers after the second has been made and answered.
        if (++asked == 1)
            return HttpResponse::raw({"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: "
                                      + QByteArray::number(late.size()) + "\r\n\r\n" + late},
                                     1500);
        return HttpResponse{HttpResponse::Kind::Whole, 200, {{"Content-Type", "audio/wav"}}, spoken};
    });
    open(false);
    SinkRecorder onSpeaker(builtInName, recordings.filePath("speaker.wav"));
    SinkRecorder onHdmi(hdmiName, recordings.filePath("hdmi.wav"));
    cloud->start(QStringLiteral("第一遍。"), 1.5, std::nullopt, false);
    // The second reading must not start before the gateway has the first request, or the two could
    // swap places in the count and get each other's clip.
    ASSERT_TRUE(runUntil([&] { return gateway.requests().size() == 1; }));
    cloud->start(QStringLiteral("答案是十二。"), 1.5, std::nullopt, false);
    ASSERT_TRUE(runUntil([&] { return status() == "VerorEzari 播放中"; }));
    ASSERT_TRUE(runUntil([&] { return gateway.requests().size() == 2; }));
    // Without this wait the late answer might still be on its way, and the single play line below
    // would not show that it was dropped.
    ASSERT_TRUE(runUntil([&] { return cloud->requestsUnderWay() == 0; })) << "the first answer came and was dropped";
    ASSERT_TRUE(runUntil([&] { return !cloud->clipPlaying(); }));
    // The byte count tells which clip was played: it must be the spoken one, and there must be no
    // second line for the late one.
    EXPECT_EQ(trace("verorezari play"), QStringList{"status verorezari play bytes=" + QString::number(spoken.size())});
    const auto heard = onSpeaker.stop();
    const auto leaked = onHdmi.stop();
    ASSERT_TRUE(heard && leaked) << heard.has_value() << leaked.has_value();
    EXPECT_GT(heard->rms, 0.01);
    // Exactly zero is a fair demand: a null sink carries only what is played to it, so any other
    // value means that part of a reading went to HDMI.
    EXPECT_EQ(leaked->maximum, 0.0);
    EXPECT_EQ(room().defaultSink(), hdmiName) << "the default output is never changed";
}

TEST_F(SpeakingAloud, APlayerPlaysOnItsSpeakersSinkElseOnTheDefaultOutput)
{
    const struct {
        std::optional<QString> speaker;
        QString device;
    } cases[] = {
        {builtInName, builtInName},
        {std::nullopt, hdmiName},
        {QStringLiteral("alsa_output.usb-gone.analog-stereo"), hdmiName}, // unplugged since it was picked
    };
    for (const auto &c : cases) {
        // Only the name is filled in, so the sink has to be found by name among those the server
        // lists now; with no speaker, or with a name that is gone, the default is taken.
        const auto speaker = c.speaker ? std::optional(AudioSink{.name = *c.speaker}) : std::nullopt;
        EXPECT_EQ(PulsePlayback::sinkFor(speaker), c.device) << c.speaker.value_or("none").toStdString();
    }
}

TEST_F(SpeakingAloud, AClipThatPlaysOutEndsTheReading)
{
    // The helper opens a CloudVoice of its own; the fixture only adds the check for sound. The 0.4
    // s clip plays out with both outputs still plugged in.
    expectTheClipsEndEndsTheReading(0.4, false);
}

TEST_F(SpeakingAloud, AClipWhoseOutputRunsDryForAMomentIsHeardToItsEnd)
{
    // 1.5 s of quiet, 1 s of tone and 3.5 s of quiet make 6 s. The busy spell runs from about 0.5
    // s to 4.5 s, so the tone, from 1.5 s to 2.5 s, falls wholly inside it and about 1.5 s of
    // quiet is left afterwards.
    gateway.route("POST", "/v1/audio/speech",
                  HttpResponse{HttpResponse::Kind::Whole, 200, {{"Content-Type", "audio/wav"}}, toneAmidQuiet(1.5, 1.0, 3.5)});
    open(false);
    SinkRecorder onSpeaker(builtInName, recordings.filePath("speaker.wav"));
    const QUuid bubble = QUuid::createUuid();
    cloud->start(QStringLiteral("答案是十二。"), 1.0, bubble, false);
    ASSERT_TRUE(runUntil([&] { return status() == "VerorEzari 播放中"; }));
    // The output takes its first samples, far fewer than the quiet before the tone. Then the
    // main thread is busy for longer than the test server's sink holds (under two seconds): an
    // output fed from it would run dry. The clip's quiet ending outlasts the busy spell, so the
    // reading is still on afterwards, and the tone must be heard before it ends.
    runUntil([] { return false; }, 500);
    // A sleep and not runUntil(), which would keep the event loop turning and so never starve an
    // output fed from it.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    // Delivers what queued up during the sleep, so that a reading ended too early shows in the
    // next two checks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(session->voice()->speaking()) << "the reading goes on after the dry spell";
    EXPECT_TRUE(cloud->clipPlaying());
    ASSERT_TRUE(runUntil([&] { return !session->voice()->speaking(); }, 15000));
    EXPECT_EQ(status(), QString());
    EXPECT_FALSE(cloud->clipPlaying());
    const auto heard = onSpeaker.stop();
    ASSERT_TRUE(heard);
    // The peak is checked and not the average, which the clip's 5 s of quiet would pull down.
    EXPECT_GT(heard->maximum, 0.2) << "the tone after the dry spell is played before the reading ends";
}

TEST_F(SpeakingAloud, TheDesksOwnVoiceIsHeardOnTheBuiltInSpeaker)
{
    // Set before the session opens, as VoiceDesk does, so that the routes in the settings decide
    // who reads.
    kit.env.set("RODAZA_CAP_HUB", QStringLiteral("0"));
    session = kit.open();
    session->records()->editSettings([](DeskSettings &s) {
        s.ttsRoute = QStringLiteral("computer");
        s.speakerRoute = QStringLiteral("computer");
    });
    auto *reading = session->controller<ReadAloud>();
    SinkRecorder onSpeaker(builtInName, recordings.filePath("speaker.wav"));
    SinkRecorder onHdmi(hdmiName, recordings.filePath("hdmi.wav"));
    const QUuid bubble = QUuid::createUuid();
    reading->speak(QStringLiteral("今天我们学习**分数**的加法。"), bubble);
    EXPECT_EQ(status(), ReadAloud::readingLine);
    // The start runs off the main thread: the bubble reads once it has.
    EXPECT_TRUE(runUntil([&] { return session->voice()->speakingID() == bubble || status() != ReadAloud::readingLine; }, 30000));
    // The wait above also ends when the status line changes, so a failed start shows up here
    // without using up the 30 s.
    EXPECT_EQ(session->voice()->speakingID(), bubble);
    ASSERT_TRUE(runUntil([&] { return status() == ReadAloud::finishedLine; }, 30000)) << status().toStdString();
    EXPECT_FALSE(session->voice()->speaking());
    EXPECT_FALSE(session->speech().speechOutputHeld.has_value());
    // The text has 16 characters with its four asterisks; chars=12 shows that the marks were taken
    // out before the voice got it.
    EXPECT_EQ(trace("speak start"), QStringList{"status speak start chars=12 chunks=1 rate=1.50 muted=0 engine=sayfile"});
    const auto heard = onSpeaker.stop();
    const auto leaked = onHdmi.stop();
    ASSERT_TRUE(heard && leaked);
    EXPECT_GT(heard->rms, 0.01) << "espeak-ng spoke through the desk's reader";
    EXPECT_EQ(leaked->maximum, 0.0);
    EXPECT_EQ(room().defaultSink(), hdmiName) << "the default output is never changed";
}
