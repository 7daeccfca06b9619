#include "DeriroriVarTests/VoiceRoad/SoundRoom.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

// Its own program: every output is unplugged while the desk reads aloud, and the process must
// still play sound afterwards and leave through Qt's ordinary exit.

TEST(UnpluggedSpeaker, TheReadingEndsWhenEveryOutputGoesWhileItsClipPlays)
{
    if (const std::string why = soundMissing(room()); !why.empty())
        GTEST_SKIP() << why;
    expectTheClipsEndEndsTheReading(1, true);
}

TEST(UnpluggedSpeaker, TheNextReadingIsHeardOnceTheSpeakerIsBack)
{
    if (const std::string why = soundMissing(room()); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(expectTheClipsEndEndsTheReading(6, true));

    CloudVoice desk;
    desk.gateway.route("POST", "/v1/audio/speech",
                       HttpResponse{HttpResponse::Kind::Whole, 200, {{"Content-Type", "audio/wav"}}, toneAmidQuiet(0.3, 0.6, 0.2)});
    desk.open(false);
    QTemporaryDir recordings;
    SinkRecorder onSpeaker(builtInName, recordings.filePath("speaker.wav"));
    desk.cloud->start(QStringLiteral("答案是十二。"), 1.0, QUuid::createUuid(), false);
    ASSERT_TRUE(runUntil([&] { return desk.status() == "VerorEzari 播放中"; }));
    ASSERT_TRUE(runUntil([&] { return !desk.session->voice()->speaking(); }, 15000));
    const auto heard = onSpeaker.stop();
    ASSERT_TRUE(heard);
    EXPECT_GT(heard->maximum, 0.2) << "the tone is heard on the speaker plugged back";
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
        // Leaving must not hang on a sound output left locked, neither when the application
        // goes nor in the exit handlers after it; if it does, this fails the run instead of
        // holding it until the test's time limit. Started here, it watches both.
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(30));
            std::fputs("the program did not leave within 30 s of its last test\n", stderr);
            std::_Exit(3);
        }).detach();
    }
    return result;
}
