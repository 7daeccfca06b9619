#pragma once
// Header only, for the launcher's tests.
#include "Config/LauncherConfig.h"

#include <QFile>
#include <QStringList>

// The lines of "launcher.log" without their time stamps.
inline QStringList launcherLogLines()
{
    QFile f(LauncherConfig::logURL());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QString &line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts))
        out.append(line.section(' ', 1));
    return out;
}
