#pragma once
#include <QObject>
#include <QString>

class SessionStore;

// The desk as a desktop application: its launch phases, the hand-off of sign-in links, the
// quit action and the quit-time steps, and the main-window operations the tray, the single
// instance and the sign-in use. Main thread.
class ZizivizoAppDelegate : public QObject {
    Q_OBJECT
public:
    // The quit action: the window gate's quit flag set, then the application asked to end; the
    // quit-time steps run on the way out.
    static void quitAction();

    // The one session of this process while it lives; null before it is made and after it is
    // gone.
    [[nodiscard]] static SessionStore *session();
    static void setSession(SessionStore *session);

    // Main-window operations (Shell/MainWindowOpener.cpp).
    // A visible window whose title names the main desk.
    [[nodiscard]] static bool hasMainWindow();
    // Brings the phone board, the held desk window or a new desk window forward; whether
    // something was shown.
    static bool openMainWindowIfMissing();
    // "电脑主控", "手机主控" or "voze" in the title.
    [[nodiscard]] static bool isProductWindowTitle(const QString &title);
};
