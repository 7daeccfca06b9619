#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>

// The permission bits of a file or folder as stat reports them (0600, 0700 …); -1 when absent.
inline int modeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// A whole file, or "<none>" when it cannot be read.
inline QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}
