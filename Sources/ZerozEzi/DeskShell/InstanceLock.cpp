/*
 * Keeps one process at a time on a lock file through a kernel record lock, and lets another
 * process learn who holds it. acquire locks first and writes the id only afterwards, so a losing
 * process never overwrites the winner's line. The descriptors it keeps in s_held are what letGo
 * unlocks.
 */
#include "DeskShell/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace InstanceLock {

namespace {

flock wholeFile(short type)
{
    flock l{};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    // Length 0 reaches to the end of the file however far it grows, so truncating and rewriting
    // the id does not change what is locked.
    l.l_len = 0;
    return l;
}

// Guards s_held, since acquire and letGo may run on different threads.
std::mutex s_heldLock;
std::vector<int> s_held;

} // namespace

Taken acquire(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // O_NOFOLLOW refuses a symbolic link as the last path part, and O_CLOEXEC keeps the descriptor
    // out of programs started later.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return Taken::Unavailable;
    flock l = wholeFile(F_WRLCK);
    if (::fcntl(fd, F_SETLK, &l) != 0) {
        ::close(fd);
        return Taken::Busy;
    }
    // A longer id left by an earlier holder would otherwise trail behind ours.
    (void)::ftruncate(fd, 0);
    const QByteArray line = "pid=" + QByteArray::number(qint64(::getpid())) + "\n";
    (void)::pwrite(fd, line.constData(), size_t(line.size()), 0);
    const std::lock_guard guard(s_heldLock);
    s_held.push_back(fd);
    return Taken::Held; // fd stays open: closing it would drop the lock
}

void letGo()
{
    const std::lock_guard guard(s_heldLock);
    for (const int fd : s_held) {
        flock l = wholeFile(F_UNLCK);
        (void)::fcntl(fd, F_SETLK, &l);
    }
    s_held.clear();
}

std::optional<pid_t> holder(const QString &path)
{
    // O_NONBLOCK keeps the open from hanging if the path is a FIFO without a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // F_GETLK takes no lock: it asks what would block a write lock, then overwrites l with that
    // lock, or sets l_type to F_UNLCK when nothing would.
    flock l = wholeFile(F_WRLCK);
    const bool asked = ::fcntl(fd, F_GETLK, &l) == 0;
    char buffer[64];
    const ssize_t n = ::pread(fd, buffer, sizeof(buffer), 0);
    ::close(fd);
    if (!asked || l.l_type == F_UNLCK || l.l_pid <= 0)
        return std::nullopt;
    const auto written = parsePid(n > 0 ? QByteArray(buffer, n) : QByteArray());
    // The kernel names the holder; the line must agree, so a stale or planted id is never used.
    if (!written || *written != l.l_pid)
        return std::nullopt;
    return written;
}

std::optional<pid_t> parsePid(const QByteArray &content)
{
    const QByteArray first = content.left(content.indexOf('\n') < 0 ? content.size() : content.indexOf('\n'));
    if (!first.startsWith("pid="))
        return std::nullopt;
    const QByteArray digits = first.mid(4).trimmed();
    // Ten digits are enough for 2147483647, the largest id accepted below.
    if (digits.isEmpty() || digits.size() > 10)
        return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 pid = digits.toLongLong(&ok);
    if (!ok || pid <= 0 || pid > 0x7fffffff)
        return std::nullopt;
    return pid_t(pid);
}

} // namespace InstanceLock
