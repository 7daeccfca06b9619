#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

class DeskServices;
class PhoneBatteryMonitor;
class QWindow;
class SessionStore;

// The desk as a desktop application: its launch phases, the hand-off of sign-in links, the
// quit action and the quit-time steps, and the main-window operations the tray, the single
// instance and the sign-in use. One per process, made by the entry. Main thread.
class ZizivizoAppDelegate : public QObject {
    Q_OBJECT
public:
    // monotonicMs: milliseconds on a steady clock; empty: the real one.
    explicit ZizivizoAppDelegate(std::function<qint64()> monotonicMs = {});
    ~ZizivizoAppDelegate() override;

    // First launch phase, right after the application object: whether this is the first desk.
    // A later desk has stored and forwarded its links and activated the running one; it ends
    // on the next pass of the event loop and makes nothing else.
    bool willFinishLaunching(const QStringList &arguments);
    [[nodiscard]] bool isSecondaryInstance() const { return m_secondary; }
    // Second launch phase, first desk only, once the session is made and before the window
    // loads: the launch record and trace, tray, wake and battery monitors, termination paths,
    // the launch links, then the start task on the next loop pass.
    void didFinishLaunching(const QStringList &arguments);
    // From now on closing the last window never ends the desk, a product window closed after
    // the first 8 s is traced, and an ending asked for by no quit path is refused (the product
    // windows hidden instead). Part of the second launch phase.
    void guardEndings();
    // The main desk window, once loaded: the gate holds it.
    void adoptMainWindow(QWindow *window);
    // What the quit writes of the session's records besides the history (held questions, the
    // study record, the settings), on disk once it returns.
    void keepRecordsAtQuit(std::function<void()> keepRecords);
    // The quit-time steps after the event loop has returned: goodbye to the phone, the quit
    // time in the link-state file, the records written, the tray item removed, the
    // single-instance lock let go and, last, the sleep hold released. The process may end right
    // after: nothing is left to wait for. First desk only, once.
    void willTerminate();
    // Those steps for session (null: none): the windows hidden first, an answer under way filed
    // in the history as a stop files it (on disk within a limit), the goodbye within its one
    // limit, keepRecords, every socket wait and tool cut, the lock let go, the sleep hold's
    // release traced last. Once per process, on its way out.
    static void leave(SessionStore *session, const std::function<void()> &keepRecords = {});

    // The arguments that are sign-in links ("rodaza://" or "vorn://", any case), as written
    // and in order.
    [[nodiscard]] static QStringList linkArguments(const QStringList &arguments);
    // Started at login by the launcher ("--auto" exactly).
    [[nodiscard]] static bool isAutoLaunch(const QStringList &arguments);

    // The quit action: the window gate's quit flag set, then the application asked to end; the
    // quit-time steps run on the way out.
    static void quitAction();

    // The one session of this process while it lives; null before it is made and after it is
    // gone.
    [[nodiscard]] static SessionStore *session();
    static void setSession(SessionStore *session);
    // The desk's services while they live; null in processes that make none.
    [[nodiscard]] static DeskServices *services();
    static void setServices(DeskServices *services);
    // The served phone's battery line, made in the second launch phase; null before.
    [[nodiscard]] static PhoneBatteryMonitor *phoneBattery();
    // A battery line for session, read with the probe of its phone pick and its own usbmuxd
    // listing client; owned by session, not started.
    [[nodiscard]] static PhoneBatteryMonitor *makeBattery(SessionStore &session);

    // What another desk's activation does: the phone board forward while it shows, else every
    // titled window raised and the main window opened.
    static void activateDesk();
    // Brings the desk window forward after a sign-in.
    static void bringDeskForward();

    // Main-window operations (Shell/MainWindowOpener.cpp).
    // A visible window whose title names the main desk.
    [[nodiscard]] static bool hasMainWindow();
    // Brings the phone board, the held desk window or a new desk window forward; whether
    // something was shown.
    static bool openMainWindowIfMissing();
    // "电脑主控", "手机主控" or "voze" in the title.
    [[nodiscard]] static bool isProductWindowTitle(const QString &title);

protected:
    // The window-closed trace and the refusal of every ending that is no quit path.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void consumeLaunchAuthArgs(const QStringList &arguments);
    void makeMonitors(SessionStore &session);
    QCoro::Task<> startTask();

    std::function<qint64()> m_monotonicMs;
    qint64 m_launchedAtMs = 0;
    bool m_secondary = false;
    bool m_first = false;
    bool m_terminated = false;
    std::function<void()> m_keepRecords;
};
