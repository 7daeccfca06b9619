/*
 * Pins the texts, symbols and close rules of the desk's menu, and the labels of the hardware
 * details. The phone's state picks both tip and symbol, and a running desk only adds to the tip.
 */
#include "DeskShell/DeskMenuCopy.h"
#include "DeskShell/HardwareDetailCopy.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(DeskMenuCopy, TipAndSymbol)
{
    struct Case { const char *name; bool phoneUp, phoneConnected, deskRunning; QString tip; QString symbol; };
    // The app being up is asked before the cable, so a phone that is both up and connected shows
    // as up. The part after the dot appears only when deskRunning is true.
    const Case cases[] = {
        {"phone app up", true, false, true, QStringLiteral("手机端已启动 · voze正在运行"), QStringLiteral("iphone")},
        {"desk not running", true, false, false, QStringLiteral("手机端已启动"), QStringLiteral("iphone")},
        {"up wins over connected", true, true, true, QStringLiteral("手机端已启动 · voze正在运行"), QStringLiteral("iphone")},
        {"attached, app closed", false, true, true, QStringLiteral("手机已连接，应用未打开 · voze正在运行"),
         QStringLiteral("cable.connector")},
        {"no phone", false, false, false, QStringLiteral("等待插入装有voze的手机"), QStringLiteral("iphone.slash")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeskMenuCopy::tip(c.phoneUp, c.phoneConnected, c.deskRunning), c.tip);
        EXPECT_EQ(DeskMenuCopy::symbol(c.phoneUp, c.phoneConnected), c.symbol);
    }
}

TEST(DeskMenuCopy, CloseHidesAndOnlyQuitEnds)
{
    // The two functions answer the same flag in opposite ways: with false the window hides and
    // ending is refused, with true it is the other way round. Both must change together, or
    // closing the window could end the program.
    EXPECT_TRUE(DeskMenuCopy::hidesOnClose(false));
    EXPECT_FALSE(DeskMenuCopy::hidesOnClose(true));
    EXPECT_TRUE(DeskMenuCopy::shouldAllowTerminate(true));
    EXPECT_FALSE(DeskMenuCopy::shouldAllowTerminate(false));
    EXPECT_EQ(DeskMenuCopy::openItem, QStringLiteral("打开voze"));
    EXPECT_EQ(DeskMenuCopy::quitItem, QStringLiteral("退出"));
    EXPECT_EQ(DeskMenuCopy::title, QStringLiteral("zu"));
}

TEST(HardwareDetailCopy, Labels)
{
    // Comparing whole lists fixes the order of the labels as well as their words.
    EXPECT_EQ(HardwareDetailCopy::labels(),
              (QStringList{QStringLiteral("硬件类型"), QStringLiteral("分辨率"), QStringLiteral("麦克风"),
                           QStringLiteral("扬声器"), QStringLiteral("连接状况"), QStringLiteral("电量"),
                           QStringLiteral("速率"), QStringLiteral("语音识别"), QStringLiteral("朗读"),
                           QStringLiteral("21点手势")}));
    EXPECT_EQ(HardwareDetailCopy::missing, QStringLiteral("未配置"));
}
