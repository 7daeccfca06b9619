/*
 * Answers the parent pages over plain HTTP, one request per connection, and passes what a parent
 * decides to the desk's hooks. The loop thread accepts in pass(), and each admitted connection
 * gets its own thread, which reads the request, lets respond() judge it against the desk's
 * snapshot, writes the reply and closes. The connection table is shared under m_gate: admit()
 * bounds it, a connection thread marks itself done, and reap() joins it. Hooks run on those
 * connection threads, except the two reporting the port, which run in start(), so they must be
 * installed before it.
 */
#include "Transport/ParentListener.h"

#include "Mentor/ParentFlow.h"
#include "Mentor/ParentGate.h"
#include "Platform/TraceText.h"
#include "Support/Json.h"
#include "Support/LiveProof.h"
#include "Transport/LoopThread.h"
#include "Transport/ParentDesk.h"
#include "Transport/SocketIO.h"

#include <QHash>
#include <QUrl>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <thread>

struct ParentListener::Request {
    QByteArray method;
    QByteArray path;
    QByteArray host; // the Host header as sent; empty when missing
    QUrlQuery query;
    QByteArray body;
    QString peer;
    int refusal = 0; // 400 or 413 when the request could not be taken
};

// Held by both the table and the connection's own thread, so it outlives whichever lets go first.
// The flags are atomic because the loop thread reads or sets them while the connection thread
// works.
struct ParentListener::Connection {
    Connection(int socket, QString from) : fd(socket), peer(std::move(from)) {}
    int fd; // closed and set to -1 under the gate, so a newcomer never shuts another socket
    const QString peer;
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<bool> headWhole{false}; // its request's head has come: it keeps its place
    std::atomic<bool> evicted{false};   // gave way to a newcomer; ends unanswered
};

struct ParentListener::Reply {
    int status = 200;
    QByteArray type = "text/html; charset=utf-8";
    QByteArray body;
    QByteArray location; // for 303
};

namespace {
using Reply = ParentListener::Reply;
using Steady = std::chrono::steady_clock;

// Peer-sent text for the trace: one line, at most 80 characters.
QString traceSafe(const QByteArray &raw)
{
    return TraceText::clean(QString::fromUtf8(raw.left(320))).left(80);
}

void trace(const QString &text)
{
    LiveProof::appendLocked(QStringLiteral("status parent ") + text + u'\n');
}

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 421: return "Misdirected Request";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

QByteArray encode(const Reply &reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonFor(reply.status)
        + "\r\nContent-Type: " + reply.type + "\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (!reply.location.isEmpty())
        head += "Location: " + reply.location + "\r\n";
    // The page's own address carries the parent's secret: no referrer, no cache, nothing
    // loaded from elsewhere, forms only back to this desk.
    head += "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
            "base-uri 'none'; frame-ancestors 'none'\r\n"
            "Referrer-Policy: no-referrer\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\n"
            "Connection: close\r\n\r\n";
    return head + reply.body;
}

Reply page(const QString &html, int status = 200)
{
    return {status, "text/html; charset=utf-8", html.toUtf8(), {}};
}

Reply json(const QJsonObject &object, int status = 200)
{
    return {status, "application/json; charset=utf-8", Json::write(object), {}};
}

Reply plain(int status)
{
    return {status, "text/plain; charset=utf-8", reasonFor(status), {}};
}

Reply seeOther(const QString &path)
{
    return {303, "text/plain; charset=utf-8", {}, path.toUtf8()};
}

QJsonObject refused()
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), ParentGate::tokenExpired}};
}

ParentGate::Desk deskOf(const ParentDesk::Snap &snap)
{
    return {snap.token, snap.phone, snap.secret};
}

