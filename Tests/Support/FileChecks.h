#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// The inode behind a path: a whole-file rewrite (a new file renamed into place) changes it.
inline quint64 inodeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return quint64(st.st_ino);
}

// A writer killed in the middle of its write, as a kill -9 during a flush leaves it: the
// temporary file half full, locked for as long as the process lived. A child process does
// the writing, so only the child dies.
inline void dieWhileWriting(const QString &temporary, qint64 bytes)
{
    const QByteArray name = QFile::encodeName(temporary);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ::flock(fd, LOCK_EX);
        const std::vector<char> block(1 << 20, '{');
        for (qint64 left = bytes; left > 0; left -= qint64(block.size()))
            (void)!::write(fd, block.data(), size_t(std::min<qint64>(left, qint64(block.size()))));
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}
