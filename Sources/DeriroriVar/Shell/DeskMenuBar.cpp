#include "Shell/DeskMenuBar.h"

#include "DeskShell/DeskMenuCopy.h"
#include "DeskShell/DeskWindowPick.h"
#include "DeskShell/PhoneBoardChrome.h"
#include "Platform/BusReach.h"
#include "Platform/XReplies.h"
#include "Session/SessionStore.h"
#include "Shell/DeskWindowGate.h"
#include "Shell/ZizivizoAppDelegate.h"
#include "Support/DeskVersion.h"
#include "Support/LiveProof.h"

#include <QAction>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace {

constexpr int refreshMs = 2000;
// The desktop's tray host on the session bus, and how long it may take to answer.
const QString hostService = QStringLiteral("org.kde.StatusNotifierWatcher");
constexpr int hostAskLimitMs = 1500;
constexpr int side = 64;

// Every shape is stroked twice, wide in white and narrow in near-black, so that it reads on a
// light panel and on a dark one alike (what a tinted template image does elsewhere).
void strokeBoth(QPainter &painter, const QPainterPath &path, qreal width)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 230), width + 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.setPen(QPen(QColor(20, 20, 20), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
}

QPainterPath phone()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(18, 6, 28, 52), 6, 6);
    path.moveTo(28, 12);
    path.lineTo(36, 12);
    return path;
}

QPainterPath connector()
{
    QPainterPath path;
    // The plug's body, its two pins and the cable below.
    path.addRoundedRect(QRectF(20, 22, 24, 20), 4, 4);
    path.moveTo(27, 22);
    path.lineTo(27, 10);
    path.moveTo(37, 22);
    path.lineTo(37, 10);
    path.moveTo(32, 42);
    path.lineTo(32, 58);
    return path;
}

QPainterPath slash()
{
    QPainterPath path;
    path.moveTo(10, 8);
    path.lineTo(54, 56);
    return path;
}

QIcon drawn(const QList<QPainterPath> &paths)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QPainterPath &path : paths)
        strokeBoth(painter, path, 4);
    return QIcon(pixmap);
}

QIcon textIcon(const QString &text)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(34);
    font.setBold(true);
    QPainterPath path;
    const QRectF box = QFontMetricsF(font).boundingRect(text);
    path.addText((side - box.width()) / 2, (side + box.height()) / 2 - QFontMetricsF(font).descent(), font, text);
    painter.fillPath(path, QColor(20, 20, 20));
    painter.strokePath(path, QPen(QColor(255, 255, 255, 230), 1.5));
    return QIcon(pixmap);
}

} // namespace

DeskMenuBar &DeskMenuBar::shared()
{
    static DeskMenuBar bar;
    return bar;
}

DeskMenuBar::~DeskMenuBar()
{
    // Past the application's end widgets can no longer be deleted; the process is ending anyway.
    if (!QCoreApplication::instance()) {
        (void)m_statusItem.release();
        (void)m_menu.release();
        (void)m_timer.release();
    }
}

QAction *DeskMenuBar::statusMenuItem() const
{
    return m_statusMenuItem.data();
}

DeskMenuBar::Presence DeskMenuBar::presence(SessionStore *session)
{
    if (!session)
        return {};
    const StreamDesk &stream = session->stream();
    // controlUp: the Wi-Fi control channel or the USB control socket, each read under its lock.
    if (stream.controlUp() || stream.usbPictureOpen())
        return {true, true};
    return {false, session->link()->usbDeviceSeen()};
}

DeskMenuBar::Face DeskMenuBar::face(Presence presence)
{
    return {DeskMenuCopy::tip(presence.phoneUp, presence.connected, true),
            DeskMenuCopy::symbol(presence.phoneUp, presence.connected)};
}

QIcon DeskMenuBar::icon(const QString &symbol)
{
    if (symbol == QLatin1String("iphone"))
        return drawn({phone()});
    if (symbol == QLatin1String("cable.connector"))
        return drawn({connector()});
    if (symbol == QLatin1String("iphone.slash"))
        return drawn({phone(), slash()});
    return textIcon(DeskMenuCopy::title);
}

