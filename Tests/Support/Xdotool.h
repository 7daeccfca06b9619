#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs xdotool against the X server of $DISPLAY: what it printed, trimmed; empty when it did
// not finish within 5 s (or is not installed).
inline QString xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(5000))
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}
