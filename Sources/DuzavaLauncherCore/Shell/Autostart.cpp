/*
 * Builds the desktop entry that starts the launcher at login and writes it to the user's autostart
 * folder.
 */
#include "Shell/Autostart.h"

#include "DeskShell/DesktopEntry.h"
#include "Support/Files.h"

namespace Autostart {

QString entryPath()
{
    return DesktopEntry::autostartDir() + u'/' + launcherID + QStringLiteral(".desktop");
}

bool isEmbedded(const QString &programPath)
{
    // Matches the folder anywhere in the path, slashes included: "/opt/x/libexec/y" is embedded,
    // "/opt/libexec-y" is not.
    return programPath.contains(QStringLiteral("/libexec/"));
}

QByteArray entryText(const QString &programPath)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=voze 开机助手\n"
                          "Exec=%1\n"
                          "NoDisplay=true\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(DesktopEntry::execLine({programPath}))
        .toUtf8();
}

QString install(const QString &programPath)
{
    const QString path = entryPath();
    // Replaces an entry that is already there, so a launcher started from a new place updates its
    // Exec line.
    if (!Files::writeAtomically(path, entryText(programPath)))
        return QStringLiteral("could not write ") + path;
    return {};
}

} // namespace Autostart
