#include "Board/BoardKeyHome.h"

#include <QQuickItem>
#include <QQuickWindow>

BoardKeyHome::BoardKeyHome(QObject *parent) : QObject(parent) {}

QQuickItem *BoardKeyHome::home() const
{
    return m_home;
}

void BoardKeyHome::setHome(QQuickItem *home)
{
    if (m_home == home)
        return;
    if (m_home)
        disconnect(m_home, nullptr, this, nullptr);
    m_home = home;
    if (m_home)
        connect(m_home, &QQuickItem::windowChanged, this, &BoardKeyHome::watchWindow);
    watchWindow();
    Q_EMIT homeChanged();
}

void BoardKeyHome::watchWindow()
{
    QQuickWindow *window = m_home ? m_home->window() : nullptr;
    if (window == m_window)
        return;
    disconnect(m_windowLink);
    m_window = window;
    if (m_window)
        m_windowLink = connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &BoardKeyHome::followFocus);
    followFocus();
}

void BoardKeyHome::followFocus()
{
    disconnect(m_focusLink);
    m_focus = m_window ? m_window->activeFocusItem() : nullptr;
    // An item hides when any item above it does: its own visibility tells.
    if (m_focus)
        m_focusLink = connect(m_focus, &QQuickItem::visibleChanged, this, &BoardKeyHome::bringHome);
    bringHome();
}

void BoardKeyHome::bringHome()
{
    // A popup that closes hands the focus back to the field it came from, hidden or not; that
    // comes here again through the focus change.
    if (!m_focus || m_focus->isVisible() || !m_home || !m_home->isVisible() || m_focus == m_home)
        return;
    m_home->forceActiveFocus(Qt::OtherFocusReason);
}
