#pragma once
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class LiveFrameView;
class QQuickWindow;
class QWindow;
class WindowStage;

// The phone board's own window while the phone is in charge and the computer is only its large
// screen: placed over a second screen or centred 16:9 on the main one, in front, with the main
// desk window and every other large window hidden until the board ends, when the main window
// comes back where it was. Every operation may be called on any thread; the work runs on the
// main thread.
class PhoneBoardHost : public QObject
{
    Q_OBJECT
public:
    struct Hooks {
        // Closes any extended-screen window, which the board replaces.
        std::function<void()> closeStrayWindows;
        // Opens a new main window when the board ends and none is left.
        std::function<void()> openMainWindowIfMissing;
        // Runs fn on the main thread after ms; empty: a timer.
        std::function<void(int ms, std::function<void()> fn)> later;
    };

    explicit PhoneBoardHost(WindowStage &stage, Hooks hooks = {}, QObject *parent = nullptr);
    ~PhoneBoardHost() override;

    // Board up (shows picture, hides the desk) or down (restores the desk, closes the board).
    // onExit runs when the user closes the board window, which itself stays until turned off.
    void apply(bool active, const QImage &picture, std::function<void()> onExit);
    // A new picture; nothing while inactive.
    void update(const QImage &picture);
    // Text on a dark plate in the middle of the board; nothing without a board window.
    void setStatusOverlay(const std::optional<QString> &text);
    // The board to the front, with the keyboard; nothing while inactive.
    void orderFront();

    [[nodiscard]] bool isActive() const { return m_active; }
    [[nodiscard]] QQuickWindow *boardWindow() const;
    [[nodiscard]] LiveFrameView *frameView() const { return m_frameView; }

private:
    template<typename Fn>
    void onMain(Fn &&fn);
    void applyOnMain(bool active, const QImage &picture, std::function<void()> onExit);
    void ensureWindow();
    void show(const QImage &picture);
    void hideMainIfNeeded();
    void retryHide();
    void restoreMain();
    void closeClean();
    [[nodiscard]] QWindow *mainWindow() const;
    [[nodiscard]] bool isBoard(const QWindow *window) const;
    void screensChanged();
    void windowBecameKey(QWindow *window);
    void closeRequested();

    WindowStage &m_stage;
    Hooks m_hooks;
    std::unique_ptr<QQuickWindow> m_window;
    LiveFrameView *m_frameView = nullptr; // owned by m_window's scene
    std::optional<QRect> m_remembered;
    bool m_active = false;
    int m_hideTries = 0;
    std::function<void()> m_onExit;
};
