#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QWindow>

// Keeps the desk window alive while the desk runs: closing it only hides it (the tray item
// stays the way back) unless a quit was requested, and the held window can be shown again.
// Without a tray to go back to, closing minimises instead. Also keeps one main desk window: a
// restored or reopened second one is closed; the phone-board window and every other window
// are left alone. Main thread.
class DeskWindowGate : public QObject {
    Q_OBJECT
public:
    static DeskWindowGate &shared();

    // Only goes from false to true; once true, closing windows and ending the desk pass.
    [[nodiscard]] bool quitRequested() const { return m_quitRequested; }
    void setQuitRequested() { m_quitRequested = true; }

    // The gate watches the window's closing and holds it; the phone-board window never.
    // Every other event reaches the window as before.
    void attach(QWindow *window);
    // Shows the held window again (unminimised, raised, with the keyboard); false when there
    // is none.
    bool reveal();
    // Hides every product window.
    void hideAllProductWindows();
    [[nodiscard]] QWindow *heldWindow() const;
    [[nodiscard]] bool isAttached(const QWindow *window) const;

    // True while there is no tray item to come back by: a closed desk window is minimised
    // rather than hidden. The tray item keeps this current.
    [[nodiscard]] bool windowStays() const { return m_windowStays; }
    // Also the tray's answer: a close held for it goes its way now.
    void setWindowStays(bool stays);
    // The tray item is made and its host not known yet: a close waits for the answer (up to
    // trayAnswerLimitMs, then goes by what was last known), so that a window closed as the item
    // appears goes where the item says. False settles what is held.
    void awaitTray(bool awaited);
    static constexpr int trayAnswerLimitMs = 2000;

    // The application's windows, with the focused one kept.
    static void closeDuplicateDeskWindows();
    // Among the visible windows whose title names the main desk, keeps the key one (else the
    // first) and closes the others in order, tracing each.
    static void closeDuplicateDeskWindows(const QList<QWindow *> &windows, const QWindow *key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DeskWindowGate();
    void hideToMenuBar(QWindow *window);
    void closeTo(QWindow *window);
    void settleHeldCloses();

    bool m_quitRequested = false;
    bool m_windowStays = false;
    bool m_trayAwaited = false;
    QList<QPointer<QWindow>> m_closesHeld;
    QTimer m_closeLimit;
    QPointer<QWindow> m_held;
    QList<QPointer<QWindow>> m_attached;
    const QWindow *m_closingDuplicate = nullptr; // its close passes the gate
};
