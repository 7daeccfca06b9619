#include "Shell/ZizivizoAppDelegate.h"

#include "DeskShell/DeskWindowPick.h"
#include "Shell/DeskPhoneBoard.h"
#include "Shell/DeskWindowGate.h"
#include "Support/DeskVersion.h"
#include "Support/LiveProof.h"

#include <QGuiApplication>
#include <QWindow>

namespace {

void bringFront(QWindow &window)
{
    window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.requestActivate();
}

} // namespace

bool ZizivizoAppDelegate::hasMainWindow()
{
    const QString marketing = DeskVersion::marketing();
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && DeskWindowPick::isMainMenuItem(window->title(), marketing))
            return true;
    }
    return false;
}

bool ZizivizoAppDelegate::openMainWindowIfMissing()
{
    // The phone board holds the screen while it is up: it comes forward instead of the desk.
    // Without a board window (none made yet) the desk is brought back as below rather than
    // nothing.
    if (DeskPhoneBoard::orderFrontIfUp()) {
        LiveProof::status(QStringLiteral("main window held for phone board"));
        return true;
    }
    if (DeskWindowGate::shared().reveal())
        return true;
    if (hasMainWindow())
        return true;
    // No application menu here to pick the desk window from: the desk window the application
    // made (the one named "board") is shown again directly.
    const QString marketing = DeskVersion::marketing();
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == QLatin1String("board") && DeskWindowPick::isMainMenuItem(window->title(), marketing)) {
            bringFront(*window);
            LiveProof::status(QStringLiteral("main window menu ") + window->title());
            return true;
        }
    }
    LiveProof::status(QStringLiteral("main window menu missing"));
    return false;
}

bool ZizivizoAppDelegate::isProductWindowTitle(const QString &title)
{
    return title.contains(QStringLiteral("电脑主控")) || title.contains(QStringLiteral("手机主控"))
        || title.contains(QStringLiteral("voze"));
}
