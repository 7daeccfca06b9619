#include "KeyCatcher.h"

#include "Dialog/ShortcutKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>

KeyCatcher::KeyCatcher(QQuickItem *parent) : QQuickItem(parent)
{
    if (auto *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

KeyCatcher::~KeyCatcher()
{
    if (auto *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void KeyCatcher::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
}

QString KeyCatcher::tokenOf(const QKeyEvent &event)
{
    // Modifiers give no token but for the sides of Alt; right Alt is never offered.
    const QString token =
        ShortcutKeys::token({event.key(), event.nativeVirtualKey(), event.nativeScanCode(), event.text()});
    return token == u"RightAlt" ? QString() : token;
}

bool KeyCatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_active)
        return false;
    const bool press = event->type() == QEvent::KeyPress;
    const bool shortcutOverride = event->type() == QEvent::ShortcutOverride;
    // Each key press reaches the window first, then its focused item: the window's copy is
    // the one. The shortcut check before it goes to the focused item.
    if (!(press && watched->isWindowType()) && !shortcutOverride)
        return false;
    const QString token = tokenOf(static_cast<const QKeyEvent &>(*event));
    if (token.isEmpty())
        return false;
    // Claiming the override keeps a window shortcut from taking a key that is being caught.
    if (shortcutOverride) {
        event->accept();
        return true;
    }
    Q_EMIT key(token);
    return true;
}
