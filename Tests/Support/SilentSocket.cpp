/*
 * Listens on a unix socket and accepts connections on one background thread, without reading from
 * them or writing to them. The constructor binds and starts run(), which waits on the listening
 * socket and on an eventfd that the destructor uses to end it. The accepted descriptors belong to
 * run(), the other two to the object.
 */
#include "SilentSocket.h"

#include <QFile>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

SilentSocket::SilentSocket(const QString &path, int closeAfterMs) : m_path(path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero byte; one that doesn't fit leaves listening() false
    // and starts no thread.
    if (size_t(native.size()) >= sizeof(address.sun_path))
        return;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    // A socket file left at this path would make bind() fail.
    QFile::remove(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return;
    }
    m_listenFd = fd;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread([this, closeAfterMs] { run(closeAfterMs); });
}

SilentSocket::~SilentSocket()
{
    // Wake, join, then close: the thread polls both descriptors until it ends.
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(m_wakeFd, &one, sizeof(one));
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    QFile::remove(m_path);
}

void SilentSocket::run(int closeAfterMs)
{
    using Clock = std::chrono::steady_clock;
    const auto closeAt = Clock::now() + std::chrono::milliseconds(closeAfterMs);
    std::vector<int> taken;
    for (;;) {
        int wait = -1;
        if (closeAfterMs > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(closeAt - Clock::now()).count();
            if (left <= 0)
                break;
            // Recomputed each round, so connections don't extend the deadline: with 4000, one
            // taken at 1500 ms leaves a wait of 2500.
            wait = int(left);
        }
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, wait) < 0 && errno != EINTR)
            break;
        if (fds[1].revents != 0)
            break;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                taken.push_back(fd);
                ++m_accepted;
            }
        }
    }
    for (const int fd : taken)
        ::close(fd);
    // Later connections are refused as a gone daemon's are.
    ::shutdown(m_listenFd, SHUT_RDWR);
}
