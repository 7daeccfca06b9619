/*
 * Picks the settings program for a device from a fixed list in order of preference and starts it
 * detached. find() only looks programs up; open() takes the Launch it returns.
 */
#include "Platform/SystemSettingsPanel.h"

#include <QProcess>
#include <QStandardPaths>

namespace SystemSettingsPanel {

std::optional<Launch> find(const QString &panel, const Which &which)
{
    const Which look = which ? which : Which([](const QString &program) {
        return QStandardPaths::findExecutable(program);
    });
    QList<Launch> candidates;
    if (panel == QLatin1String("sound")) {
        candidates = {{QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
                      {QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}},
                      {QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}}};
    } else if (panel == QLatin1String("camera")) {
        candidates = {{QStringLiteral("gnome-control-center"), {QStringLiteral("camera")}}};
    }
    // The first installed candidate wins, and its bare name is replaced by the path found. With
    // only pavucontrol installed, "sound" gives its path with --tab=4. An unknown panel leaves the
    // list empty and so gives nothing.
    for (const Launch &candidate : candidates) {
        const QString path = look(candidate.program);
        if (!path.isEmpty())
            return Launch{path, candidate.arguments};
    }
    return std::nullopt;
}

bool open(const Launch &launch)
{
    return QProcess::startDetached(launch.program, launch.arguments);
}

} // namespace SystemSettingsPanel
