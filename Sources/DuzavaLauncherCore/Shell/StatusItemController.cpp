/*
 * Shows the agent in the system tray and passes menu choices on to it. install builds the menu
 * before it hooks the agent's status callback, since that callback writes to the menu's actions.
 * Status texts travel from the agent through the callback to this object's thread, and the
 * auto-open tick is refreshed from the agent's settings with each of them.
 */
#include "Shell/StatusItemController.h"

#include "Agent/LauncherAgent.h"
#include "Config/LauncherLog.h"
#include "Shell/Autostart.h"
#include "Support/MainThread.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>

QPixmap StatusItemController::trayPicture(int side)
{
    // Trays show icons, not text: the item's "zu" is drawn, white on a blue badge with a light
    // rim, so it stands out on light and dark trays alike.
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At side 44 the rim is 2 pixels wide, and at 16 the minimum of 1 applies.
    const double rim = std::max(1.0, side / 22.0);
    // A pen draws centred on the outline, so the badge is inset by half the rim to keep the whole
    // stroke inside the picture.
    const QRectF badge = QRectF(pixmap.rect()).adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2);
    painter.setPen(QPen(QColor(255, 255, 255, 220), rim));
    painter.setBrush(QColor(59, 130, 246));
    painter.drawRoundedRect(badge, side / 5.0, side / 5.0);
    QFont font = painter.font();
    font.setPixelSize(int(side * 0.55));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("zu"));
    return pixmap;
}

StatusItemController::StatusItemController(LauncherAgent &agent, QObject *parent) : QObject(parent), m_agent(agent)
{
}

StatusItemController::~StatusItemController()
{
    // The callback holds a plain pointer to this object, so it is taken off before the object
    // goes.
    m_agent.setOnStatus({});
}

void StatusItemController::install(const QString &programPath)
{
    m_menu = std::make_unique<QMenu>();
    m_statusMenuItem = m_menu->addAction(m_agent.lastStatus());
    // Disabled because it only displays text and has no action behind it.
    m_statusMenuItem->setEnabled(false);
    m_menu->addSeparator();
    QAction *open = m_menu->addAction(QStringLiteral("打开voze"), this, &StatusItemController::openDesk);
    open->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    m_autoMenuItem = m_menu->addAction(QStringLiteral("手机连接时自动打开"), this, &StatusItemController::toggleAuto);
    m_autoMenuItem->setCheckable(true);
    m_autoMenuItem->setChecked(m_agent.config().enabled);
    m_menu->addSeparator();
    QAction *quitItem = m_menu->addAction(QStringLiteral("退出开机助手"), this, &StatusItemController::quit);
    quitItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

    m_statusItem = std::make_unique<QSystemTrayIcon>(QIcon(trayPicture(44)));
    m_statusItem->setToolTip(QStringLiteral("voze 开机助手"));
    // The tray icon does not take ownership of the menu. m_menu is declared before m_statusItem,
    // so the icon is destroyed first.
    m_statusItem->setContextMenu(m_menu.get());
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_statusItem->show();
    else
        LauncherLog::line(QStringLiteral("no system tray; the agent runs without its menu"));

    // Status texts come from the agent thread; the menu is changed on ours only.
    m_agent.setOnStatus([this](const QString &text) {
        postTo(this, [this, text] {
            m_statusMenuItem->setText(text);
            m_autoMenuItem->setChecked(m_agent.config().enabled);
        });
    });
    registerLoginItemIfStandalone(programPath);
}

void StatusItemController::openDesk()
{
    m_agent.openDeskNow();
}

void StatusItemController::toggleAuto()
{
    // Flips the agent's setting and not the menu tick, which a click has already changed by
    // itself. Setting the tick below then brings both to the same value, and setChecked does not
    // trigger this slot again.
    const bool enabled = !m_agent.config().enabled;
    m_agent.setEnabled(enabled);
    m_autoMenuItem->setChecked(enabled);
}

void StatusItemController::quit()
{
    // The agent is stopped while the event loop still runs; only then is the loop told to end.
    m_agent.stop();
    QCoreApplication::quit();
}

void StatusItemController::registerLoginItemIfStandalone(const QString &programPath)
{
    if (Autostart::isEmbedded(programPath)) {
        LauncherLog::line(QStringLiteral("embedded helper; desk owns the autostart entry"));
        return;
    }
    // Written at every standalone start, and a failure is only logged, so the tray item works
    // without a login entry.
    const QString error = Autostart::install(programPath);
    if (error.isEmpty())
        LauncherLog::line(QStringLiteral("autostart entry written ") + Autostart::entryPath());
    else
        LauncherLog::line(QStringLiteral("autostart entry: ") + error);
}
