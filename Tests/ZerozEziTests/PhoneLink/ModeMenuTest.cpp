/*
 * Checks how labels, countdown seconds, the reason line, the mode to enter and the visible menu
 * face follow from plain arguments, mostly through tables of input and expected result. The
 * functions are static and need no set-up, so the cases do not depend on each other. Several
 * results feed one another: the seconds and the label go into the caption, and the caption and
 * button titles go into the face. Mode names are compared exactly, and "extended" shares its label
 * with "master".
 */
#include "PhoneLink/ModeMenu.h"
#include "Support/Printers.h"

#include <QJsonValue>
#include <gtest/gtest.h>

#include <limits>

using Phase = ModeMenuFace::Phase;

TEST(ModeMenu, LabelsTitlesAndToasts)
{
    EXPECT_EQ(ModeMenu::label(QStringLiteral("camera")), QStringLiteral("电脑主控"));
    EXPECT_EQ(ModeMenu::label(QStringLiteral("master")), QStringLiteral("手机主控"));
    EXPECT_EQ(ModeMenu::label(QStringLiteral("extended")), QStringLiteral("手机主控"));
    EXPECT_EQ(ModeMenu::label(QStringLiteral("cancel")), QStringLiteral("取消"));
    // An unknown name comes back unchanged, so the user sees some text rather than a blank.
    EXPECT_EQ(ModeMenu::label(QStringLiteral("Camera")), QStringLiteral("Camera"));
    EXPECT_EQ(ModeMenu::buttonTitle(QStringLiteral("master"), true), QStringLiteral("手机主控（默认）"));
    // Cancelling has a sentence of its own, because no mode was entered that the usual wording
    // could name.
    EXPECT_EQ(ModeMenu::enteredToast(QStringLiteral("cancel")), QStringLiteral("已取消。可以在设置里再选模式。"));
    EXPECT_EQ(ModeMenu::enteredToast(QStringLiteral("extended")), QStringLiteral("已进入「手机主控」"));
    EXPECT_EQ(ModeMenu::lateToast(QStringLiteral("camera")), QStringLiteral("已经进入「电脑主控」，这次选择没有生效"));
}

TEST(ModeMenu, SecondsLeftAndCaption)
{
    // Seconds are rounded up and held at 1 or more: 1000 ms gives 1, 1001 ms gives 2, and 0 or
    // less still gives 1. The largest input rules out adding 999 before dividing, which would
    // overflow.
    const std::pair<qint64, qint64> cases[] = {{0, 1}, {-5, 1}, {1, 1}, {1000, 1}, {1001, 2}, {5000, 5},
                                               {std::numeric_limits<qint64>::max(), 9223372036854776}};
    for (const auto &[ms, seconds] : cases) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(ModeMenu::secondsLeft(ms), seconds);
    }
    EXPECT_EQ(ModeMenu::caption(QStringLiteral("检测到数据线，电脑还没就绪"), 4200, QStringLiteral("camera")),
              QStringLiteral("检测到数据线，电脑还没就绪，5 秒后进入「电脑主控」"));
}

TEST(ModeMenu, ReasonLineFirstRowWins)
{
    struct Case { const char *usb; const char *display; QString line; };
    // The order of the checks is what matters. A blocked USB state wins over a present display,
    // and a display wins over a mere cable. Capitalised values match no row and reach the last
    // line.
    const Case cases[] = {
        {"unauthorized", "present", QStringLiteral("手机未允许 USB 调试")},
        {"charge_only", "present", QStringLiteral("手机已插在这台电脑上，但调试口还没出来。")},
        {"cable", "creatable", QStringLiteral("检测到扩展屏")},
        {"adb", "none", QStringLiteral("检测到电脑 USB 连接")},
        {"tether", "none", QStringLiteral("检测到电脑 USB 连接")},
        {"cable", "none", QStringLiteral("检测到数据线，电脑还没就绪")},
        {"none", "none", QStringLiteral("没有检测到电脑或扩展屏")},
        {"ADB", "Present", QStringLiteral("没有检测到电脑或扩展屏")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.usb) + "/" + c.display);
        EXPECT_EQ(ModeMenu::reasonLine(QString::fromLatin1(c.usb), QString::fromLatin1(c.display)), c.line);
    }
}

