/*
 * Accepts connections on one thread and runs the handler for each on a worker thread, over
 * loopback TCP or a unix socket. Both constructors bind first and call begin() last, because the
 * accept loop reads m_listenFd. m_mutex guards m_open and m_workers, which the accept loop, the
 * workers and stop() share. stop() relies on shutdown() to wake handlers blocked on a socket, then
 * joins them. The TestSockets functions are blocking helpers that work on plain descriptors.
 */
#include "Support/SocketListener.h"

#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

SocketListener::SocketListener(Handler handler) : m_handler(std::move(handler))
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 64) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return;
    }
    // The port was left at 0 for the system to choose, so the real number has to be asked for.
    socklen_t length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    begin();
}

SocketListener::SocketListener(const QString &path, Handler handler) : m_handler(std::move(handler))
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(native.size()) >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    ::unlink(native.constData());
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 64) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return;
    }
    begin();
}

SocketListener::~SocketListener()
{
    stop();
}

void SocketListener::begin()
{
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

// For a descriptor the handler owns and closes itself. If stop() has already begun, its sweep over
// m_open may be past, so the descriptor is shut down here.
void SocketListener::track(int fd)
{
    const std::lock_guard lock(m_mutex);
    if (m_stopping)
        ::shutdown(fd, SHUT_RDWR);
    m_open.insert(fd);
}

// Call this before closing the descriptor: its number may be reused at once, and stop() would then
// shut down an unrelated one.
void SocketListener::untrack(int fd)
{
    const std::lock_guard lock(m_mutex);
    m_open.erase(fd);
}

// Only the first call does the work. It must not come from a handler, since it would join the
// thread it runs on.
void SocketListener::stop()
{
    if (m_stopping.exchange(true))
        return;
    // With the accept thread gone, no worker can be added after the swap below.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> workers;
    {
        const std::lock_guard lock(m_mutex);
        for (int fd : m_open)
            ::shutdown(fd, SHUT_RDWR);
        workers.swap(m_workers);
    }
    // Joined without the lock, because each worker takes it to finish.
    for (auto &worker : workers)
        worker.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
}

void SocketListener::acceptLoop()
{
    while (!m_stopping) {
        // The 50 ms limit lets the loop notice m_stopping when nobody connects.
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const std::lock_guard lock(m_mutex);
        // stop() may have begun while this connection was being accepted; it gets no worker.
        if (m_stopping) {
            ::close(fd);
            break;
        }
        m_open.insert(fd);
        m_workers.emplace_back([this, fd] {
            m_handler(fd);
            const std::lock_guard inner(m_mutex);
            // Erased and closed under one lock, so stop() can't shut down a number that has been
            // reused.
            m_open.erase(fd);
            ::close(fd);
        });
    }
}

namespace TestSockets {

// Repeats after a partial send: if 4 of 10 bytes go out, the next round sends 6 from offset 4.
// False means some bytes may already have been sent.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// The timeout starts anew for each wait, so a slow but steady sender can take longer in total. On
// failure the bytes read so far are dropped.
std::optional<QByteArray> readExact(int fd, qsizetype count, int timeoutMs)
{
    QByteArray out;
    char buffer[8192];
    while (out.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return std::nullopt;
        // Asks for no more than is missing, so what follows stays in the socket: for 10000 bytes,
        // at most 8192 and then the rest.
        const ssize_t n = ::recv(fd, buffer, size_t(std::min<qsizetype>(sizeof buffer, count - out.size())), 0);
        if (n <= 0)
            return std::nullopt;
        out.append(buffer, n);
    }
    return out;
}

// The caller owns the descriptor and closes it.
int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int connectUnix(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Returns on the first end of stream, read error or failed write from either side, and leaves both
// descriptors open for the caller to close.
void pump(int a, int b, const std::function<QByteArray(int from, const QByteArray &bytes)> &change)
{
    pollfd ends[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buffer[65536];
    bool pass = true;
    while (pass && ::poll(ends, 2, -1) > 0) {
        for (int from = 0; from < 2 && pass; ++from) {
            // Tests for any event, not just POLLIN, so a hang-up also reaches recv() and ends the
            // loop.
            if (ends[from].revents == 0)
                continue;
            const ssize_t n = ::recv(ends[from].fd, buffer, sizeof buffer, 0);
            pass = n > 0;
            if (!pass)
                break;
            const QByteArray out = change(from, QByteArray(buffer, int(n)));
            // An empty result passes nothing on but keeps the loop going, so change can hold back
            // part of a message until a later read completes it.
            if (!out.isEmpty())
                pass = writeAll(ends[1 - from].fd, out);
        }
    }
}

} // namespace TestSockets
