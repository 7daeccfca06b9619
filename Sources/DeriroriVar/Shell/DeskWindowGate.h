#pragma once
#include <QList>
#include <QObject>
#include <QPointer>

#include <QWindow>

// Keeps the desk window alive while the desk runs: closing it only hides it unless a quit was
// requested, and the held window can be shown again. Also keeps one main desk window: a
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
    void attach(QWindow *window);
    // Shows the held window again; false when there is none.
    bool reveal();
    // Hides every product window.
    void hideAllProductWindows();
    [[nodiscard]] QWindow *heldWindow() const { return m_held.data(); }

    // The application's windows, with the focused one kept.
    static void closeDuplicateDeskWindows();
    // Among the visible windows whose title names the main desk, keeps the key one (else the
    // first) and closes the others in order, tracing each.
    static void closeDuplicateDeskWindows(const QList<QWindow *> &windows, const QWindow *key);

private:
    bool m_quitRequested = false;
    QPointer<QWindow> m_held;
};
