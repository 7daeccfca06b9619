#include "Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <deque>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeWhole(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// Opens without waiting (a FIFO cannot hold the caller) and keeps the descriptor only for a
// regular file, whose status lands in st; -1 otherwise.
int openRegular(const QString &path, int flags, struct stat &st)
{
    // The system would read the name only up to a NUL: another file.
    if (path.contains(QChar(0)))
        return -1;
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// "<name>.tmp.XXXXXX": the temporary files writeAtomically makes next to its target.
bool isLeftoverName(const char *name)
{
    const size_t length = std::strlen(name);
    constexpr size_t tail = 5 + 6; // ".tmp." then six letters or digits
    if (length <= tail || std::strncmp(name + length - tail, ".tmp.", 5) != 0)
        return false;
    for (size_t i = length - 6; i < length; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// "<record>.XXXXXX" for one of records: what writers before the ".tmp." name left.
bool isEarlierLeftoverName(const char *name, const QStringList &records)
{
    const QByteArray entry(name);
    for (const QString &record : records) {
        const QByteArray base = QFile::encodeName(record) + '.';
        if (entry.size() == base.size() + 6 && entry.startsWith(base)
            && std::all_of(entry.end() - 6, entry.end(), [](char c) {
                   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
               }))
            return true;
    }
    return false;
}

// Each folder is swept once per process, before its first atomic write.
void sweepOnce(const QByteArray &folder)
{
    static std::mutex lock;
    static std::set<QByteArray> swept;
    {
        const std::lock_guard guard(lock);
        if (!swept.insert(folder).second)
            return;
    }
    (void)Files::sweepLeftovers(QFile::decodeName(folder));
}

// count bytes from offset, or nullopt when the file gave fewer.
std::optional<QByteArray> readRange(int fd, qint64 offset, qint64 count)
{
    QByteArray bytes(qsizetype(count), Qt::Uninitialized);
    qint64 got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(count - got), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        got += n;
    }
    return bytes;
}

}

namespace Files {

bool makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

bool writeAtomically(const QString &path, const QByteArray &bytes, Privacy privacy)
{
    if (path.contains(QChar(0)))
        return false;
    const QString folder = QFileInfo(path).absolutePath();
    if (privacy == Privacy::Private) {
        if (!QFileInfo(folder).isDir() && !makePrivateFolder(folder))
            return false;
    } else if (!QDir().mkpath(folder)) {
        return false;
    }
    // A temporary file of our own, made exclusively (so a link planted at its name is never
    // followed), renamed over path (which replaces a link planted there instead of writing
    // through it).
    const QByteArray target = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    sweepOnce(QFile::encodeName(folder));
    // The temporary file is locked for as long as it is ours: a sweep (of this process or
    // another) removes only temporary files nobody holds. One the sweep took before the lock
    // is gone from the folder, and another name is tried.
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = target + ".tmp.XXXXXX";
        fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat st {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0) {
            ::unlink(temp.constData());
            ::close(fd);
            return false;
        }
        if (st.st_nlink == 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return false;
    const mode_t rights = privacy == Privacy::Private ? 0600 : 0644;
    // mkostemp made it 0600; a shared file gets its wider rights only once its bytes are whole,
    // so a temporary file a kill leaves behind shows nobody else a secret. Renamed while still
    // open, so the lock holds until the name is gone.
    const bool ok = writeWhole(fd, bytes) && ::fsync(fd) == 0 && ::fchmod(fd, rights) == 0
        && ::rename(temp.constData(), target.constData()) == 0;
    if (!ok)
        ::unlink(temp.constData());
    ::close(fd);
    return ok;
}

bool appendLine(const QString &path, const QByteArray &line, Torn torn)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    // Only a regular file takes the line; nothing at the path makes the writer wait.
    struct stat st {};
    const int access = torn == Torn::NewLine ? O_RDWR : O_WRONLY;
    const int fd = openRegular(path, access | O_APPEND | O_CREAT | O_NOFOLLOW, st);
    if (fd < 0)
        return false;
    QByteArray bytes = line;
    if (torn == Torn::NewLine) {
        // Appenders take turns, so the end read here is never the middle of another one's line.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        const std::optional<QByteArray> last =
            ::fstat(fd, &st) == 0 && st.st_size > 0 ? readRange(fd, st.st_size - 1, 1) : std::optional(QByteArray("\n"));
        if (!last) {
            ::close(fd);
            return false;
        }
        if (*last != "\n")
            bytes.prepend('\n');
    }
    // One write: the line lands whole or, when the system takes only part of it, that part is
    // cut back off, so no reader finds half a line followed by the next one.
    ssize_t n = -1;
    do {
        n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    } while (n < 0 && errno == EINTR);
    const bool ok = n == bytes.size();
    if (!ok && n > 0) {
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (end >= n)
            (void)::ftruncate(fd, end - n);
    }
    ::close(fd);
    return ok;
}

bool appendLineKeepingNewest(const QString &path, const QByteArray &line, qint64 cap, Torn torn, qint64 trimTo)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // A missing file, a link or anything but a regular file is appendLine's to refuse or make.
    if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return appendLine(path, line, torn);
    // A record counts the line feed a torn last line may need, so the cap holds either way.
    if (st.st_size + line.size() + (torn == Torn::NewLine ? 1 : 0) <= cap)
        return appendLine(path, line, torn);
    // Only the tail that may stay is read, so an old log far past the cap costs no more.
    const qint64 keep = trimTo > 0 ? std::min(trimTo, cap) : cap;
    const qint64 room = std::max<qint64>(0, keep - line.size());
    QByteArray kept;
    if (room > 0) {
        struct stat opened {};
        const int fd = openRegular(path, O_RDONLY | O_NOFOLLOW, opened);
        if (fd < 0)
            return false;
        // One byte more than may stay: it tells whether the kept part starts a line.
        const qint64 from = opened.st_size > room ? opened.st_size - room - 1 : 0;
        const std::optional<QByteArray> tail = readRange(fd, from, opened.st_size - from);
        ::close(fd);
        if (!tail)
            return false;
        if (tail->size() <= room) {
            kept = *tail; // the file shrank meanwhile and fits whole
        } else {
            const qsizetype lineEnd = tail->indexOf('\n');
            if (lineEnd >= 0)
                kept = tail->mid(lineEnd + 1);
        }
        if (torn == Torn::NewLine && !kept.isEmpty() && !kept.endsWith('\n'))
            kept.truncate(kept.lastIndexOf('\n') + 1);
    }
    return writeAtomically(path, kept + line, Privacy::Private);
}

RecordLines readRecordLines(const QString &path, qint64 cap)
{
    RecordLines out;
    struct stat st {};
    const int fd = openRegular(path, O_RDONLY | O_NOFOLLOW, st);
    if (fd < 0) {
        out.ok = errno == ENOENT;
        return out;
    }
    std::deque<std::pair<QString, qint64>> kept; // line, accounted size
    qint64 keptBytes = 0;
    QByteArray current;
    bool oversize = false;
    const auto endLine = [&] {
        if (oversize) {
            out.dropped = true;
        } else if (!current.isEmpty()) {
            if (!QByteArrayView(current).isValidUtf8()) {
                out.dropped = true;
            } else {
                kept.emplace_back(QString::fromUtf8(current), current.size() + 1);
                keptBytes += current.size() + 1;
                while (keptBytes > cap) {
                    keptBytes -= kept.front().second;
                    kept.pop_front();
                    out.dropped = true;
                }
            }
        }
        current.clear();
        oversize = false;
    };
    const auto take = [&](const char *from, qsizetype n) {
        if (oversize || n == 0)
            return;
        // A line that could never be kept is not held: only its end is looked for.
        if (current.size() + n + 1 > cap) {
            oversize = true;
            current.clear();
            return;
        }
        current.append(from, n);
    };
    out.ok = true;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            out.ok = false;
        if (n <= 0)
            break;
        out.fileBytes += n;
        const char *at = chunk;
        const char *end = chunk + n;
        while (at < end) {
            const char *feed = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
            if (!feed) {
                take(at, end - at);
                break;
            }
            take(at, feed - at);
            endLine();
            at = feed + 1;
        }
    }
    ::close(fd);
    if (!out.ok)
        return RecordLines{};
    endLine(); // a last line without its line feed still counts when it reads whole
    out.lines.reserve(qsizetype(kept.size()));
    for (auto &line : kept)
        out.lines.append(std::move(line.first));
    return out;
}

