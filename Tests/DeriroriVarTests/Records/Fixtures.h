#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

// A fixture file of this folder, such as "settings/family-era.json".
inline QByteArray golden(const char *relative)
{
    QFile file(QStringLiteral(VOZE_TEST_DATA_DIR "/") + QLatin1String(relative));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << relative;
    return file.readAll();
}