TEST(ModeMenu, TimeoutModeAndPhonePath)
{
    struct Mode { const char *defaultMode; const char *lastMode; const char *peer; const char *mode; };
    // With "auto" the peer decides and the last mode is ignored: last "camera" without a peer
    // gives master, last "master" on the LAN gives camera. With "last", an empty or cancelled last
    // mode falls back to camera.
    const Mode timeouts[] = {
        {"auto", "camera", "none", "master"}, {"auto", "master", "lan", "camera"},
        {"extended", "", "none", "master"},   {"camera", "master", "none", "camera"},
        {"master", "", "lan", "master"},      {"last", "", "none", "camera"},
        {"last", "extended", "none", "master"}, {"last", "master", "none", "master"},
        {"last", "cancel", "none", "camera"}, {"bogus", "camera", "none", "camera"},
    };
    for (const Mode &c : timeouts) {
        SCOPED_TRACE(std::string(c.defaultMode) + "/" + c.lastMode + "/" + c.peer);
        EXPECT_EQ(ModeMenu::timeoutMode(QString::fromLatin1(c.defaultMode), QString::fromLatin1(c.lastMode),
                                        QString::fromLatin1(c.peer)),
                  QString::fromLatin1(c.mode));
    }
    struct Path { const char *mode; const char *display; const char *peer; const char *path; };
    // Master turns into extended when a display is present, even without a peer, but a display
    // that is merely creatable also needs a LAN peer. Extended without a display drops to master;
    // camera and cancel pass through.
    const Path paths[] = {
        {"master", "creatable", "none", "master"}, {"master", "creatable", "lan", "extended"},
        {"cancel", "present", "lan", "cancel"},    {"camera", "present", "lan", "camera"},
        {"extended", "none", "lan", "master"},     {"master", "present", "none", "extended"},
    };
    for (const Path &c : paths) {
        SCOPED_TRACE(std::string(c.mode) + "/" + c.display + "/" + c.peer);
        EXPECT_EQ(ModeMenu::phonePath(QString::fromLatin1(c.mode), QString::fromLatin1(c.display),
                                      QString::fromLatin1(c.peer)),
                  QString::fromLatin1(c.path));
    }
}

TEST(ModeMenu, StoredPreferencesAndIntValue)
{
    // Unusable text becomes "auto" for the default but an empty string for the last mode. In both,
    // "extended" is stored as "master".
    EXPECT_EQ(ModeMenu::storedDefault(QString()), QStringLiteral("auto"));
    EXPECT_EQ(ModeMenu::storedDefault(QStringLiteral("last")), QStringLiteral("last"));
    EXPECT_EQ(ModeMenu::storedDefault(QStringLiteral("extended")), QStringLiteral("master"));
    EXPECT_EQ(ModeMenu::storedDefault(QStringLiteral("Camera")), QStringLiteral("auto"));
    EXPECT_EQ(ModeMenu::storedLast(QString()), QString());
    EXPECT_EQ(ModeMenu::storedLast(QStringLiteral("auto")), QString());
    EXPECT_EQ(ModeMenu::storedLast(QStringLiteral("extended")), QStringLiteral("master"));
    EXPECT_EQ(ModeMenu::storedLast(QStringLiteral("camera")), QStringLiteral("camera"));

    EXPECT_EQ(ModeMenu::intValue(QJsonValue(42)), 42);
    // Fractions are cut off towards zero, so -2.9 gives -2 and not -3.
    EXPECT_EQ(ModeMenu::intValue(QJsonValue(-2.9)), -2);
    EXPECT_EQ(ModeMenu::intValue(QJsonValue(QStringLiteral("12"))), 0);
    EXPECT_EQ(ModeMenu::intValue(QJsonValue(true)), 0);
    EXPECT_EQ(ModeMenu::intValue(QJsonValue(QJsonValue::Undefined)), 0);
    // The value is clamped, because converting a double beyond the range of the integer type is
    // undefined in C++.
    EXPECT_EQ(ModeMenu::intValue(QJsonValue(1e300)), std::numeric_limits<qint64>::max());
}

