/*
 * Starts the desk app as an independent process and asks it to end, using its instance lock as the
 * sign that it runs. openDesk() checks that lock through isRunning(), then tries the desktop entry
 * and turns to the listed programs only when no entry is found. Since a started desk is not a
 * child, quit() finds it again through the pid in the lock.
 */
#include "Desk/DeskOpen.h"

#include "Config/LauncherLog.h"
#include "DeskShell/DesktopEntry.h"
#include "DeskShell/InstanceLock.h"
#include "Support/Places.h"

#include <QFileInfo>
#include <QProcess>

#include <csignal>

namespace {

// The launcher's own folder; /proc/self/exe also works before an application object exists.
QString ownFolder()
{
    // The link's target is the running program's full path: for "/opt/x/bin/launcher" this gives
    // "/opt/x/bin", whatever the working directory is.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

// Starts the program on its own (not our child), so it outlives us and leaves no zombie.
bool startDetached(const QStringList &command, QString &error)
{
    QProcess p;
    p.setProgram(command.first());
    p.setArguments(command.mid(1));
    p.setStandardInputFile(QProcess::nullDevice());
    if (p.startDetached())
        return true;
    error = p.errorString();
    return false;
}

} // namespace

DeskPlaces DeskPlaces::system()
{
    DeskPlaces places;
    places.lockPath = Places::desktopRoot() + QStringLiteral("/locks/desk.lock");
    places.applicationDirs = DesktopEntry::applicationDirs();
    places.programs = {ownFolder() + QStringLiteral("/DeriroriVar")};
    return places;
}

bool DeskOpen::isRunning(const QString &bundleID) const
{
    // The identifier is compared first, because the lock speaks for one app only and would give a
    // wrong answer for another.
    return bundleID == m_places.bundleID && InstanceLock::holder(m_places.lockPath).has_value();
}

bool DeskOpen::openDesk(const QString &bundleID, bool autoLaunch) const
{
    if (isRunning(bundleID))
        return false;
    const QStringList extra = autoLaunch ? QStringList{QStringLiteral("--auto")} : QStringList{};
    QString error;
    if (const auto entry = DesktopEntry::find(bundleID, m_places.applicationDirs)) {
        // An entry that is found but fails to start ends the attempt; the programs below are not
        // tried after it.
        if (!startDetached(entry->arguments() + extra, error)) {
            LauncherLog::line(QStringLiteral("openDesk error: ") + error);
            return false;
        }
        LauncherLog::line(QStringLiteral("openDesk %1 via desktop entry %2").arg(bundleID, entry->path));
        return true;
    }
    if (bundleID == m_places.bundleID) {
        for (const QString &program : m_places.programs) {
            // Missing or non-executable candidates are passed over, while the first executable one
            // decides the result, even when its start fails.
            if (!QFileInfo(program).isExecutable())
                continue;
            if (!startDetached(QStringList{program} + extra, error)) {
                LauncherLog::line(QStringLiteral("openDesk failed: ") + error);
                return false;
            }
            LauncherLog::line(QStringLiteral("openDesk %1 via program %2").arg(bundleID, program));
            return true;
        }
    }
    LauncherLog::line(QStringLiteral("openDesk failed: no desktop entry or program for ") + bundleID);
    return false;
}

void DeskOpen::quit(const QString &bundleID) const
{
    const auto pid = bundleID == m_places.bundleID ? InstanceLock::holder(m_places.lockPath) : std::nullopt;
    // The signal only asks, and nothing waits for the exit. With no holder, or when kill() fails,
    // the line below is logged without a pid.
    if (pid && ::kill(*pid, SIGTERM) == 0) {
        LauncherLog::line(QStringLiteral("quit %1 pid=%2").arg(bundleID).arg(qint64(*pid)));
        return;
    }
    LauncherLog::line(QStringLiteral("quit ") + bundleID);
}
