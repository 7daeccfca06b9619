/*
 * Shows the phone settings page offscreen through PageRig and compares the texts, visibility and
 * enabled state of its named items with what the session says. The tests set link state directly,
 * press buttons through the window, or connect a real socket to the session's control port. State
 * set before show() is what the page starts from, while state changed afterwards checks that a
 * page already on screen follows. Whatever finishes through the event loop is awaited with
 * runUntil before it is read.
 */
#include "PageRig.h"

#include "Support/PrivateUsbmuxd.h"
#include "Support/Printers.h"
#include "Transport/StreamDesk.h"
#include "Transport/USBMux.h"

#include <QTcpSocket>

namespace {

// Expected of PhoneLinkState while no phone is connected, and of the PhoneLink banner in rows that
// give no other.
const QString waiting = QStringLiteral("等待手机");
const QString cableUp = QStringLiteral("✅ 数据线已连接");

TEST(PhonePage, TheCardTheBannerAndTheProbeLineFollowTheSession)
{
    // Rows fill these fields by position, so a new field belongs at the end with a default, or the
    // existing rows shift.
    struct Case {
        const char *name;
        QString probe;
        QString linkStatus;
        bool steps;            // the three setup steps instead of the trouble card
        QString headline = {}; // of the trouble card
        QString next = {};     // "" hides the next-step line
        QString banner = waiting;
        QString probeIdent = QStringLiteral("PhoneProbe");
    };
    // The trouble card can split the probe text: the row without a serial expects only its second
    // sentence as the next step. The last row's link status carries spaces in front and a newline
    // behind, and the banner must show it trimmed.
    const Case cases[] = {
        {"nothing seen yet", "", "", true},
        {"an iPhone without a serial", "看到了 USB iPhone，但没有序列号。请先解锁 iPhone，再点「信任此电脑」。", "", false,
         cableUp, "请先解锁 iPhone，再点「信任此电脑」。"},
        {"an iPhone found", "已发现 USB iPhone，序列号 00008110-001A。", "", false, cableUp, "请在 iPhone 上点开voze。"},
        {"an Android phone waiting for debugging", "请在手机上允许 USB 调试。", "", false, cableUp},
        {"the charge-only hint", "若找不到开发者模式或无法进入，可能是开启了「健康使用手机」，请先关闭该功能后再试。", "", true,
         {}, {}, waiting, "phone-charge-only-hint"},
        {"a link status heads the banner", "", "  正在连接 iPhone 实拍…\n", true, {}, {}, "正在连接 iPhone 实拍…"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A rig for each row gives it a fresh session, so no probe text or status is left from the
        // row before.
        PageRig rig;
        rig.store->link()->setPhoneProbeText(c.probe);
        rig.store->link()->setLinkStatus(c.linkStatus);
        rig.show(QStringLiteral("PhonePage.qml"));
        for (const char *step : {"PhoneStep1", "PhoneStep2", "PhoneStep3"})
            EXPECT_EQ(rig.shown(QString::fromLatin1(step)), c.steps) << step;
        EXPECT_EQ(rig.shown(QStringLiteral("PhoneTroubleHeadline")), !c.steps);
        if (!c.steps)
            EXPECT_EQ(rig.text(QStringLiteral("PhoneTroubleHeadline")), c.headline);
        EXPECT_EQ(rig.shown(QStringLiteral("PhoneTroubleNext")), !c.next.isEmpty());
        // text() answers "<no PhoneTroubleNext>" for an item it can't find, so rows with an empty
        // next also prove that the hidden line exists and holds no text.
        EXPECT_EQ(rig.text(QStringLiteral("PhoneTroubleNext")), c.next);
        EXPECT_EQ(rig.text(QStringLiteral("PhoneLink")), c.banner);
        // No row connects a phone, so this stays at waiting even where the banner says something
        // else.
        EXPECT_EQ(rig.text(QStringLiteral("PhoneLinkState")), waiting);
        EXPECT_EQ(rig.text(c.probeIdent), c.probe);
    }
}

TEST(PhonePage, WhileAProbeRunsOnlyTheTutorialCanBePressed)
{
    PageRig rig;
    rig.show(QStringLiteral("PhonePage.qml"));
    EXPECT_EQ(rig.text(QStringLiteral("PhoneDetect")), QStringLiteral("先检测再连接"));
    // Setting the flag by hand keeps the page busy for the rest of the test, as no real probe runs
    // that could end and clear it.
    rig.store->link()->setPhoneProbeBusy(true);
    EXPECT_EQ(rig.text(QStringLiteral("PhoneDetect")), QStringLiteral("正在检测…"));
    for (const char *button : {"PhoneDetect", "PhoneConnectOnly", "PhoneCameraOnly"})
        EXPECT_FALSE(rig.item(QString::fromLatin1(button))->isEnabled()) << button;
    EXPECT_TRUE(rig.item(QStringLiteral("PhoneGuide"))->isEnabled());

    // click() presses the window at the button's centre instead of calling the button, so the
    // disabled state itself has to stop the press. The unchanged probe text is the evidence.
    rig.click(QStringLiteral("PhoneConnectOnly"));
    EXPECT_EQ(rig.store->link()->phoneProbeText(), QStringLiteral("还没检测")) << "a disabled button does nothing";
    rig.click(QStringLiteral("PhoneGuide"));
    ASSERT_EQ(rig.openedUrls.size(), 1);
    EXPECT_TRUE(rig.openedUrls[0].toString().endsWith(QStringLiteral("/wiki/#phone/intro")));
    EXPECT_EQ(rig.trace(QStringLiteral("status help wiki")), QStringList{"status help wiki phone/intro"});
}

TEST(PhonePage, DetectingAsksTheRealUsbmuxd)
{
    PrivateUsbmuxd daemon;
    if (!daemon.running())
        GTEST_SKIP() << daemon.whyNot().toStdString();
    struct Case {
        const char *name;
        QString socket;
        QString line;
    };
    // Derived from the daemon's own path, this names a socket that nobody listens on, which gives
    // the "no daemon" row its failed connection.
    const QString nowhere = daemon.socketPath() + QStringLiteral("-absent");
    const Case cases[] = {
        {"a daemon and no iPhone", daemon.socketPath(), "没有发现 USB iPhone。请用数据线连上，先解锁，再点「信任此电脑」。"},
        {"no daemon", nowhere, "没有连上 usbmux。请用数据线连接 iPhone，先解锁，再点「信任此电脑」。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        USBMux::Config u;
        u.socketPath = c.socket;
        u.handshakeTimeoutMs = 2000;
        // Declared before the rig because the session's config holds its address: locals are
        // destroyed in reverse order, so the session goes first.
        USBMux usb(u);
        PageRig rig([&](SessionStore::Config &config) { config.usb = &usb; });
        rig.show(QStringLiteral("PhonePage.qml"));
        rig.click(QStringLiteral("PhoneDetect"));
        // Read straight after the press without a wait, so the progress line must be up before the
        // probe answers.
        EXPECT_EQ(rig.text(QStringLiteral("PhoneProbe")), QStringLiteral("正在检测 USB iPhone…"));
        ASSERT_TRUE(runUntil([&] { return !rig.store->link()->phoneProbeBusy(); }));
        EXPECT_EQ(rig.text(QStringLiteral("PhoneProbe")), c.line);
        EXPECT_TRUE(rig.shown(QStringLiteral("PhoneStep1"))) << "nothing on the cable yet";
        EXPECT_TRUE(rig.item(QStringLiteral("PhoneDetect"))->isEnabled());
        if (c.socket == daemon.socketPath())
            rig.keepGrab(QStringLiteral("phone-page.png"));
    }
}

TEST(PhonePage, AControlPeerTurnsTheBannerToTheControlLine)
{
    PageRig rig;
    rig.boot();
    rig.show(QStringLiteral("PhonePage.qml"));
    ASSERT_EQ(rig.text(QStringLiteral("PhoneLinkState")), waiting);
    // Zero would mean that no control port is bound, leaving the socket below nothing to connect
    // to.
    const quint16 port = rig.store->stream().boundControlPort();
    ASSERT_NE(port, 0);
    QTcpSocket phone;
    phone.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(phone.waitForConnected(5000));
    // waitForConnected only covers the phone's end. The session takes the peer in through the
    // event loop, so the page is polled. No hello is sent: the connection alone must turn the
    // banner.
    ASSERT_TRUE(runUntil([&] { return rig.text(QStringLiteral("PhoneLinkState")) == u"数据线控制已连"; }));
    EXPECT_EQ(rig.text(QStringLiteral("PhoneTroubleHeadline")), cableUp);
    EXPECT_EQ(rig.text(QStringLiteral("PhoneTroubleNext")), QStringLiteral("链路已经接通。"));
    EXPECT_FALSE(rig.shown(QStringLiteral("PhoneStep1")));
    rig.keepGrab(QStringLiteral("phone-page-control.png"));
}

// Every text the page shows, in the item tree's order.
QStringList shownTexts(QQuickItem *under)
{
    QStringList out;
    // Having a lineCount property is what marks an item as text here. isVisible() also counts
    // hidden parents, so a text inside a hidden card is left out.
    if (under->isVisible() && under->property("lineCount").isValid())
        out << under->property("text").toString();
    for (QQuickItem *child : under->childItems())
        out << shownTexts(child);
    return out;
}

TEST(PhonePage, TheFixedLinesAndTheChooser)
{
    PageRig rig;
    rig.show(QStringLiteral("PhonePage.qml"));
    // An Android phone on the cable is reached through adb's port forwarding.
    const QStringList texts = shownTexts(rig.view.rootObject());
    // filter() finds the phrase inside any text, whereas contains() below needs one whole text to
    // be equal.
    EXPECT_TRUE(texts.filter(QStringLiteral("不走 adb")).isEmpty()) << texts.join(u'\n').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("画面端口 47210，控制端口 47211。安卓手机插数据线时经 adb 转发端口，不往手机里装东西。")))
        << texts.join(u'\n').toStdString();
    // Nor does the picture come over the iPhone cable alone.
    EXPECT_EQ(rig.item(QStringLiteral("PhoneAOAStatus"))->property("text").toString(),
              QStringLiteral("这一版不启用安卓有线配件。画面走 iPhone 数据线、安卓 adb 转发或同一 Wi-Fi。"));
    EXPECT_TRUE(texts.filter(QStringLiteral("仍走 iPhone")).isEmpty()) << texts.join(u'\n').toStdString();
    EXPECT_EQ(rig.text(QStringLiteral("PhonePickTitle")), QStringLiteral("选择手机"));
    ASSERT_TRUE(runUntil([&] { return rig.shown(QStringLiteral("PhonePickEmpty")); })) << "no phone to choose";
}

} // namespace
