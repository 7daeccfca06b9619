/*
 * Reads and writes the desktop files that start a program at login. Reading leaves the parsing to
 * DesktopEntry and keeps the program and the on/off state; for writing, the caller passes the
 * bytes from text() to write().
 */
#include "Platform/AutostartEntries.h"

#include "DeskShell/DesktopEntry.h"
#include "Support/Files.h"
#include "Support/Places.h"

#include <QDir>

#include <cerrno>
#include <cstring>

namespace {

// An entry is a few hundred bytes; anything far larger is not one of ours.
constexpr qint64 entryCap = 64 * 1024;

} // namespace

namespace AutostartEntries {

QString folder()
{
    return DesktopEntry::autostartDir();
}

std::optional<Entry> read(const QString &path)
{
    const auto text = Files::readText(path, entryCap);
    const std::optional<DesktopEntry> entry = text ? DesktopEntry::parse(*text, path) : std::nullopt;
    if (!entry)
        return std::nullopt;
    // value(0) gives an empty program instead of failing when Exec yields no arguments. Either off
    // switch alone counts as switched off.
    return Entry{entry->arguments().value(0), entry->hidden || entry->autostartOff};
}

QByteArray text(const QString &name, const QString &program, const QString &icon)
{
    return (QStringLiteral("[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=")
            + name + QStringLiteral("\nExec=") + DesktopEntry::execLine({program}) + QStringLiteral("\nIcon=") + icon
            + QStringLiteral("\nTerminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n"))
        .toUtf8();
}

QString write(const QString &path, const QByteArray &text)
{
    // Cleared first, so an errno left by an earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    if (Files::writeAtomically(path, text))
        return {};
    // Saved before the message is built, since the string work may change errno.
    const int error = errno;
    QString message = QStringLiteral("could not write ") + path;
    if (error != 0)
        message += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    return message;
}

} // namespace AutostartEntries
