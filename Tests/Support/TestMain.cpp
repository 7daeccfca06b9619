#include <QGuiApplication>
#include <gtest/gtest.h>

// Every test binary gets one Qt application (offscreen unless told otherwise), so that
// event loops, timers and sockets work inside tests.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