TEST(ModeMenuFace, Faces)
{
    // The initialisers stand for the phase, the sentence, the buttons and the toast text, in that
    // order.
    EXPECT_EQ(ModeMenuFace::hidden(), (ModeMenuFace{Phase::Hidden, {}, {}, {}}));
    EXPECT_EQ(ModeMenuFace::toastFace(QStringLiteral("好")), (ModeMenuFace{Phase::Toast, {}, {}, QStringLiteral("好")}));
    const ModeMenuButton retry{QStringLiteral("retry"), QStringLiteral("重试")};
    // The retry button is there in both cases; the flag changes just the sentence.
    EXPECT_EQ(ModeMenuFace::noPeer(true), (ModeMenuFace{Phase::NoPeer, QStringLiteral("没有找到手机。正在重试…"), {retry}, {}}));
    EXPECT_EQ(ModeMenuFace::noPeer(false), (ModeMenuFace{Phase::NoPeer, QStringLiteral("没有找到手机。"), {retry}, {}}));

    const QString screen = QStringLiteral("检测到扩展屏");
    // No menu opens here: the reason serves as both sentence and toast, and the 5000 ms leave no
    // countdown in the text.
    EXPECT_EQ(ModeMenuFace::showing(screen, 5000, QStringLiteral("camera"), {QStringLiteral("camera")}),
              (ModeMenuFace{Phase::Toast, screen, {}, screen}));

    const ModeMenuButton cancel{QStringLiteral("cancel"), QStringLiteral("取消")};
    const QString reason = QStringLiteral("没有检测到电脑或扩展屏");
    // The offered "extended" gets no button of its own, yet the caption still names it as the
    // coming mode. Cancel is among the choices and appears once.
    EXPECT_EQ(ModeMenuFace::showing(reason, 3000, QStringLiteral("extended"),
                                    {QStringLiteral("extended"), QStringLiteral("camera"), QStringLiteral("cancel")}),
              (ModeMenuFace{Phase::Open, reason + QStringLiteral("，3 秒后进入「手机主控」"),
                            {{QStringLiteral("camera"), QStringLiteral("电脑主控")}, cancel}, {}}));
    // Cancel is missing from these choices but is added at the end, and the button of the default
    // mode carries the mark.
    EXPECT_EQ(ModeMenuFace::showing(reason, 5000, QStringLiteral("master"), {QStringLiteral("master"), QStringLiteral("camera")}),
              (ModeMenuFace{Phase::Open, reason + QStringLiteral("，5 秒后进入「手机主控」"),
                            {{QStringLiteral("master"), QStringLiteral("手机主控（默认）")},
                             {QStringLiteral("camera"), QStringLiteral("电脑主控")},
                             cancel},
                            {}}));
}

TEST(ModeMenuFace, PhaseTexts)
{
    for (const Phase phase : {Phase::Hidden, Phase::Open, Phase::NoPeer, Phase::Toast})
        EXPECT_EQ(ModeMenuFace::phaseFromString(ModeMenuFace::toString(phase)), phase);
    // The text has a capital P inside, and the all-lowercase spelling is not read back.
    EXPECT_EQ(ModeMenuFace::toString(Phase::NoPeer), QStringLiteral("noPeer"));
    EXPECT_EQ(ModeMenuFace::phaseFromString(QStringLiteral("nopeer")), std::nullopt);
}