QString value(const QUrlQuery &query, const char *key)
{
    return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

// The head's request line, Content-Length and Host; nullopt when the line is no request or a
// length or host is repeated or a length unreadable.
struct Head {
    QByteArray method;
    QByteArray target;
    qint64 length = 0;
    QByteArray host;
};
std::optional<Head> parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> parts = lines.value(0).trimmed().split(' ');
    // Exactly three parts are wanted: GET / HTTP/1.1 passes, while a doubled space makes a fourth,
    // empty part and the request gets 400.
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/1."))
        return std::nullopt;
    Head out{parts[0], parts[1], 0, {}};
    bool seenLength = false;
    bool seenHost = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "host") {
            if (seenHost)
                return std::nullopt; // which one the client meant is not guessed at
            seenHost = true;
            out.host = line.mid(colon + 1).trimmed();
            continue;
        }
        if (name != "content-length")
            continue;
        bool ok = false;
        out.length = line.mid(colon + 1).trimmed().toLongLong(&ok);
        if (seenLength || !ok || out.length < 0)
            return std::nullopt;
        seenLength = true;
    }
    return out;
}

// Readable (or the stop signal) within the time left; false at the deadline or on stop.
bool waitReadable(int fd, int wakeFd, Steady::time_point deadline)
{
    for (;;) {
        // The time left is worked out anew on each turn, so a wait broken by a signal cannot
        // stretch past the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (left <= 0)
            return false;
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // Without a wake descriptor only the first entry is polled and fds[1].revents keeps its
        // initial 0, so the check below still holds. Stop wins over data that is ready at the same
        // moment.
        const int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, int(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || (fds[1].revents & POLLIN))
            return false;
        return true;
    }
}

}

ParentListener::ParentListener(ParentDesk &desk, Config config)
    : m_desk(desk), m_config(std::move(config)), m_loop(std::make_unique<LoopThread>())
{
}

ParentListener::~ParentListener()
{
    // The order matters: the loop ends first so that no connection is added, then the remaining
    // threads are joined, and the listening socket goes last because pass() polls it. m_loop
    // itself outlives this body, since connection threads still poll its wakeFd() while they wind
    // down.
    m_loop->stop();
    reap(true);
    SocketIO::closeFd(m_listenFd);
}

void ParentListener::start(quint16 preferred)
{
    if (m_started)
        return;
    m_started = true;
    const QList<std::optional<quint16>> plan = m_config.plan.isEmpty() ? ParentGate::listenPlan(preferred) : m_config.plan;
    QStringList tried;
    for (const auto &candidate : plan) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        const int one = 1;
        (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(m_config.loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
        // An empty candidate becomes port 0, which lets the system choose a free port;
        // getsockname() below then tells which one it was, so m_port holds a real number either
        // way.
        address.sin_port = htons(candidate.value_or(0));
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 && ::listen(fd, 8) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0) {
            m_listenFd = fd;
            m_port = ntohs(address.sin_port);
            break;
        }
        tried << QString::number(candidate.value_or(0));
        ::close(fd);
    }
    if (m_listenFd < 0) {
        trace(QStringLiteral("listen_fail tried=") + tried.join(u','));
        if (m_desk.onListenFailed)
            m_desk.onListenFailed(ParentDesk::listenFailedNote);
        return;
    }
    trace(QStringLiteral("listen port=%1").arg(m_port.load()));
    if (m_desk.onPort)
        m_desk.onPort(m_port);
    m_loop->start("zizivizo.parent", [this] { pass(); });
}

void ParentListener::pass()
{
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_loop->wakeFd(), POLLIN, 0}};
    if (::poll(fds, 2, 1000) <= 0 || !(fds[0].revents & POLLIN) || m_loop->stopping())
        return;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer), &size, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    const QString from = QString::fromLatin1(text);
    // reap() takes m_gate itself, so it must run before the lock below. Joining finished threads
    // here keeps their entries from piling up while new clients arrive.
    reap(false);
    const std::lock_guard guard(m_gate);
    if (!admit(from)) {
        SocketIO::closeFd(fd);
        return;
    }
    auto connection = std::make_shared<Connection>(fd, from);
    // The new thread needs m_gate to mark itself done, so it cannot finish before its entry is in
    // the table. Its copy of the pointer keeps the connection alive.
    connection->thread = std::thread([this, connection] { serveConnection(connection); });
    m_connections.push_back(std::move(connection));
}

