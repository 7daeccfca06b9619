#pragma once
#include <QByteArray>
#include <QString>

#include <optional>

// XDG autostart entries, the desktop's login items: "<folder>/<id>.desktop" starts its Exec
// program when the user logs in, unless it is switched off.
namespace AutostartEntries {
// $XDG_CONFIG_HOME/autostart (when that is an absolute path), else ~/.config/autostart.
[[nodiscard]] QString folder();

// What an entry says about starting at login.
struct Entry {
    QString program;          // Exec's program with its quoting undone; empty when unreadable
    bool switchedOff = false; // Hidden=true or X-GNOME-Autostart-enabled=false
    bool operator==(const Entry &) const = default;
};
// Nullopt when the file is missing, unreadable, or has no [Desktop Entry] group with an Exec.
[[nodiscard]] std::optional<Entry> read(const QString &path);

// An entry that starts program without arguments.
[[nodiscard]] QByteArray text(const QString &name, const QString &program, const QString &icon);
// Writes the entry through a temporary file renamed into place; the error text, empty when
// it was written.
[[nodiscard]] QString write(const QString &path, const QByteArray &text);
}
