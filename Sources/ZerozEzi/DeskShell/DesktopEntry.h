#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// The few parts of a freedesktop.org desktop entry the desk and the launcher read and write:
// the [Desktop Entry] group's keys and its Exec line as an argument list (never a shell string).
struct DesktopEntry {
    QString path;
    QString name;
    QString icon;
    QString exec; // as written, string escapes undone
    bool hidden = false;
    bool autostartOff = false; // X-GNOME-Autostart-enabled=false: a login start switched off
    bool operator==(const DesktopEntry &) const = default;

    // The group's keys from the file's text; nullopt without a [Desktop Entry] group or an Exec.
    [[nodiscard]] static std::optional<DesktopEntry> parse(const QString &text, const QString &path);
    // "<id>.desktop" in the first of dirs that holds a usable one (not Hidden, with an Exec);
    // an entry that cannot be read in an earlier folder does not hide a later one.
    [[nodiscard]] static std::optional<DesktopEntry> find(const QString &id, const QStringList &dirs);
    // Exec split into the program and its arguments, field codes expanded (%f, %u … dropped,
    // %% -> %, %c the name, %k the path, %i "--icon" and the icon); empty when unbalanced.
    [[nodiscard]] QStringList arguments() const;

    // An Exec value that arguments() reads back as exactly args.
    [[nodiscard]] static QString execLine(const QStringList &args);
    // $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS (/usr/local/share:/usr/share).
    [[nodiscard]] static QStringList applicationDirs();
    // Where login starts live: $XDG_CONFIG_HOME/autostart (when that is an absolute path), else
    // ~/.config/autostart.
    [[nodiscard]] static QString autostartDir();
};
