#include "FuzzInput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

QList<QByteArray> takeTrace(qsizetype maxLine)
{
    QFile file(scratchFolder() + QStringLiteral("/zizivizo-live.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    file.close();
    file.remove();
    QList<QByteArray> lines = all.split('\n');
    FUZZ_CHECK(lines.last().isEmpty()); // every line ends with its line feed
    lines.removeLast();
    for (const QByteArray &line : lines) {
        FUZZ_CHECK(line.startsWith("status "));
        FUZZ_CHECK(line.size() <= maxLine);
    }
    return lines;
}

QByteArray httpExchange(quint16 port, QByteArrayView request)
{
    const std::optional<QByteArray> answer = exchange(port, request);
    FUZZ_CHECK(answer.has_value());
    if (!answer->isEmpty()) {
        static const QRegularExpression statusLine(QStringLiteral("^HTTP/1\\.1 [1-5][0-9][0-9] [^\\r\\n]*\\r\\n"));
        FUZZ_CHECK(statusLine.match(QString::fromLatin1(answer->left(80))).hasMatch());
    }
    return *answer;
}

std::optional<QByteArray> exchange(quint16 port, QByteArrayView request, int waitMs)
{
    // libFuzzer's timer signal lands here every few seconds: every call below that it can
    // interrupt is tried again, or an interrupted wait would read as a server that never closed.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(fd >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // An interrupted connect goes on by itself; its outcome is known once it is writable.
        FUZZ_CHECK(errno == EINTR);
        pollfd wait{fd, POLLOUT, 0};
        while (::poll(&wait, 1, -1) < 0)
            FUZZ_CHECK(errno == EINTR);
        int error = 0;
        socklen_t size = sizeof error;
        FUZZ_CHECK(::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0);
    }
    // A server may answer and close before it read everything; the rest is then refused.
    for (qsizetype at = 0; at < request.size();) {
        const ssize_t n = ::send(fd, request.data() + at, size_t(request.size() - at), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        at += n;
    }
    ::shutdown(fd, SHUT_WR);
    QByteArray got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::optional<QByteArray> out;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char chunk[16384];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            out = got; // closed (or reset after its answer)
            break;
        }
        got.append(chunk, n);
    }
    ::close(fd);
    return out;
}

QByteArray withMarks(QByteArray request, const QList<std::pair<QByteArray, QByteArray>> &marks)
{
    for (const auto &[mark, value] : marks)
        request.replace(mark, value);
    return request;
}

QString freshFolder(const QString &name)
{
    QDir folder(scratchFolder() + QLatin1Char('/') + name);
    folder.removeRecursively();
    FUZZ_CHECK(QDir().mkpath(folder.path()));
    return folder.path();
}

void application()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives until exit, as the servers using it do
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
