/*
 * Answers HTTP requests with prepared responses on a port the system picks, so that tests can play
 * a server, including one that is slow, silent or breaks off. One thread accepts connections and
 * gives each a worker thread, which reads a single request, asks the matching handler for a
 * response, records the request, plays the response out and closes. A mutex guards the routes,
 * recorded requests, open sockets and workers shared between these threads and the test; a
 * condition variable wakes tests waiting for requests or client closes. stop() ends the accept
 * thread first, then the workers.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Checked before each read, so the buffer can pass this by up to one 16 KiB chunk.
constexpr qsizetype headerCap = 64 * 1024;
// A request declaring a longer body is neither recorded nor answered; its connection is just
// closed.
constexpr qsizetype bodyCap = 32 * 1024 * 1024;

// Loops because send may take just part of the bytes. MSG_NOSIGNAL turns a write to a departed
// client into an error return, where SIGPIPE would end the whole test process.
bool sendAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::send(fd, p, size_t(left), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Keeps the status line well formed for other codes: 302 gives "HTTP/1.1 302 Status".
    default: return "Status";
    }
}

// Without a length the client takes the end of the connection as the end of the body, which is how
// streamed answers finish.
QByteArray head(const HttpResponse &r, bool withLength)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reason(r.status) + "\r\n";
    for (const auto &[name, value] : r.headers)
        out += name + ": " + value + "\r\n";
    if (withLength)
        out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out;
}

} // namespace

// Routes match on this, so "/a?x=1" is found under "/a".
QByteArray HttpRequest::path() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

HttpResponse HttpResponse::text(int status, const QByteArray &body, const QByteArray &type)
{
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.headers = {{"Content-Type", type}};
    return r;
}

HttpResponse HttpResponse::json(int status, const QByteArray &body)
{
    return text(status, body, "application/json");
}

// The pieces go out as they stand; the caller writes the "data:" prefix and the blank line of each
// event.
HttpResponse HttpResponse::sse(const QList<QByteArray> &pieces, int delayMs)
{
    HttpResponse r;
    r.kind = Kind::Stream;
    r.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
    for (const QByteArray &p : pieces)
        r.chunks.append({p, delayMs});
    return r;
}

// No status line or headers are added, so the pieces must hold them if the client is to see any.
HttpResponse HttpResponse::raw(const QList<QByteArray> &pieces, int delayMs)
{
    HttpResponse r;
    r.kind = Kind::Raw;
    for (const QByteArray &p : pieces)
        r.chunks.append({p, delayMs});
    return r;
}

// Leaves the client waiting until it hangs up or the server stops.
HttpResponse HttpResponse::stall()
{
    HttpResponse r;
    r.kind = Kind::Stall;
    return r;
}

HttpResponse HttpResponse::redirect(const QString &location, int status)
{
    HttpResponse r = text(status, "");
    r.headers.append({"Location", location.toUtf8()});
    return r;
}

// The request is still read and recorded, but the client gets no bytes back.
HttpResponse HttpResponse::close()
{
    HttpResponse r;
    r.kind = Kind::Close;
    return r;
}

LoopbackHttpServer::LoopbackHttpServer(const char *address)
    : m_address(QString::fromLatin1(address))
{
    // Close-on-exec keeps programs started by the test from inheriting the socket.
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &addr.sin_addr);
    // Port 0 lets the system choose a free one; getsockname below reads back which.
    addr.sin_port = 0;
    ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(m_listenFd, 64);
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Started last, since the loop needs the listening socket.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    stop();
}

QString LoopbackHttpServer::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(m_address).arg(m_port);
}

void LoopbackHttpServer::route(const QByteArray &method, const QByteArray &path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    // find() takes the first match, so a newer route overrides an older one for the same path.
    m_routes.prepend({{method, path}, std::move(handler)});
}

void LoopbackHttpServer::route(const QByteArray &method, const QByteArray &path, const HttpResponse &fixed)
{
    route(method, path, [fixed](const HttpRequest &) { return fixed; });
}

QList<HttpRequest> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Counts from the server's start, not from this call: with two requests already recorded, waiting
// for three needs one more. False on timeout.
bool LoopbackHttpServer::waitForRequests(qsizetype n, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= n; });
}

bool LoopbackHttpServer::waitForClientCloses(qsizetype n, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_clientCloses >= n; });
}

qsizetype LoopbackHttpServer::clientCloses() const
{
    std::lock_guard lock(m_mutex);
    return m_clientCloses;
}

void LoopbackHttpServer::stop()
{
    // A later call returns at once, so the destructor may follow an explicit stop().
    if (m_stopping.exchange(true))
        return;
    ::shutdown(m_listenFd, SHUT_RDWR);
    // Joined before the workers are collected, so no new one can be added afterwards.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    ::close(m_listenFd);
    std::vector<std::thread> workers;
    {
        // Shutting the sockets down wakes workers blocked in recv or send. They are joined outside
        // the lock, because each needs it to take its socket off the list.
        std::lock_guard lock(m_mutex);
        for (int fd : m_openFds)
            ::shutdown(fd, SHUT_RDWR);
        workers.swap(m_workers);
    }
    for (auto &t : workers)
        t.join();
}

void LoopbackHttpServer::acceptLoop()
{
    while (!m_stopping) {
        // The timeout lets the loop look at m_stopping about every 100 ms even when nobody
        // connects.
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            ::close(fd);
            break;
        }
        // Listed before its worker starts, so stop() can reach it and the worker finds it to
        // remove.
        m_openFds.push_back(fd);
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

// Returns a copy of the handler, which then runs without the lock and may itself call route() or
// requests(). The method "*" matches any method; the path must match exactly.
LoopbackHttpServer::Handler LoopbackHttpServer::find(const HttpRequest &request) const
{
    std::lock_guard lock(m_mutex);
    for (const auto &[key, handler] : m_routes) {
        if ((key.first == "*" || key.first == request.method) && key.second == request.path())
            return handler;
    }
    return [](const HttpRequest &) { return HttpResponse::text(404, "not found"); };
}

void LoopbackHttpServer::serve(int fd)
{
    QByteArray buffer;
    char chunk[16 * 1024];
    qsizetype headerEnd = -1;
    // False on an error as well as when the client has closed its end.
    auto readMore = [&]() {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, n);
        return true;
    };
    while ((headerEnd = buffer.indexOf("\r\n\r\n")) < 0) {
        if (buffer.size() > headerCap || !readMore())
            break;
    }
    HttpRequest request;
    bool complete = false;
    if (headerEnd >= 0) {
        // Splitting at the line feed leaves a carriage return, which trimming removes. "GET /a?x=1
        // HTTP/1.1" gives the method "GET" and the target "/a?x=1".
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // Names were stored in lower case, so any spelling is found; without the header the body
        // is empty.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line's "\r\n\r\n"; what stays in the buffer is the start of the body.
        buffer.remove(0, headerEnd + 4);
        while (buffer.size() < length && length <= bodyCap && readMore()) {
        }
        request.body = buffer.left(length);
        complete = length <= bodyCap && buffer.size() >= length;
    }

    if (complete) {
        // Recorded after the handler returns, so a test woken by waitForRequests knows the handler
        // has run, though the answer may still be going out.
        const HttpResponse response = find(request)(request);
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(request);
        }
        m_arrived.notify_all();
        // Set once the client has closed its end while the answer was still going out.
        bool clientGone = false;
        auto pause = [&](int ms) {
            // Waits in short steps so that stop() is not held up, watching for the client's close.
            for (int waited = 0; waited < ms && !m_stopping && !clientGone; waited += 10) {
                // POLLRDHUP reports the client's close even with unread data pending; other
                // incoming bytes are read and dropped.
                pollfd p{fd, POLLIN | POLLRDHUP, 0};
                if (::poll(&p, 1, std::min(10, ms - waited)) > 0
                    && ((p.revents & (POLLRDHUP | POLLHUP | POLLERR)) || ::recv(fd, chunk, sizeof chunk, 0) <= 0))
                    clientGone = true;
            }
        };
        switch (response.kind) {
        case HttpResponse::Kind::Whole:
            sendAll(fd, head(response, true) + response.body);
            break;
        case HttpResponse::Kind::Stream:
        case HttpResponse::Kind::Raw:
            // A send that fails met a client already gone, as when it hung up before the first bytes.
            if (response.kind == HttpResponse::Kind::Stream && !sendAll(fd, head(response, false)))
                clientGone = true;
            for (const auto &c : response.chunks) {
                // A chunk with a condition is held until it turns true, asked about every 10 ms;
                // its delay starts after that.
                while (c.sendWhen && !c.sendWhen() && !m_stopping && !clientGone)
                    pause(10);
                pause(c.delayMs);
                if (m_stopping || clientGone)
                    break;
                if (!sendAll(fd, c.bytes)) {
                    clientGone = true;
                    break;
                }
            }
            if (clientGone) {
                {
                    // Counted for streamed and raw answers alone; a client leaving a stalled one
                    // is not.
                    std::lock_guard lock(m_mutex);
                    ++m_clientCloses;
                }
                m_arrived.notify_all();
            } else if (response.resetAtEnd) {
                // Lingering for zero seconds makes close send a reset instead of an orderly end.
                // It returns here because the shutdown below would end the connection in the
                // normal way first.
                const linger abrupt{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
                std::lock_guard lock(m_mutex);
                std::erase(m_openFds, fd);
                ::close(fd);
                return;
            }
            break;
        case HttpResponse::Kind::Stall:
            while (!m_stopping) {
                pollfd p{fd, POLLIN, 0};
                // Whatever the client still sends is discarded; a close or error ends the wait.
                if (::poll(&p, 1, 50) > 0 && ::recv(fd, chunk, sizeof chunk, 0) <= 0)
                    break; // the client gave up
            }
            break;
        case HttpResponse::Kind::Close:
            break;
        }
    }
    ::shutdown(fd, SHUT_RDWR);
    std::lock_guard lock(m_mutex);
    // Removed and closed under one lock, so stop() cannot shut down a descriptor number that has
    // since been reused.
    std::erase(m_openFds, fd);
    ::close(fd);
}
