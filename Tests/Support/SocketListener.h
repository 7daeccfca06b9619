#pragma once
#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

// A listening socket for the kit's fakes: each accepted connection runs the handler on a
// thread of its own and is closed when the handler returns. stop() (and destruction) shuts
// down every connection, so handlers blocked on them return, and joins the threads.
class SocketListener {
public:
    using Handler = std::function<void(int fd)>;
    // TCP on 127.0.0.1 at a free port.
    explicit SocketListener(Handler handler);
    // A unix-domain socket at path.
    SocketListener(const QString &path, Handler handler);
    ~SocketListener();
    SocketListener(const SocketListener &) = delete;
    SocketListener &operator=(const SocketListener &) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] bool listening() const { return m_listenFd >= 0; }
    // Descriptors a handler opens besides its own connection, so stop() ends them too.
    void track(int fd);
    void untrack(int fd);
    void stop();

private:
    void begin();
    void acceptLoop();

    Handler m_handler;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::set<int> m_open;
};

// Blocking helpers for fakes (no SIGPIPE; reads give up after timeoutMs of silence).
namespace TestSockets {
bool writeAll(int fd, const QByteArray &bytes);
[[nodiscard]] std::optional<QByteArray> readExact(int fd, qsizetype count, int timeoutMs = 5000);
// A TCP connection to 127.0.0.1:port, or -1.
[[nodiscard]] int connectLoopback(quint16 port);
// A connection to the unix-domain socket at path, or -1.
[[nodiscard]] int connectUnix(const QString &path);
// Passes what each end sends to the other until either closes; change sees each read first (from:
// 0 for a, 1 for b) and gives what is passed on, nothing for now.
void pump(int a, int b, const std::function<QByteArray(int from, const QByteArray &bytes)> &change);
}
