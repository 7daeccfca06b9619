#include <QApplication>

#include <gtest/gtest.h>

// Tray items' menus are made of widgets, which want a widget application rather than the test
// kit's GUI one; this main takes the kit's place in the tests that show one.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
