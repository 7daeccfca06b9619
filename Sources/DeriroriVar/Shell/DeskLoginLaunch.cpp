#include "Shell/DeskLoginLaunch.h"

#include "DeskShell/DeskLoginPolicy.h"
#include "Platform/AutostartEntries.h"
#include "Support/LiveProof.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace DeskLoginLaunch {

namespace {

// The path itself when nothing exists there (yet).
QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

QString entryPath(const Setup &setup, const QString &id)
{
    return setup.autostartFolder + u'/' + id + QStringLiteral(".desktop");
}

void retireExtraLauncher(const Setup &setup)
{
    const QString path = entryPath(setup, launcherID);
    const auto entry = AutostartEntries::read(path);
    if (entry && !entry->switchedOff) {
        (void)QFile::remove(path);
        LiveProof::status(QStringLiteral("helper login item unregistered"));
    }
    // The launcher's launch agent has no counterpart here (no launchd): always not found, so
    // nothing to switch off.
}

} // namespace

Setup Setup::system()
{
    Setup setup;
    setup.program = QCoreApplication::applicationFilePath();
#ifdef VOZE_DESK_INSTALLED_PROGRAM
    setup.installedProgram = QStringLiteral(VOZE_DESK_INSTALLED_PROGRAM);
#endif
    setup.autostartFolder = AutostartEntries::folder();
    return setup;
}

Status loginItemStatus(const Setup &setup)
{
    const auto entry = AutostartEntries::read(entryPath(setup, entryID));
    if (!entry || entry->program.isEmpty() || resolved(entry->program) != resolved(setup.installedProgram))
        return NotRegistered;
    // Switched off by the user in the session's start-up settings: like a login item that
    // waits for the user's approval, registering again does not switch it back on.
    return entry->switchedOff ? RequiresApproval : Enabled;
}

void ensureDefault()
{
    ensureDefault(Setup::system());
}

void ensureDefault(const Setup &setup)
{
    const QString bundlePath = resolved(setup.program);
    const QString installed = resolved(setup.installedProgram);
    if (setup.installedProgram.isEmpty() || !DeskLoginPolicy::mayRegisterLoginItem(bundlePath, installed)) {
        LiveProof::status(QStringLiteral("login item skipped path=") + bundlePath);
        return;
    }
    const Status status = loginItemStatus(setup);
    if (DeskLoginPolicy::shouldRegister(bundlePath, status == Enabled, installed)) {
        const QString error = status == RequiresApproval
            ? QString()
            : AutostartEntries::write(entryPath(setup, entryID),
                                      AutostartEntries::text(QStringLiteral("voze"), setup.installedProgram, entryID));
        if (!error.isEmpty()) {
            LiveProof::status(QStringLiteral("login item register: ") + error);
            retireExtraLauncher(setup);
            return;
        }
        LiveProof::status(QStringLiteral("login item registered status=") + QString::number(loginItemStatus(setup)));
    } else {
        LiveProof::status(QStringLiteral("login item status=") + QString::number(status));
    }
    retireExtraLauncher(setup);
}

} // namespace DeskLoginLaunch