ReadResult readAll(const QString &path, qint64 cap)
{
    // Built-in resources live in memory: no descriptor to open and nothing to wait on.
    if (path.startsWith(u':') || path.startsWith(u"qrc:")) {
        QFile resource(path);
        if (!resource.open(QIODevice::ReadOnly) || resource.size() > cap)
            return {};
        return {true, resource.readAll()};
    }
    // Opened without blocking, so a FIFO at the path cannot hold the reader for ever; anything
    // but a regular file is refused.
    struct stat st {};
    const int fd = openRegular(path, O_RDONLY, st);
    if (fd < 0)
        return {};
    if (st.st_size > cap) {
        ::close(fd);
        return {};
    }
    // The buffer grows with the file, never to the cap up front; a file that grows while it is
    // read still stops at the cap.
    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size) + 1);
    bool ok = true;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (bytes.size() + n > cap) {
            ok = false;
            break;
        }
        bytes.append(chunk, n);
    }
    ::close(fd);
    if (!ok)
        return {};
    return {true, bytes};
}

std::optional<QString> readText(const QString &path, qint64 cap)
{
    const ReadResult read = readAll(path, cap);
    if (!read.ok)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(read.bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

int sweepLeftovers(const QString &folder, const QStringList &records)
{
    const QByteArray name = QFile::encodeName(folder);
    DIR *dir = ::opendir(name.constData());
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir);
    int removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (!isLeftoverName(entry->d_name) && !isEarlierLeftoverName(entry->d_name, records))
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // A writer that is still at work holds the lock; one that died let go of it.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

int sweepLeftoversBeside(const QString &record)
{
    const QFileInfo info(record);
    return sweepLeftovers(info.absolutePath(), {info.fileName()});
}

bool present(const QString &path)
{
    struct stat st {};
    return !path.contains(QChar(0)) && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

std::optional<QString> keepAside(const QString &path, const QDateTime &at)
{
    if (!present(path))
        return std::nullopt;
    const QString base = path + QStringLiteral(".unreadable-") + at.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 100; ++n) {
        const QString target = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        if (present(target))
            continue;
        const QByteArray from = QFile::encodeName(path);
        const QByteArray to = QFile::encodeName(target);
        // The name itself moves: a link goes as a link, a folder as a folder.
        if (::rename(from.constData(), to.constData()) != 0)
            return std::nullopt;
        // An old file may hold what is kept private today. Only a file of its own: a link's
        // mode would be its target's (a device, another's file).
        struct stat st {};
        if (::lstat(to.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::chmod(to.constData(), 0600);
        return target;
    }
    return std::nullopt;
}

} // namespace Files
