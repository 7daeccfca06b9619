#include "Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Files {

bool makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

bool writeAtomically(const QString &path, const QByteArray &bytes, Privacy privacy)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (privacy == Privacy::Private) {
        if (!QFileInfo(folder).isDir() && !makePrivateFolder(folder))
            return false;
    } else if (!QDir().mkpath(folder)) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The rights are set on the temporary file before any byte lands in it, so the
    // renamed file never had wider ones.
    const auto rights = privacy == Privacy::Private
        ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (!file.setPermissions(rights)) {
        file.cancelWriting();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool appendLine(const QString &path, const QByteArray &line)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const char *data = line.constData();
    qsizetype left = line.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        data += n;
        left -= n;
    }
    ::close(fd);
    return ok;
}

ReadResult readAll(const QString &path, qint64 cap)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.read(cap + 1);
    if (bytes.size() > cap)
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

std::optional<QString> keepAside(const QString &path, const QDateTime &at)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const QString base = path + QStringLiteral(".unreadable-") + at.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 100; ++n) {
        const QString target = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        if (QFileInfo::exists(target))
            continue;
        if (!QFile::rename(path, target))
            return std::nullopt;
        // An old file may hold what is kept private today.
        ::chmod(QFile::encodeName(target).constData(), 0600);
        return target;
    }
    return std::nullopt;
}

} // namespace Files
