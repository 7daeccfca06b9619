#include "Shell/DeskWindowGate.h"

#include "DeskShell/DeskWindowPick.h"
#include "Support/DeskVersion.h"
#include "Support/LiveProof.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

DeskWindowGate &DeskWindowGate::shared()
{
    static DeskWindowGate gate;
    return gate;
}

void DeskWindowGate::attach(QWindow *window)
{
    m_held = window;
}

bool DeskWindowGate::reveal()
{
    return false;
}

void DeskWindowGate::hideAllProductWindows() {}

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
    QWindow *keeper = keyDesk != desks.end() ? *keyDesk : desks.first();
    for (QWindow *window : desks) {
        if (window == keeper)
            continue;
        LiveProof::appendLocked(QStringLiteral("status duplicate desk window closed\n"));
        window->close();
    }
}
