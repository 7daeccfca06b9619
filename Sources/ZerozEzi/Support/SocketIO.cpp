/*
 * Connects to Unix sockets and moves bytes with a time limit. The timed calls fix one deadline at
 * the start, then alternate between waitFor() and a non-blocking send or recv until done.
 * endWaits() cuts all such waits short for good through a flag and an event descriptor that share
 * one meaning; readSome() stands apart and does not wait.
 */
#include "Support/SocketIO.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace SocketIO {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds left until deadline, at least 0.
int remainingMs(SteadyClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? int(left) : 0;
}

std::atomic<bool> ended{false};

// True once fd is ready for events; false at the deadline, on a poll error or once the waits
// have ended.
bool waitFor(int fd, short events, SteadyClock::time_point deadline)
{
    const int end = endedFd();
    for (;;) {
        if (ended)
            return false;
        // Polling the event descriptor too covers an endWaits() that comes after the flag was
        // tested. Without that descriptor only the first entry is polled, and the second keeps its
        // zero revents.
        pollfd p[2] = {{fd, events, 0}, {end, POLLIN, 0}};
        const int n = ::poll(p, end >= 0 ? 2 : 1, remainingMs(deadline));
        if (n > 0 && p[1].revents != 0)
            return false;
        if (n > 0)
            return true; // errors and hang-ups show up in the read or write that follows
        if (n == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

int connectUnix(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Room is kept for the terminator, which the zeroed address supplies. With the 108 bytes Linux
    // gives sun_path, the longest path is 107.
    if (native.isEmpty() || size_t(native.size()) >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, QByteArrayView data, int timeoutMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    qsizetype sent = 0;
    while (sent < data.size()) {
        if (!waitFor(fd, POLLOUT, deadline))
            return false;
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE, which by default
        // ends the process. MSG_DONTWAIT keeps a blocking socket from holding the call past its
        // deadline. On failure, part of the data may already be sent.
        const ssize_t n = ::send(fd, data.data() + sent, size_t(data.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        return false;
    }
    return true;
}

std::optional<QByteArray> readExact(int fd, qsizetype count, int timeoutMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    QByteArray out;
    out.reserve(count);
    char buffer[4096];
    while (out.size() < count) {
        if (!waitFor(fd, POLLIN, deadline))
            return std::nullopt;
        // Asking for no more than is missing leaves bytes of a following message in the socket: a
        // count of 5000 asks for 4096 at first and, if those all come, for 904 next.
        const size_t want = size_t(std::min<qsizetype>(qsizetype(sizeof(buffer)), count - out.size()));
        const ssize_t n = ::recv(fd, buffer, want, MSG_DONTWAIT);
        if (n > 0) {
            out.append(buffer, n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        return std::nullopt;
    }
    return out;
}

Chunk readSome(int fd, qsizetype max)
{
    Chunk chunk;
    chunk.bytes.resize(max);
    const ssize_t n = ::recv(fd, chunk.bytes.data(), size_t(max), MSG_DONTWAIT);
    if (n > 0) {
        chunk.bytes.truncate(n);
        return chunk;
    }
    // Empty bytes with neither flag set mean that nothing has arrived yet. max must be above 0, as
    // a zero-length recv can also return 0, which reads as the end.
    chunk.bytes.clear();
    if (n == 0)
        chunk.ended = true;
    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        chunk.failed = true;
    return chunk;
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    // Resetting the caller's variable makes a second call do nothing, rather than close a number
    // the system may have reused.
    fd = -1;
}

int endedFd()
{
    // Never closed: waits on any thread may watch it until the process ends.
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

void endWaits()
{
    ended = true;
    if (const int fd = endedFd(); fd >= 0) {
        // The count is not read back here, so the descriptor stays readable and wakes every
        // present and later wait.
        const std::uint64_t one = 1;
        (void)!::write(fd, &one, sizeof(one));
    }
}

} // namespace SocketIO
