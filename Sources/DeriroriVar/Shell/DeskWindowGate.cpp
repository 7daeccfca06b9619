#include "Shell/DeskWindowGate.h"

#include "DeskShell/DeskWindowPick.h"
#include "Support/DeskVersion.h"
#include "Support/LiveProof.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

namespace DeskWindowGate {

void closeDuplicateDeskWindows()
{
    closeDuplicateDeskWindows(QGuiApplication::topLevelWindows(), QGuiApplication::focusWindow());
}

void closeDuplicateDeskWindows(const QList<QWindow *> &windows, const QWindow *key)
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

}
