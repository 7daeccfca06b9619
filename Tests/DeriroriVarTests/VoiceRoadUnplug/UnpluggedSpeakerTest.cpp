#include "DeriroriVarTests/VoiceRoad/SoundRoom.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// Its own program: Qt 6.4's PulseAudio output can keep its main-loop lock after writing into
// a stream the server killed, and from then on no sound plays in the process and Qt's clean-up
// at exit waits for that loop for ever.

TEST(UnpluggedSpeaker, TheReadingEndsWhenEveryOutputGoesWhileItsClipPlays)
{
    if (const std::string why = soundMissing(room()); !why.empty())
        GTEST_SKIP() << why;
    expectTheClipsEndEndsTheReading(1, true);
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
    }
    // The sound server goes with the test, not with Qt's exit handlers, which are skipped.
    room().stop();
    std::fflush(nullptr);
    std::_Exit(result);
}
