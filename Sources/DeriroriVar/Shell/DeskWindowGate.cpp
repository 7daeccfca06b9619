/*
 * Catches close events of attached windows through an event filter and turns them into a hide or a
 * minimise. A close runs from eventFilter through hideToMenuBar, which holds it while the tray's
 * answer is awaited, to closeTo, which acts on m_windowStays. Held closes are settled by that
 * answer or by the timer, whichever comes first. Once a quit is requested, closes pass through and
 * held ones are dropped.
 */
#include "Shell/DeskWindowGate.h"

#include "DeskShell/DeskWindowPick.h"
#include "DeskShell/PhoneBoardChrome.h"
#include "Shell/ZizivizoAppDelegate.h"
#include "Support/DeskVersion.h"
#include "Support/LiveProof.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScopedValueRollback>
#include <QWindow>

#include <algorithm>
#include <utility>

DeskWindowGate &DeskWindowGate::shared()
{
    static DeskWindowGate gate;
    return gate;
}

DeskWindowGate::DeskWindowGate()
{
    m_closeLimit.setSingleShot(true);
    m_closeLimit.setInterval(trayAnswerLimitMs);
    connect(&m_closeLimit, &QTimer::timeout, this, &DeskWindowGate::settleHeldCloses);
}

void DeskWindowGate::setWindowStays(bool stays)
{
    m_windowStays = stays;
    // Runs after m_windowStays is stored, because the closes it settles read the new value.
    awaitTray(false);
}

void DeskWindowGate::awaitTray(bool awaited)
{
    m_trayAwaited = awaited;
    if (!awaited)
        settleHeldCloses();
}

// On a timeout m_trayAwaited stays true, so a later close is held again with a fresh limit.
void DeskWindowGate::settleHeldCloses()
{
    m_closeLimit.stop();
    // The list is emptied before the loop, and a window deleted while waiting reads as null and is
    // skipped.
    for (const QPointer<QWindow> &window : std::exchange(m_closesHeld, {})) {
        if (window && !m_quitRequested)
            closeTo(window);
    }
}

void DeskWindowGate::attach(QWindow *window)
{
    // The window attached last becomes the held one; attaching a known window again changes only
    // that.
    if (!window || window->objectName() == PhoneBoardChrome::identifier)
        return;
    // A closed QWindow is only hidden and destroyed natively, never deleted, so holding it is
    // enough for it to be shown again.
    m_held = window;
    if (isAttached(window))
        return;
    // Drops entries whose windows have since been deleted.
    m_attached.removeAll(nullptr);
    m_attached.append(window);
    window->installEventFilter(this);
}

QWindow *DeskWindowGate::heldWindow() const
{
    return m_held.data();
}

bool DeskWindowGate::isAttached(const QWindow *window) const
{
    return window && std::any_of(m_attached.begin(), m_attached.end(), [window](const QPointer<QWindow> &w) { return w == window; });
}

bool DeskWindowGate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Close || m_quitRequested)
        return false;
    auto *window = qobject_cast<QWindow *>(watched);
    if (!window || window == m_closingDuplicate || !isAttached(window))
        return false;
    // Ignored, the close neither destroys the window nor counts as the last window closing.
    event->ignore();
    hideToMenuBar(window);
    return true;
}

void DeskWindowGate::hideToMenuBar(QWindow *window)
{
    if (m_trayAwaited) {
        if (!m_closesHeld.contains(window))
            m_closesHeld.append(window);
        // Later closes do not restart the limit: with closes at 0 and 1500 ms, both settle at
        // about 2000 ms.
        if (!m_closeLimit.isActive())
            m_closeLimit.start();
        return;
    }
    closeTo(window);
}

void DeskWindowGate::closeTo(QWindow *window)
{
    if (m_windowStays) {
        window->showMinimized();
        LiveProof::appendLocked(QStringLiteral("status desk window close -> minimise; no menu bar\n"));
        return;
    }
    window->hide();
    LiveProof::appendLocked(QStringLiteral("status desk window close -> hide to menu bar\n"));
}

// Takes the same path as a user's close, so these windows too may wait for the tray or be
// minimised.
void DeskWindowGate::hideAllProductWindows()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (ZizivizoAppDelegate::isProductWindowTitle(window->title()))
            hideToMenuBar(window);
    }
}

bool DeskWindowGate::reveal()
{
    QWindow *window = m_held.data();
    if (!window)
        return false;
    // Only the minimised bit is cleared, so a maximised window comes back maximised.
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
    LiveProof::appendLocked(QStringLiteral("status desk window show from menu bar\n"));
    return true;
}

void DeskWindowGate::closeDuplicateDeskWindows()
{
    closeDuplicateDeskWindows(QGuiApplication::topLevelWindows(), QGuiApplication::focusWindow());
}

void DeskWindowGate::closeDuplicateDeskWindows(const QList<QWindow *> &windows, const QWindow *key)
{
    const QString marketing = DeskVersion::marketing();
    QList<QWindow *> desks;
    for (QWindow *window : windows) {
        if (window && window->isVisible() && DeskWindowPick::isMainMenuItem(window->title(), marketing))
            desks.append(window);
    }
    if (desks.size() < 2)
        return;
    const auto keyDesk = std::find(desks.begin(), desks.end(), key);
    // When the key window is null or not one of the desks, the first desk in the list is kept.
    QWindow *keeper = keyDesk != desks.end() ? *keyDesk : desks.first();
    DeskWindowGate &gate = shared();
    for (QWindow *window : desks) {
        if (window == keeper)
            continue;
        LiveProof::appendLocked(QStringLiteral("status duplicate desk window closed\n"));
        // A duplicate really closes: the gate would only hide it.
        const QScopedValueRollback<const QWindow *> passing(gate.m_closingDuplicate, window);
        window->close();
        // Its event filter stays installed, but eventFilter ignores windows missing from this
        // list.
        gate.m_attached.removeAll(window);
        // The hold moves to the keeper only if the gate already watches it; otherwise nothing is
        // held and reveal returns false.
        if (gate.m_held == window)
            gate.m_held = gate.isAttached(keeper) ? keeper : nullptr;
    }
}