void DeskMenuBar::install()
{
    if (m_statusItem || m_waitingForBus)
        return;
    m_waitingForBus = true;
    // The desk lives on in the tray once its window is closed; until the item is there, the
    // window is the way in.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    DeskWindowGate::shared().setWindowStays(true);
    // Qt's tray item asks the session bus as it is made, on this thread and with no limit: it is
    // made once the bus has answered, or when nothing listens there at all. A bus that takes
    // the connection and says nothing leaves the desk without the item.
    BusReach::sessionForQt(this, [this, round = m_round](bool safe) {
        if (round != m_round)
            return;
        if (!safe) {
            m_waitingForBus = false;
            LiveProof::status(QStringLiteral("menu bar session bus silent"));
            LiveProof::status(QStringLiteral("menu bar unavailable; window stays"));
            return;
        }
        // Qt makes its item for the bus's tray host when one is there, else for the screen's.
        askHost([this, round](std::optional<bool> hosts) {
            if (round != m_round)
                return;
            m_waitingForBus = false;
            m_trayOnBus = hosts.value_or(false);
            makeItem();
        });
    });
}

void DeskMenuBar::askHost(std::function<void(std::optional<bool> hosts)> then)
{
    BusReach::session(this, [this, then = std::move(then)](const QDBusConnection &bus) {
        if (!bus.isConnected()) {
            then(false);
            return;
        }
        QDBusMessage ask = QDBusMessage::createMethodCall(hostService, QStringLiteral("/StatusNotifierWatcher"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        ask << hostService << QStringLiteral("IsStatusNotifierHostRegistered");
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, hostAskLimitMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, then] {
            watcher->deleteLater();
            const QDBusMessage reply = watcher->reply();
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                then(qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool());
                return;
            }
            const QString error = reply.errorName();
            // Nobody owns the host's name: no host. Anything else (no answer in time) is unknown.
            if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
                || error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
                then(false);
            else
                then(std::nullopt);
        });
    });
}

void DeskMenuBar::makeItem()
{
    m_statusItem = std::make_unique<QSystemTrayIcon>();
    m_menu = std::make_unique<QMenu>();
    // Built anew each time it opens, so its first line is the tip of that moment.
    connect(m_menu.get(), &QMenu::aboutToShow, this, &DeskMenuBar::buildMenu);
    buildMenu();
    m_statusItem->setContextMenu(m_menu.get());
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            click();
    });
    // The window stays the way in, as install left it, until the tray is known; a close in
    // between waits for that answer.
    m_trayKnown = false;
    DeskWindowGate::shared().awaitTray(true);
    refresh();
    // Shown even without a tray host: Qt docks the item once one appears.
    m_statusItem->show();
    rebindWindow();

    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(refreshMs);
    connect(m_timer.get(), &QTimer::timeout, this, [this] {
        refresh();
        rebindWindow();
    });
    m_timer->start();
    LiveProof::status(QStringLiteral("menu bar installed"));
}

void DeskMenuBar::remove()
{
    ++m_round;
    m_waitingForBus = false;
    m_checkingTray = false;
    DeskWindowGate::shared().awaitTray(false);
    m_timer.reset();
    if (m_statusItem)
        m_statusItem->hide();
    m_statusItem.reset();
    m_menu.reset();
    m_symbol.clear();
}

void DeskMenuBar::refresh()
{
    if (!m_statusItem)
        return;
    const Face now = face(presence(ZizivizoAppDelegate::session()));
    m_statusItem->setToolTip(now.tip);
    if (now.symbol != m_symbol) {
        m_statusItem->setIcon(icon(now.symbol));
        m_symbol = now.symbol;
    }
    if (m_statusMenuItem)
        m_statusMenuItem->setText(now.tip);
    checkTray();
}