bool ParentListener::admit(const QString &from)
{
    // The caller holds m_gate. Evicted connections no longer count, though their threads may still
    // be ending, so the table can briefly hold more than maxConnections entries.
    qsizetype total = 0;
    qsizetype fromSame = 0;
    std::shared_ptr<Connection> oldestHeadless;
    for (const auto &c : m_connections) { // in order of arrival
        if (c->done || c->evicted)
            continue;
        ++total;
        fromSame += c->peer == from ? 1 : 0;
        if (!oldestHeadless && !c->headWhole)
            oldestHeadless = c;
    }
    // Checked before the total, so a host at its own limit cannot push out somebody else's
    // connection.
    if (fromSame >= m_config.maxPerPeer)
        return false;
    // With a limit of 4 and four live connections, the second and third still without a head, the
    // second gives way; if all four heads have come, the newcomer is turned away.
    if (total < m_config.maxConnections)
        return true;
    // A full table: a host that only opens connections, from however many addresses, cannot
    // keep a parent out, as the oldest that has not yet said what it wants gives way.
    if (!oldestHeadless)
        return false;
    // The flag is set before the shutdown, so the woken reader finds it and leaves without an
    // answer. The descriptor is not closed here; that stays with the connection's own thread.
    oldestHeadless->evicted = true;
    if (oldestHeadless->fd >= 0)
        ::shutdown(oldestHeadless->fd, SHUT_RDWR);
    return true;
}

void ParentListener::reap(bool all)
{
    // Entries are moved out under the lock and joined after it is released: a thread's last step
    // takes m_gate, so joining while holding it would deadlock.
    std::list<std::shared_ptr<Connection>> ended;
    {
        const std::lock_guard guard(m_gate);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (all || (*it)->done) {
                ended.push_back(*it);
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    // A connection still being served sees the loop's stop through its waits.
    for (const auto &connection : ended)
        connection->thread.join();
}

void ParentListener::serveConnection(const std::shared_ptr<Connection> &connection)
{
    pthread_setname_np(pthread_self(), "zizivizo.parent");
    const int fd = connection->fd;
    // The name the client had to use: the address it reached, with the port.
    sockaddr_in local{};
    // On a listener open to every interface only the accepted socket knows which local address was
    // reached. If the lookup fails the address stays empty and an ordinary Host does not match,
    // which ends in 421.
    socklen_t size = sizeof local;
    char address[INET_ADDRSTRLEN] = {};
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &size) == 0)
        ::inet_ntop(AF_INET, &local.sin_addr, address, sizeof address);
    serve(*connection, QByteArray(address) + ':' + QByteArray::number(m_port.load()));
    // Closing with unread bytes would reset the connection and could cost the client the
    // answer already sent; so the rest is read away first, briefly and up to a cap.
    ::shutdown(fd, SHUT_WR);
    const auto until = Steady::now() + std::chrono::milliseconds(200);
    for (qsizetype drained = 0; drained < 64 * 1024 && waitReadable(fd, m_loop->wakeFd(), until);) {
        const SocketIO::Chunk chunk = SocketIO::readSome(fd, 4096);
        if (chunk.ended || chunk.failed)
            break;
        drained += chunk.bytes.size();
    }
    // Done before the close the client sees, so its next connection never finds this one
    // still counted; reaping it only waits for the close.
    const std::lock_guard guard(m_gate);
    // Both change under m_gate, so admit() never meets a closed descriptor on a connection it
    // still counts.
    connection->done = true;
    SocketIO::closeFd(connection->fd);
}

