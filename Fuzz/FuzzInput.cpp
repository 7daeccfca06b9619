#include "FuzzInput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace FuzzInput {

QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

QString text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

QList<QByteArrayView> chunks(QByteArrayView stream, uint8_t seed)
{
    QList<QByteArrayView> pieces;
    quint32 state = seed * 2654435761u + 1;
    qsizetype at = 0;
    while (at < stream.size()) {
        state = state * 1664525u + 1013904223u;
        const qsizetype length = qMin<qsizetype>(1 + (state >> 28), stream.size() - at);
        pieces.append(stream.sliced(at, length));
        at += length;
    }
    return pieces;
}

QList<QByteArray> lines(const QByteArray &bytes)
{
    return bytes.split('\n');
}

QString scratchFolder()
{
    // Lives until exit; libFuzzer runs inputs one after another in this process. In memory
    // where possible: the file readers' atomic writes sync to disk.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir folder(base + QStringLiteral("/voze-fuzz-XXXXXX"));
    return folder.path();
}

QString writeScratch(const QString &name, const QByteArray &bytes)
{
    const QString path = scratchFolder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("scratch file written", __FILE__, __LINE__);
    return path;
}

void fail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, what);
    std::abort();
}

}

// Before any input: home, data, settings and trace folders of this process only, so that no
// reader under test reaches the user's files. Targets keep their secrets in memory.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QByteArray home = FuzzInput::scratchFolder().toUtf8();
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "RODAZA_HOME"})
        qputenv(name, home);
    return 0;
}
