#pragma once
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class SessionStore;

// The desk's tray item: an icon that shows whether the phone is up, a click that brings the
// desk window back, and a menu to open the desk or quit. It needs a tray host; while there is
// none the desk window stays the way in (closing it minimises it). Main thread.
class DeskMenuBar : public QObject {
    Q_OBJECT
public:
    static DeskMenuBar &shared();
    ~DeskMenuBar() override;

    // Puts the item in the tray and starts its 2 s refresh, once the session bus has answered
    // (off the main thread); does nothing when it is there or on its way.
    void install();
    // Stops the refresh and takes the item out of the tray.
    void remove();

    // Whether the phone's app answers, and whether a phone is on the cable at all.
    struct Presence {
        bool phoneUp = false;
        bool connected = false;
        bool operator==(const Presence &) const = default;
    };
    // Up when the Wi-Fi control channel is up or the USB client has its control or video socket
    // open: (true, true); else (false, the cable's phone seen). No session: (false, false).
    [[nodiscard]] static Presence presence(SessionStore *session);

    // What the item shows for a presence.
    struct Face {
        QString tip;    // tooltip and the menu's first line: "手机端已启动 · voze正在运行"
        QString symbol; // "iphone", "cable.connector" or "iphone.slash"
        bool operator==(const Face &) const = default;
    };
    [[nodiscard]] static Face face(Presence presence);
    // Our own drawing of a symbol, readable on light and dark panels; an unknown symbol gives
    // the text title "zu".
    [[nodiscard]] static QIcon icon(const QString &symbol);

    [[nodiscard]] QSystemTrayIcon *statusItem() const { return m_statusItem.get(); }
    // The first, disabled line of the menu, which the refresh keeps current.
    [[nodiscard]] QAction *statusMenuItem() const;
    [[nodiscard]] QMenu *menu() const { return m_menu.get(); }
    [[nodiscard]] QTimer *timer() const { return m_timer.get(); }
    [[nodiscard]] const QString &shownSymbol() const { return m_symbol; }

public Q_SLOTS:
    // The tray item's own actions (public so that tests can take the user's part).
    void refresh();
    void click();
    void openDesk();
    // "关于voze": the desk's window, with the settings window on its version page.
    void aboutDesk();
    void quitDesk();
    void rebindWindow();

private:
    DeskMenuBar() = default;
    void makeItem();
    void buildMenu();
    void trayChanged(bool available);
    void checkTray();
    // The tray's answer: the first sets the window's way in, later ones only changes.
    void traySeen(bool available);
    // Whether the desktop's tray host on the session bus says it hosts items; none when the bus
    // did not answer within its limit.
    void askHost(std::function<void(std::optional<bool> hosts)> then);

    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    std::unique_ptr<QMenu> m_menu;
    QPointer<QAction> m_statusMenuItem;
    std::unique_ptr<QTimer> m_timer;
    QString m_symbol;
    bool m_trayAvailable = false;
    bool m_waitingForBus = false;
    bool m_checkingTray = false;
    bool m_trayKnown = false;
    // Qt made the item for a tray host on the session bus (rather than the screen's own tray).
    bool m_trayOnBus = false;
    // Counts removals, so that an answer of the bus after one makes nothing.
    quint64 m_round = 0;
};
