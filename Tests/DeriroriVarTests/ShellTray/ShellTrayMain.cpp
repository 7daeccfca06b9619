#include <QApplication>

#include <gtest/gtest.h>

// The tray item's menu is made of widgets, which want a widget application rather than the
// test kit's GUI one; this main takes the kit's place for this folder.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
