#include "DeskShell/PhoneBoardChrome.h"
#include "Shell/DeskMenuBar.h"
#include "Shell/DeskWindowGate.h"
#include "Shell/ZizivizoAppDelegate.h"
#include "Support/LoopbackPeer.h"
#include "Support/MenuTitles.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QImage picture(const QIcon &icon)
{
    return icon.pixmap(32, 32).toImage();
}

} // namespace

TEST(DeskMenuBar, EachPresenceHasItsTipAndItsOwnIcon)
{
    struct Case {
        const char *name;
        DeskMenuBar::Presence presence;
        QString tip;
        QString symbol;
    };
    const Case cases[] = {
        {"phone app up", {true, true}, "手机端已启动 · voze正在运行", "iphone"},
        {"cable only, app not answering", {false, true}, "手机已连接，应用未打开 · voze正在运行", "cable.connector"},
        {"nothing", {false, false}, "等待插入装有voze的手机 · voze正在运行", "iphone.slash"},
    };
    QList<QImage> drawn;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DeskMenuBar::Face face = DeskMenuBar::face(c.presence);
        EXPECT_EQ(face, (DeskMenuBar::Face{c.tip, c.symbol}));
        const QImage image = picture(DeskMenuBar::icon(face.symbol));
        ASSERT_FALSE(image.isNull());
        EXPECT_FALSE(drawn.contains(image)) << "told apart at a glance";
        drawn.append(image);
    }
    // A symbol of no drawing: the text title instead, still something to click.
    const QImage text = picture(DeskMenuBar::icon(QStringLiteral("laptopcomputer")));
    ASSERT_FALSE(text.isNull());
    EXPECT_FALSE(drawn.contains(text));
}

TEST(DeskMenuBar, InstalledTwiceItIsOneItemWithOneTimerAndItsMenu)
{
    TestEnvironment env;
    DeskMenuBar &bar = DeskMenuBar::shared();
    const auto removed = qScopeGuard([&] {
        bar.remove();
        DeskWindowGate::shared().setWindowStays(false);
    });
    bar.install();
    // Made once the session bus has been greeted, off the main thread.
    ASSERT_TRUE(runUntil([&] { return bar.statusItem() != nullptr; }));
    QSystemTrayIcon *item = bar.statusItem();
    QTimer *timer = bar.timer();
    ASSERT_NE(timer, nullptr);
    bar.install();
    EXPECT_EQ(bar.statusItem(), item);
    EXPECT_EQ(bar.timer(), timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 2000);
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed()) << "the tray item keeps the desk";

    // No session: nobody is there.
    EXPECT_EQ(item->toolTip(), QStringLiteral("等待插入装有voze的手机 · voze正在运行"));
    EXPECT_EQ(bar.shownSymbol(), QStringLiteral("iphone.slash"));
    // The offscreen platform has no tray: the window stays the way in, said once.
    EXPECT_TRUE(DeskWindowGate::shared().windowStays());
    EXPECT_EQ(traceLines(env), (QStringList{QStringLiteral("status menu bar unavailable; window stays"),
                                            QStringLiteral("status menu bar installed")}));
    bar.refresh();
    EXPECT_EQ(traceLines(env).size(), 2);

    // The menu as it opens: the tip, the open item, the quit item with its key.
    QMenu *menu = bar.menu();
    ASSERT_EQ(item->contextMenu(), menu);
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(menuTitles(*menu),
              (QStringList{"等待插入装有voze的手机 · voze正在运行", "—", "打开voze", "关于voze", "—", "退出"}));
    EXPECT_EQ(bar.statusMenuItem(), menu->actions().first());
    EXPECT_FALSE(bar.statusMenuItem()->isEnabled());
    EXPECT_EQ(menu->actions().last()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    bar.remove();
    EXPECT_EQ(bar.statusItem(), nullptr);
    EXPECT_EQ(bar.timer(), nullptr);
    EXPECT_EQ(bar.statusMenuItem(), nullptr);
}

// The session's link as the tray reads it: nothing, a phone seen on the cable, a phone whose app
// holds the control channel; the item follows on its next refresh.
TEST(DeskMenuBar, PresenceFollowsTheSessionsLink)
{
    EXPECT_EQ(DeskMenuBar::presence(nullptr), DeskMenuBar::Presence{});
    SessionKit kit;
    std::unique_ptr<SessionStore> session = kit.open();
    session->boot(QStringLiteral("launch"));
    ASSERT_TRUE(runUntil([&] { return session->stream().boundControlPort() != 0; }));
    EXPECT_EQ(DeskMenuBar::presence(session.get()), (DeskMenuBar::Presence{false, false}));
    session->link()->setUsbDeviceSeen(true);
    EXPECT_EQ(DeskMenuBar::presence(session.get()), (DeskMenuBar::Presence{false, true}));
    session->link()->setUsbDeviceSeen(false);

    DeskMenuBar &bar = DeskMenuBar::shared();
    ZizivizoAppDelegate::setSession(session.get());
    const auto done = qScopeGuard([&] {
        bar.remove();
        DeskWindowGate::shared().setWindowStays(false);
        ZizivizoAppDelegate::setSession(nullptr);
    });
    bar.install();
    ASSERT_TRUE(runUntil([&] { return bar.menu() != nullptr; }));
    Q_EMIT bar.menu()->aboutToShow();
    // "关于voze" opens the settings window on its version page.
    const QList<QAction *> items = bar.menu()->actions();
    const auto about = std::find_if(items.begin(), items.end(), [](QAction *a) { return a->text() == "关于voze"; });
    ASSERT_NE(about, items.end());
    session->sheets()->setSettingsTab(0);
    (*about)->trigger();
    EXPECT_EQ(session->sheets()->settingsTab(), 8);
    EXPECT_TRUE(session->sheets()->showSettings());
    session->sheets()->setShowSettings(false);
    {
        LoopbackPeer phone(session->stream().boundControlPort(), "127.0.0.2");
        ASSERT_TRUE(runUntil([&] { return session->stream().networkControlUp(); }));
        EXPECT_EQ(DeskMenuBar::presence(session.get()), (DeskMenuBar::Presence{true, true}));
        bar.refresh();
        EXPECT_EQ(bar.statusItem()->toolTip(), QStringLiteral("手机端已启动 · voze正在运行"));
        EXPECT_EQ(bar.statusMenuItem()->text(), QStringLiteral("手机端已启动 · voze正在运行"));
        EXPECT_EQ(bar.shownSymbol(), QStringLiteral("iphone"));
    }
    ASSERT_TRUE(runUntil([&] { return !session->stream().networkControlUp(); }));
    // The timer's own refresh brings the item back to waiting.
    ASSERT_TRUE(runUntil([&] { return bar.shownSymbol() == QStringLiteral("iphone.slash"); }, 5000));
}
