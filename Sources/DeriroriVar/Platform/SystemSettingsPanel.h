#pragma once
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The desktop's own settings panel for a device, where one is installed: GNOME's or KDE's
// settings, else the PulseAudio mixer for sound. Started with an argument list, never a shell.
namespace SystemSettingsPanel {
struct Launch {
    QString program;
    QStringList arguments;
    bool operator==(const Launch &) const = default;
};
// The full path of a program on PATH, or "" (QStandardPaths::findExecutable by default).
using Which = std::function<QString(const QString &program)>;
// panel: "sound" or "camera"; nothing for any other panel or when none is installed.
[[nodiscard]] std::optional<Launch> find(const QString &panel, const Which &which = {});
// Starts the panel on its own; false when it could not be started.
bool open(const Launch &launch);
}
