#pragma once
#include "Support/TestEnvironment.h"

#include <QFile>
#include <QString>
#include <QStringList>

// The status trace written so far in env's trace folder, one entry per line.
inline QStringList traceLines(const TestEnvironment &env)
{
    QFile file(env.tracePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}