void DeskMenuBar::traySeen(bool available)
{
    if (!std::exchange(m_trayKnown, true)) {
        m_trayAvailable = available;
        DeskWindowGate::shared().setWindowStays(!available);
        if (!available)
            trayChanged(false);
        return;
    }
    if (available != m_trayAvailable) {
        m_trayAvailable = available;
        trayChanged(available);
    }
}

void DeskMenuBar::checkTray()
{
    if (m_trayOnBus && !m_trayKnown) {
        // Qt made the item for the bus's host, which has just said it hosts items.
        traySeen(true);
        return;
    }
    if (!m_trayOnBus) {
        if (!XReplies::onX()) {
            traySeen(QSystemTrayIcon::isSystemTrayAvailable());
            return;
        }
        // The screen's tray: its owner is asked over the desk's own X connection, since Qt's
        // reply comes through the main thread; a server that does not answer leaves the tray
        // as it was last seen.
        if (std::exchange(m_checkingTray, true))
            return;
        XReplies::ask(this, &XReplies::trayOwned, [this, round = m_round](bool owned) {
            if (round != m_round)
                return;
            m_checkingTray = false;
            if (m_statusItem)
                traySeen(owned);
        });
        return;
    }
    // Qt would ask the bus's host over a new connection of its own, on this thread and with no
    // limit, so a bus that stopped would hold the desk: the host is asked here instead, and a
    // bus that does not answer leaves the tray as it was last seen.
    if (std::exchange(m_checkingTray, true))
        return;
    askHost([this, round = m_round](std::optional<bool> hosts) {
        if (round != m_round)
            return;
        m_checkingTray = false;
        if (hosts && m_statusItem)
            traySeen(*hosts);
    });
}

void DeskMenuBar::trayChanged(bool available)
{
    DeskWindowGate::shared().setWindowStays(!available);
    if (!available) {
        LiveProof::status(QStringLiteral("menu bar unavailable; window stays"));
        return;
    }
    // A tray host that came later: the item docks in it (shown again in case Qt did not).
    if (!m_statusItem->isVisible())
        m_statusItem->show();
    LiveProof::status(QStringLiteral("menu bar available"));
}

void DeskMenuBar::buildMenu()
{
    m_menu->clear();
    const QString tip = face(presence(ZizivizoAppDelegate::session())).tip;
    m_statusMenuItem = m_menu->addAction(tip);
    m_statusMenuItem->setEnabled(false);
    m_menu->addSeparator();
    m_menu->addAction(DeskMenuCopy::openItem, this, &DeskMenuBar::openDesk);
    m_menu->addAction(DeskMenuCopy::aboutItem, this, &DeskMenuBar::aboutDesk);
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(DeskMenuCopy::quitItem, this, &DeskMenuBar::quitDesk);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void DeskMenuBar::click()
{
    if (DeskWindowGate::shared().reveal())
        return;
    (void)ZizivizoAppDelegate::openMainWindowIfMissing();
}

void DeskMenuBar::openDesk()
{
    click();
}

void DeskMenuBar::aboutDesk()
{
    click();
    SessionStore *session = ZizivizoAppDelegate::session();
    if (!session)
        return;
    LiveProof::status(QStringLiteral("menu bar about"));
    session->sheets()->setSettingsTab(DeskMenuCopy::versionTab);
    session->sheets()->setShowSettings(true);
}

void DeskMenuBar::quitDesk()
{
    LiveProof::status(QStringLiteral("menu bar quit"));
    ZizivizoAppDelegate::quitAction();
}

void DeskMenuBar::rebindWindow()
{
    // Visible windows only, so a window closed for good is not taken back; the main desk
    // window last, so that it is the one held.
    const QString marketing = DeskVersion::marketing();
    QList<QWindow *> others;
    QList<QWindow *> desks;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || window->objectName() == PhoneBoardChrome::identifier
            || !ZizivizoAppDelegate::isProductWindowTitle(window->title()))
            continue;
        (DeskWindowPick::isMainMenuItem(window->title(), marketing) ? desks : others).append(window);
    }
    for (QWindow *window : others + desks)
        DeskWindowGate::shared().attach(window);
}
