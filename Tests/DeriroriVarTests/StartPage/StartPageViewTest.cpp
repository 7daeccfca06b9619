#include "StartPageKit.h"

#include "../BoardPicture/PictureRig.h"
#include "../Transport/TransportKit.h"

#include "Guides/SetupGuide.h"
#include "Guides/StartColors.h"
#include "Support/DeskWindowLoad.h"
#include "Support/FakeUsbmuxd.h"
#include "Support/Printers.h"
#include "Support/TraceLines.h"
#include "Views/DeskChrome.h"

#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(VozePlugin)

namespace {

using PictureRig::at;
using PictureRig::keep;
using PictureRig::near;

QRectF sceneRect(QQuickItem *i)
{
    return i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
}

QPoint centre(QQuickItem *i)
{
    return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
}

bool shown(QQuickItem *i)
{
    return i && i->isVisible() && i->opacity() > 0.99;
}

// The start overlay on its own, offscreen and at the desk's least size, over a session whose
// phones come from the test's adb server and, when given, a usbmuxd.
class StartOverlayView : public ::testing::Test {
protected:
    void open(USBMux *usb = nullptr)
    {
        k.open(usb);
        view.setInitialProperties({{QStringLiteral("session"), QVariant::fromValue(k.session.get())}});
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1100, 720);
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Start/StartOverlay.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The boot phase ends by itself (the boot animation's end, or at once without one). On a
        // busy machine the fade of a window opened after an earlier one in the same process was
        // seen to stand still for about 5 s before it went on.
        ASSERT_TRUE(runUntil([this] { return shown(find(QStringLiteral("start-page"))); }, 30000));
        ASSERT_TRUE(k.settled());
    }
    [[nodiscard]] QQuickItem *find(const QString &name) const { return item(view.contentItem(), name); }
    [[nodiscard]] QImage grab(const QString &name)
    {
        // Rows laid out and painted first.
        runUntil([] { return false; }, 50);
        const QImage image = view.grabWindow();
        keep(image, name);
        return image;
    }
    void click(QQuickItem *i, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_NE(i, nullptr);
        QTest::mouseClick(&view, button, Qt::NoModifier, centre(i));
    }

    StartPageKit k;
    QQuickView view;
};

// The desk window as a fresh desk opens it: the setup guide sheet shows over the start page.
class FirstRunDesk : public ::testing::Test {
protected:
    void SetUp() override
    {
        k.open();
        ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, k.session.get(), window, true));
        ASSERT_TRUE(k.session->sheets()->showSetupGuide()) << "a fresh desk shows the guide";
        ASSERT_TRUE(runUntil([&] { return shown(find(QStringLiteral("setup-guide"))); }, 5000));
    }
    [[nodiscard]] QQuickItem *find(const QString &name) const { return item(window->contentItem(), name); }

    StartPageKit k;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};

} // namespace

// Nothing plugged in and nothing remembered: the empty-list line, the three ways to connect
// unlit with their help links, and the hint on what to do.
TEST_F(StartOverlayView, TheEmptyPage)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const QImage shot = grab(QStringLiteral("start-page-empty"));

    EXPECT_FALSE(shown(find(QStringLiteral("start-boot"))));
    EXPECT_TRUE(find(QStringLiteral("start-empty"))->isVisible());
    EXPECT_EQ(find(QStringLiteral("start-hint"))->property("text").toString(),
              QStringLiteral("插上数据线，或让手机和电脑连同一个 Wi-Fi，再在手机上打开voze。"));
    EXPECT_FALSE(find(QStringLiteral("start-status"))->isVisible()) << "no pick, no status line";
    for (const char *id : {"adb", "usbmux", "lan"}) {
        SCOPED_TRACE(id);
        ASSERT_NE(find(QStringLiteral("start-method-") + QLatin1String(id)), nullptr);
        EXPECT_TRUE(find(QStringLiteral("start-help-") + QLatin1String(id))->isVisible());
        EXPECT_TRUE(near(at(shot, centre(find(QStringLiteral("start-dot-") + QLatin1String(id)))), StartColors::dim(), 6));
    }
    EXPECT_EQ(find(QStringLiteral("start-why-usbmux"))->property("text").toString(),
              QStringLiteral("没插 iPhone，或 iPhone 上没点「信任」"));
    EXPECT_TRUE(near(at(shot, QPointF(20, 700)), StartColors::bg(), 3)) << "the page's background";
    EXPECT_EQ(find(QStringLiteral("start-version"))->childItems().first()->property("text").toString(),
              StartPageModel::version());

    // Help: the topic's wiki page.
    click(find(QStringLiteral("start-help-usbmux")));
    ASSERT_EQ(k.opened.size(), 1);
    EXPECT_TRUE(k.opened.first().toString().endsWith(QStringLiteral("/h5-auth/wiki/#手机端")))
        << k.opened.first().toString().toStdString();

    // The dismiss button puts the page away at once.
    click(find(QStringLiteral("start-dismiss")));
    EXPECT_FALSE(k.page->visible());
    EXPECT_FALSE(find(QStringLiteral("start-page"))->isVisible());
}

