#pragma once
#include <QProcess>
#include <QString>

#include <xcb/xcb.h>

#include <optional>
#include <utility>

// An X server of the test's own (Xvfb, no window manager) and, when asked, a tray host on it
// (trayer, an XEmbed tray); both end with it. Also the few X requests the tray tests make.
class XScreen {
public:
    XScreen();
    ~XScreen();
    XScreen(const XScreen &) = delete;
    XScreen &operator=(const XScreen &) = delete;

    // ":<n>", or empty when Xvfb did not start.
    [[nodiscard]] const QString &display() const { return m_display; }
    // Starts the tray host and waits until it owns the tray selection; false if it did not.
    bool startTray();
    [[nodiscard]] bool hasTray();
    // Ends the tray host, as when the panel holding it goes.
    void stopTray();
    // Kills the X server under its clients, as when it crashes or the session's server ends.
    void kill();

    // The window of a client whose WM_CLASS holds program, embedded in another client's window
    // (a docked tray icon), viewable; nothing while there is none.
    [[nodiscard]] std::optional<xcb_window_t> embeddedWindowOf(const QByteArray &program);
    // A viewable override-redirect window of a client whose WM_CLASS holds program (a popup
    // menu), with its height; nothing while there is none.
    [[nodiscard]] std::optional<std::pair<xcb_window_t, int>> popupOf(const QByteArray &program);
    // A polite close, as a window manager's close button sends it: WM_DELETE_WINDOW.
    void askToClose(xcb_window_t window);
    [[nodiscard]] bool isViewable(xcb_window_t window);
    // Its width in pixels; 0 when it is gone.
    [[nodiscard]] int width(xcb_window_t window);
    // How many colours it shows on the screen, counted up to 16: one (or none) while nothing has
    // been drawn in it.
    [[nodiscard]] int colours(xcb_window_t window);

private:
    [[nodiscard]] xcb_atom_t atom(const char *name);
    [[nodiscard]] QByteArray wmClass(xcb_window_t window);
    [[nodiscard]] xcb_window_t topLevelOf(xcb_window_t window);

    QProcess m_xvfb;
    QProcess m_tray;
    QString m_display;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
};