void ParentListener::serve(Connection &connection, const QByteArray &host)
{
    const int fd = connection.fd;
    // No request means a time-out, a stop or a client that left, and the connection closes without
    // a reply. A refusal is a request with a status in it and does get one.
    std::optional<Request> request = readRequest(connection);
    if (!request || connection.evicted)
        return;
    request->peer = connection.peer;
    if (request->refusal == 0 && request->host.compare(host, Qt::CaseInsensitive) != 0)
        request->refusal = 421;
    const Reply reply = request->refusal != 0 ? plain(request->refusal) : respond(*request);
    // Only the path is traced, since the query can hold the token and the key.
    trace(QStringLiteral("http peer=") + connection.peer + QStringLiteral(" method=") + traceSafe(request->method)
          + QStringLiteral(" path=") + traceSafe(request->path) + QStringLiteral(" code=")
          + QString::number(reply.status));
    (void)SocketIO::writeAll(fd, encode(reply), m_config.writeTimeoutMs);
}

std::optional<ParentListener::Request> ParentListener::readRequest(Connection &connection)
{
    const int fd = connection.fd;
    const auto deadline = Steady::now() + std::chrono::milliseconds(m_config.requestTimeoutMs);
    // Both deadlines are fixed once at entry, so sending a byte at a time gains no time. The head
    // has its own limit, and once it is complete the wait below goes over to the whole request's
    // deadline.
    const auto headDeadline = std::min(deadline, Steady::now() + std::chrono::milliseconds(m_config.headTimeoutMs));
    const auto refusal = [](int status) {
        Request r;
        r.refusal = status;
        return r;
    };
    QByteArray bytes;
    std::optional<Head> head;
    qsizetype headEnd = -1;
    for (;;) {
        if (!head) {
            headEnd = bytes.indexOf("\r\n\r\n");
            if (headEnd > m_config.maxHeadBytes || (headEnd < 0 && bytes.size() > m_config.maxHeadBytes))
                return refusal(413);
            if (headEnd >= 0) {
                head = parseHead(bytes.left(headEnd));
                if (!head)
                    return refusal(400);
                connection.headWhole = true;
                // Larger bodies are refused before they are read.
                if (head->length > m_config.maxBodyBytes)
                    return refusal(413);
            }
        }
        // The 4 skips the blank line: with headEnd 120 and length 15 the request is whole at 139
        // bytes, as 139 - 120 - 4 = 15. A length of 0 is met at once.
        if (head && bytes.size() - headEnd - 4 >= head->length)
            break;
        if (!waitReadable(fd, m_loop->wakeFd(), head ? deadline : headDeadline))
            return std::nullopt;
        const SocketIO::Chunk chunk = SocketIO::readSome(fd, 4096);
        if (chunk.ended || chunk.failed)
            return std::nullopt;
        bytes += chunk.bytes;
    }
    Request request;
    request.method = head->method;
    request.host = head->host;
    const qsizetype mark = head->target.indexOf('?');
    request.path = mark < 0 ? head->target : head->target.left(mark);
    request.query = QUrlQuery(QString::fromUtf8(mark < 0 ? QByteArray() : head->target.mid(mark + 1)));
    request.body = bytes.mid(headEnd + 4, head->length);
    return request;
}