// A live Android phone, a USB iPhone and a phone seen before: usable rows with their connect
// pills, the away row with its remove button only under the pointer, the lit ways without
// help links; clicks connect, a click on the away row does nothing.
TEST_F(StartOverlayView, RowsAndTheirClicks)
{
    FakeUsbmuxd mux;
    mux.plug({3, QStringLiteral("00008110-001A2B3C4D5E")});
    const auto usb = usbFor(mux);
    k.adb.setDevices({QStringLiteral("R58M\tdevice")});
    k.adb.reply(QStringLiteral("R58M"), QStringLiteral("getprop ro.product.model"), "Pixel 7\n");
    k.adb.reply(QStringLiteral("R58M"), QStringLiteral("getprop ro.serialno"), "HW1\n");
    k.defaults.setValue(StartList::storageKey,
                        StartList::encode({{QStringLiteral("android:OLD"), StartList::Kind::Android,
                                            QStringLiteral("Redmi Note 12 · 数据线"), {QStringLiteral("adb")},
                                            k.time.seconds() - 120}}));
    ASSERT_NO_FATAL_FAILURE(open(usb.get()));
    ASSERT_EQ(k.page->devices().size(), 3);
    QImage shot = grab(QStringLiteral("start-page-rows"));

    const QString android = QStringLiteral("android:HW1");
    const QString iphone = QStringLiteral("iphone:00008110-001A2B3C4D5E");
    const QString away = QStringLiteral("android:OLD");
    for (const QString &key : {android, iphone}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_TRUE(find(QStringLiteral("start-connect-") + key)->isVisible());
        // The pill's fill, left of its label.
        QQuickItem *pill = find(QStringLiteral("start-connect-") + key);
        EXPECT_TRUE(near(at(shot, pill->mapToScene(QPointF(8, pill->height() / 2))), StartColors::cyan(), 6));
        EXPECT_FALSE(find(QStringLiteral("start-remove-") + key)->isVisible()) << "live rows are not removable";
    }
    EXPECT_FALSE(find(QStringLiteral("start-connect-") + away)->isVisible());
    EXPECT_FALSE(find(QStringLiteral("start-remove-") + away)->isVisible()) << "only under the pointer";
    EXPECT_EQ(find(QStringLiteral("start-detail-") + away)->property("text").toString(),
              QStringLiteral("不在线 · 上次 USB 调试 · 2 分钟前"));
    EXPECT_FALSE(find(QStringLiteral("start-help-adb"))->isVisible()) << "a lit way needs no help";
    EXPECT_FALSE(find(QStringLiteral("start-help-usbmux"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("start-help-lan"))->isVisible());
    EXPECT_TRUE(near(at(shot, centre(find(QStringLiteral("start-dot-adb")))), StartColors::green(), 6));

    // Under the pointer the away row offers its remove button, and a click on it does nothing.
    QQuickItem *awayRow = find(QStringLiteral("start-device-") + away);
    QTest::mouseMove(&view, centre(awayRow));
    ASSERT_TRUE(runUntil([&] { return find(QStringLiteral("start-remove-") + away)->isVisible(); }, 2000));
    shot = grab(QStringLiteral("start-page-rows-hover"));
    click(awayRow);
    EXPECT_TRUE(k.page->status().isEmpty());

    // A click anywhere on a usable row connects it.
    click(find(QStringLiteral("start-device-") + android));
    EXPECT_EQ(k.page->status(), QStringLiteral("已选好 Pixel 7 · 数据线。在手机上点「电脑来算 · 数据线」就会连上。"));
    click(find(QStringLiteral("start-connect-") + iphone));
    EXPECT_EQ(k.page->status(), QStringLiteral("正在连接 iPhone · 数据线 · …3C4D5E …"));
    EXPECT_TRUE(find(QStringLiteral("start-status"))->isVisible());

    // The remove button forgets the away phone.
    QTest::mouseMove(&view, centre(find(QStringLiteral("start-device-") + away)));
    ASSERT_TRUE(runUntil([&] { return find(QStringLiteral("start-remove-") + away)->isVisible(); }, 2000));
    click(find(QStringLiteral("start-remove-") + away));
    EXPECT_EQ(k.page->devices().size(), 2);
    EXPECT_EQ(find(QStringLiteral("start-device-") + away), nullptr);
    (void)grab(QStringLiteral("start-page-picked"));
}

// Beside a phone of one kind, the other kind's cable row says it is not needed instead of asking
// for a phone the pupil does not have; with no phone both say what is missing.
TEST(StartPageWays, TheCableRowsSpeakToThePhoneThatIsThere)
{
    struct Case {
        const char *name;
        bool android;
        bool iphone;
        QString adbWhy;
        QString usbmuxWhy;
    };
    const Case cases[] = {
        {"no phone", false, false, QStringLiteral("没插数据线，或手机没开 USB 调试"),
         QStringLiteral("没插 iPhone，或 iPhone 上没点「信任」")},
        {"an Android phone on the cable", true, false, QStringLiteral("可以用"),
         QStringLiteral("给 iPhone 用的。安卓手机不用管这一条")},
        {"an iPhone on the cable", false, true, QStringLiteral("给安卓手机用的。iPhone 不用管这一条"), QStringLiteral("可以用")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeUsbmuxd mux;
        if (c.iphone)
            mux.plug({3, QStringLiteral("00008110-001A2B3C4D5E")});
        const auto usb = usbFor(mux);
        StartPageKit k;
        if (c.android) {
            k.adb.setDevices({QStringLiteral("R58M\tdevice")});
            k.adb.reply(QStringLiteral("R58M"), QStringLiteral("getprop ro.product.model"), "Pixel 7\n");
            k.adb.reply(QStringLiteral("R58M"), QStringLiteral("getprop ro.serialno"), "HW1\n");
        }
        k.open(usb.get());
        QQuickView view;
        view.setInitialProperties({{QStringLiteral("session"), QVariant::fromValue(k.session.get())}});
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1100, 720);
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Start/StartOverlay.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const auto find = [&](const QString &name) { return item(view.contentItem(), name); };
        ASSERT_TRUE(runUntil([&] { return shown(find(QStringLiteral("start-page"))); }, 30000));
        ASSERT_TRUE(k.scan());
        EXPECT_EQ(find(QStringLiteral("start-why-adb"))->property("text").toString(), c.adbWhy);
        EXPECT_EQ(find(QStringLiteral("start-why-usbmux"))->property("text").toString(), c.usbmuxWhy);
        runUntil([] { return false; }, 50);
        keep(view.grabWindow(), QStringLiteral("start-ways-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
    }
}

// The desk window on a first run: the setup guide sheet over the start page walks its three
// steps; Escape closes it for good, after which keys reach the desk again and a second Escape
// puts the start page away.
TEST_F(FirstRunDesk, ThreeStepsAndEscape)
{
    ASSERT_TRUE(runUntil([&] { return shown(find(QStringLiteral("start-page"))); }, 10000));
    ASSERT_TRUE(k.settled());

    QQuickItem *sheet = find(QStringLiteral("setup-guide"));
    EXPECT_GE(sheet->width(), 520);
    EXPECT_GE(sheet->height(), 280);
    const auto text = [&](const char *name) { return find(QString::fromLatin1(name))->property("text").toString(); };
    const auto title = [&](const char *name) { return find(QString::fromLatin1(name))->property("title").toString(); };

    struct Step {
        QString title;
        QString action;
        QString trailing;
        // Words the body holds: either kind of phone and the USB camera where the picture's source
        // is told, not the iPhone alone; the picture settings flip with switches, not ticks.
        QStringList says = {};
    };
    const Step steps[] = {
        {QStringLiteral("1. 安装手机端"), QStringLiteral("去安装手机端"), QStringLiteral("下一步"),
         {QStringLiteral("iPhone"), QStringLiteral("安卓手机"), QStringLiteral("USB 摄像头")}},
        {QStringLiteral("2. 允许电脑连接"), QStringLiteral("我已经允许了"), QStringLiteral("下一步"),
         {QStringLiteral("iPhone 上点「信任」"), QStringLiteral("安卓手机上点「允许 USB 调试」")}},
        {QStringLiteral("3. 清晰度和画面方向"), QStringLiteral("打开画面设置"), QStringLiteral("完成"), {QStringLiteral("开关")}},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(runUntil([&] { return text("setup-guide-title") == steps[i].title; }, 2000));
        EXPECT_EQ(text("setup-guide-body"), SetupGuide::step(i).body);
        for (const QString &words : steps[i].says)
            EXPECT_TRUE(text("setup-guide-body").contains(words)) << text("setup-guide-body").toStdString();
        EXPECT_FALSE(text("setup-guide-body").contains(u'勾')) << text("setup-guide-body").toStdString();
        EXPECT_EQ(title("setup-guide-action"), steps[i].action);
        EXPECT_EQ(title("setup-guide-next"), steps[i].trailing);
        EXPECT_EQ(title("setup-guide-later"), QStringLiteral("以后再说"));
        const QImage shot = window->grabWindow();
        keep(shot, QStringLiteral("setup-guide-step-%1").arg(i + 1));
        EXPECT_TRUE(near(at(shot, centre(sheet) + QPoint(0, int(sheet->height() / 2) - 4)), DeskChrome::bg(), 4));
        // The three buttons wear the desk's own pill (its fill inside the rounded outline) on one
        // row inside the sheet, "以后再说" at the leading edge and the other two at the trailing one.
        const QRectF sheetRect = sceneRect(sheet);
        const QRectF later = sceneRect(find(QStringLiteral("setup-guide-later")));
        const QRectF action = sceneRect(find(QStringLiteral("setup-guide-action")));
        const QRectF next = sceneRect(find(QStringLiteral("setup-guide-next")));
        // The step sits in the middle of the sheet's least height: no band under its buttons.
        const QRectF head = sceneRect(find(QStringLiteral("setup-guide-title")));
        EXPECT_GE(head.top() - sheetRect.top(), 20);
        EXPECT_NEAR(head.top() - sheetRect.top(), sheetRect.bottom() - next.bottom(), 2);
        for (const QRectF &button : {later, action, next}) {
            EXPECT_TRUE(sheetRect.contains(button));
            EXPECT_EQ(button.height(), 32);
            EXPECT_EQ(button.center().y(), later.center().y());
            EXPECT_TRUE(near(at(shot, QPointF(button.left() + 5, button.center().y())), DeskChrome::pill(), 4));
        }
        EXPECT_NEAR(later.left() - sheetRect.left(), 20, 0.5);
        EXPECT_NEAR(sheetRect.right() - next.right(), 20, 0.5);
        EXPECT_NEAR(next.left() - action.right(), 8, 0.5);
        if (i < 2)
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre(find(QStringLiteral("setup-guide-next"))));
    }
    // The body's line breaks are shown as line breaks: two lines at least.
    EXPECT_GT(find(QStringLiteral("setup-guide-body"))->property("lineCount").toInt(), 1);

    // Out of range, the nearest step.
    k.session->sheets()->setSetupGuideIndex(9);
    EXPECT_EQ(text("setup-guide-title"), steps[2].title);
    k.session->sheets()->setSetupGuideIndex(-3);
    EXPECT_EQ(text("setup-guide-title"), steps[0].title);
    EXPECT_EQ(title("setup-guide-next"), QStringLiteral("下一步"));

    // While the guide shows, typing goes nowhere; Escape closes it for good.
    k.session->chat()->setChatOpen(true);
    ASSERT_TRUE(runUntil([&] { return find(QStringLiteral("ChatInput")) != nullptr; }, 5000));
    QQuickItem *input = find(QStringLiteral("ChatInput"));
    input->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(k.session->sheets()->showSetupGuide());
    ASSERT_TRUE(runUntil([&] { return !shown(find(QStringLiteral("setup-guide"))); }, 2000));
    EXPECT_TRUE(traceLines(k.kit.env).contains(QStringLiteral("status setup guide esc")));
    EXPECT_FALSE(SetupGuide::needed(k.session->root() + u'/' + SetupGuide::fileName));
    EXPECT_TRUE(k.page->visible()) << "the first Escape was the sheet's";

    // Closed, the keys are the desk's: typing reaches the composer.
    input->forceActiveFocus();
    QTest::keyClick(window, 'a');
    QTest::keyClick(window, 'b');
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("ab"));
    k.session->chat()->setChatOpen(false);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(k.page->visible()) << "Escape now puts the start page away";
    EXPECT_FALSE(find(QStringLiteral("start-page"))->isVisible());
}

// The sheet's buttons: "以后再说" ends the guide for good; a step's action that opens a
// settings page puts the guide aside until the settings window closes.
TEST_F(FirstRunDesk, LaterAndAction)
{

    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre(find(QStringLiteral("setup-guide-action"))));
    EXPECT_FALSE(k.session->sheets()->showSetupGuide());
    EXPECT_TRUE(k.session->start().setupGuideHold);
    ASSERT_TRUE(runUntil([&] { return k.session->sheets()->showSettings(); }, 2000));
    EXPECT_EQ(k.session->sheets()->settingsTab(), SetupGuide::phoneSettingsTab);
    EXPECT_TRUE(SetupGuide::needed(k.session->root() + u'/' + SetupGuide::fileName));

    k.session->sheets()->setShowSettings(false);
    ASSERT_TRUE(runUntil([&] { return shown(find(QStringLiteral("setup-guide"))); }, 5000));
    EXPECT_EQ(find(QStringLiteral("setup-guide-title"))->property("text").toString(), QStringLiteral("1. 安装手机端"));

    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre(find(QStringLiteral("setup-guide-later"))));
    EXPECT_FALSE(k.session->sheets()->showSetupGuide());
    EXPECT_FALSE(SetupGuide::needed(k.session->root() + u'/' + SetupGuide::fileName));
    EXPECT_TRUE(traceLines(k.kit.env).contains(QStringLiteral("status setup guide later")));
}
