/*
 * Closes the app's top-level windows that match a predicate, either by identifier alone or by
 * title as well. A request reaches dismissExtended() from setRequest() or from
 * componentComplete(), depending on whether the item is complete. Both kinds of closing share
 * closeWindowsWhere(), which hides a window that refuses to close.
 */
#include "Screens/ExtendedDismissHost.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

ExtendedDismissHost::ExtendedDismissHost(QQuickItem *parent)
    : QQuickItem(parent)
{
    setWidth(0);
    setHeight(0);
    setEnabled(false);
}

void ExtendedDismissHost::setRequest(int request)
{
    // A repeated value does nothing; to dismiss again the request must change, for example from 1
    // to 2.
    if (m_request == request)
        return;
    m_request = request;
    Q_EMIT requestChanged();
    // While QML is still creating the item the request is only stored; componentComplete() acts on
    // it, so an initial 1 dismisses once.
    if (isComponentComplete() && m_request >= 1)
        dismissExtended();
}

void ExtendedDismissHost::componentComplete()
{
    QQuickItem::componentComplete();
    if (m_request >= 1)
        dismissExtended();
}

bool ExtendedDismissHost::isStray(const QWindow &window)
{
    return window.title().contains(title) || window.objectName() == identifier;
}

void ExtendedDismissHost::closeStrayWindows()
{
    closeWindowsWhere(&ExtendedDismissHost::isStray);
}

void ExtendedDismissHost::dismissExtended()
{
    closeWindowsWhere([](const QWindow &window) { return window.objectName() == identifier; });
}

void ExtendedDismissHost::closeWindowsWhere(const std::function<bool(const QWindow &)> &matches)
{
    // Guarded: closing one window may delete another (a child scene, the app quitting).
    QList<QPointer<QWindow>> windows;
    for (QWindow *window : QGuiApplication::topLevelWindows())
        windows.append(window);
    for (const QPointer<QWindow> &window : windows) {
        if (window && matches(*window))
            closeWithoutAsking(*window);
    }
}

void ExtendedDismissHost::closeWithoutAsking(QWindow &window)
{
    // close() lets the window refuse through its close event; a refused close is overruled.
    QPointer<QWindow> guard(&window);
    window.close();
    // Closing may have deleted the window, so the guard is tested before it is touched again.
    if (guard && guard->isVisible())
        guard->hide();
}