ParentListener::Reply ParentListener::respond(const Request &request)
{
    // The checks below share this one copy, so token, secret and grant belong to the same moment
    // even if the session refreshes during the request.
    const ParentDesk::Snap snap = m_desk.snap();
    const ParentGate::Desk desk = deskOf(snap);
    const QString token = value(request.query, "token");
    const QString key = value(request.query, "key");
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";

    if (request.path == "/health")
        return get ? json(ParentGate::healthPayload(m_port, snap.bound)) : plain(405);
    const ParentGate::Access who = ParentGate::access(desk, token, key);
    if (request.path == "/") {
        if (!get)
            return plain(405);
        return page(ParentGate::pageHTML(desk, token, key, snap.question, {}),
                    who == ParentGate::Access::Expired ? 403 : 200);
    }
    // bind() judges the token itself under its own lock, so the access worked out above is not
    // used here; a judgement made before the lock could be out of date.
    if (request.path == "/bind")
        return post ? bind(request) : plain(405);

    const bool parent = who == ParentGate::Access::Parent;
    if (request.path == "/release") {
        if (!post)
            return plain(405);
        // The question is passed as empty, so the 403 page is not given it.
        if (!parent)
            return page(ParentGate::pageHTML(desk, token, key, {}, {}), 403);
        if (!snap.sealReady)
            return page(ParentGate::pageHTML(desk, token, key, snap.question, ParentGate::answerNotReady));
        if (m_desk.onAnswer)
            m_desk.onAnswer();
        return seeOther(ParentGate::parentPagePath(desk));
    }
    if (request.path == "/pending") {
        if (!get)
            return plain(405);
        if (!parent)
            return json(refused(), 403);
        return json(ParentGate::parentJSON(ParentGate::pendingPayload(snap.requestID, snap.phase, snap.question,
                                                                      snap.grant, snap.grantUntil, snap.autoGrant,
                                                                      snap.bound, ParentGate::maskPhone(snap.phone))));
    }
    // Both reply as soon as the hook returns and do not wait for a new snapshot; only bind() waits
    // for one.
    if (request.path == "/grant" || request.path == "/revoke") {
        if (!post)
            return plain(405);
        if (!parent)
            return json(refused(), 403);
        if (request.path == "/revoke") {
            if (m_desk.onRevoke)
                m_desk.onRevoke();
            return json(ParentGate::releasePayload());
        }
        const QString grant = value(request.query, "grant");
        // An unknown word ends here with 400, so onGrant receives only words that
        // grantFromString() accepts.
        if (!ParentFlow::grantFromString(grant))
            return json({{QStringLiteral("ok"), false}}, 400);
        if (m_desk.onGrant)
            m_desk.onGrant(grant);
        return json(ParentGate::releasePayload());
    }
    return plain(404);
}

ParentListener::Reply ParentListener::bind(const Request &request)
{
    // Binds run one at a time, and the snapshot is taken after the lock, so a second request with
    // the same token is judged against the desk as the first bind left it.
    const std::lock_guard hold(m_bindLock);
    const ParentDesk::Snap snap = m_desk.snap();
    const ParentGate::Desk desk = deskOf(snap);
    const QString token = value(request.query, "token");
    if (ParentGate::access(desk, token, {}) != ParentGate::Access::Bind)
        return page(ParentGate::pageHTML(desk, token, {}, {}, {}), 403);
    QByteArray form = request.body;
    // Form encoding writes a space as +, which QUrlQuery leaves alone. Replacing comes before
    // decoding, so a real plus survives: a+b%2Bc turns into a b%2Bc and then into a b+c.
    form.replace('+', ' ');
    const QString phone = QUrlQuery(QString::fromUtf8(form)).queryItemValue(QStringLiteral("phone"), QUrl::FullyDecoded);
    // normalizePhone() serves only as a test here; the hook gets the number as entered. A bad
    // number returns the page with a note, and onBind is not called.
    if (!ParentGate::normalizePhone(phone))
        return page(ParentGate::pageHTML(desk, token, {}, {}, ParentGate::phoneInvalid));
    if (m_desk.onBind)
        m_desk.onBind(phone);
    // The bind lock is held, so while this waits no second bind can use the token the desk
    // is about to replace.
    if (!waitForBinding(snap.token))
        return plain(503);
    // A fresh snapshot is needed, because the one above predates the new token and secret.
    return seeOther(ParentGate::parentPagePath(deskOf(m_desk.snap())));
}

bool ParentListener::waitForBinding(const QString &oldToken)
{
    const auto deadline = Steady::now() + std::chrono::milliseconds(m_config.bindWaitMs);
    // The session writes the binding into the snapshot, so it is polled every 10 ms: a bindWaitMs
    // of 500 allows about 50 looks. Stopping ends the wait early, so the destructor is not held up
    // and the client gets 503.
    while (Steady::now() < deadline && !m_loop->stopping()) {
        const ParentDesk::Snap now = m_desk.snap();
        // All three must hold: a desk that was bound earlier still shows the old token, and a
        // snapshot without a secret is not yet a finished binding.
        if (now.bound && now.token != oldToken && !now.secret.isEmpty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
