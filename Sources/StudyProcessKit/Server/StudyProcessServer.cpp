/*
 * Answers HTTP requests for the study page over plain sockets, with one accept thread and one
 * thread per connection. start binds a port and launches acceptLoop, which admits newcomers and
 * hands them to serve; serve runs readRequest, then handle, which checks the token through routeOf
 * and goes on to get or post. m_gate guards the token, the addresses, the descriptors and the
 * connection list, so nothing that waits for a thread may hold it. stop wakes the accept loop
 * through a pipe, joins it, then ends and joins the connections.
 */
#include "StudyProcessServer.h"

#include "Page/StudyProcessPage.h"
#include "Page/StudyProcessQR.h"
#include "Page/StudyQRAddress.h"
#include "Rules/StudyProcessRules.h"
#include "Support/Regex.h"
#include "Support/SocketIO.h"
#include "Support/Text.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QUrl>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

// Shared by m_connections and the serving thread, so it lives until both have let go. Only the
// serving thread closes fd; others may at most shut it down, under the gate.
struct StudyProcessServer::Connection {
    Connection(int socket, quint32 from) : fd(socket), peer(from) {}
    int fd;                    // -1 once closed; guarded by the server's gate
    const quint32 peer;        // the IPv4 address it came from
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<bool> proven{false};  // its request line named the token
    std::atomic<bool> evicted{false}; // closed to make room: no reply
};

namespace {

// What the server reads of a request before it answers: its head and a declared body.
constexpr qsizetype requestCap = 999'999;
constexpr qsizetype readChunk = 8192;

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    default: return "Bad Request";
    }
}

// The length counts bytes, so text must already be encoded when it gets here. The close header
// matches serve, which ends the connection after one reply; no-referrer keeps the token, a part of
// the page's address, out of requests to other sites.
QByteArray response(int status, const QByteArray &type, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\nContent-Type: " + type
        + "\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer"
          "\r\nConnection: close\r\n\r\n"
        + body;
}

QByteArray refusal(int status)
{
    return response(status, "text/plain; charset=utf-8", {});
}

QByteArray json(const QJsonObject &body)
{
    return response(200, "application/json; charset=utf-8", QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QByteArray svg(const QByteArray &document)
{
    return document.isEmpty() ? refusal(404) : response(200, "image/svg+xml", document);
}

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Every %XX made a byte; nothing when a % lacks its two digits or the bytes are not UTF-8.
std::optional<QString> percentDecoded(const QString &text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Both digits must lie inside the text, so "%4" at the end fails. "%2F" gives 2 and 15,
        // hence byte 47, a slash.
        const int high = i + 2 < in.size() ? hexDigit(in[i + 1]) : -1;
        const int low = i + 2 < in.size() ? hexDigit(in[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        out += char(high * 16 + low);
        i += 2;
    }
    return strictUtf8(out);
}

// All or nothing: "%41%" stays "%41%" and does not become "A%", because its last % lacks digits.
QString decodedOrAsIs(const QString &text)
{
    return percentDecoded(text).value_or(text);
}

// "[+-]digits" as a number; nothing for anything else.
std::optional<qint64> signedInteger(const QString &text)
{
    static const QRegularExpression shape = Regex::compiled(QStringLiteral("^[+-]?[0-9]+\\z"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    // The pattern admits any number of digits, so a value too large for 64 bits gets this far; ok
    // then turns false and the result is nothing.
    bool ok = false;
    const qint64 value = (text.startsWith(u'+') ? text.mid(1) : text).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The declared body length of a request head; 0 when none or unreadable.
qint64 contentLength(QByteArrayView head)
{
    const auto text = strictUtf8(head);
    if (!text)
        return 0;
    // Splitting at LF and trimming also drops the CR. The first Content-Length line decides, even
    // when its value is unreadable.
    for (const QString &piece : text->split(u'\n', Qt::SkipEmptyParts)) {
        const QString line = Text::trimmed(piece);
        if (!line.toLower().startsWith(QLatin1String("content-length:")))
            continue;
        // A negative value passes through; for readRequest it works like 0, as the bytes at hand
        // already exceed it.
        return signedInteger(Text::trimmedBlanks(line.mid(line.indexOf(u':') + 1))).value_or(0);
    }
    return 0;
}

QHash<QString, QString> queryOf(const QString &target)
{
    QHash<QString, QString> out;
    const qsizetype mark = target.indexOf(u'?');
    if (mark < 0)
        return out;
    // Pieces are split before they are decoded, so "%26" or "%3D" inside a value cannot break it
    // up. A key given twice keeps its last value, and a plus sign stays a plus sign.
    for (QString piece : target.mid(mark + 1).split(u'&', Qt::SkipEmptyParts)) {
        qsizetype start = 0;
        // Leading equals signs are dropped: "=u=x" reads as key "u" with value "x", and a piece of
        // nothing else is skipped.
        while (start < piece.size() && piece.at(start) == u'=')
            ++start;
        if (start == piece.size())
            continue;
        piece = piece.mid(start);
        const qsizetype eq = piece.indexOf(u'=');
        const QString key = eq < 0 ? piece : piece.left(eq);
        const QString value = eq < 0 ? QString() : piece.mid(eq + 1);
        out.insert(decodedOrAsIs(key), decodedOrAsIs(value));
    }
    return out;
}

// Compares in time independent of where the two first differ.
bool sameText(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    // Gathers the differing bits of all characters, with no early exit; it stays 0 only when the
    // texts are equal.
    char16_t diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= a[i].unicode() ^ b[i].unicode();
    return diff == 0;
}

QJsonArray arrayOf(const QList<QJsonObject> &objects)
{
    QJsonArray out;
    for (const QJsonObject &o : objects)
        out.append(o);
    return out;
}

bool isToken(const QString &text)
{
    // \z and not $, which would also accept a newline after the last digit.
    static const QRegularExpression shape = Regex::compiled(QStringLiteral("^[a-f0-9]{32}\\z"));
    return shape.match(text).hasMatch();
}

bool isWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace

// A token of the wrong shape is replaced here and ignored in setToken, so m_token has 32 digits at
// all times.
StudyProcessServer::StudyProcessServer(Limits limits, const QString &token)
    : lanAddress(&StudyProcessServer::lanIPv4)
    , m_limits(limits)
    , m_token(isToken(token) ? token : newToken())
{
}

QString StudyProcessServer::newToken()
{
    // Four 32-bit words are 16 bytes, which toHex turns into the 32 lower-case digits isToken asks
    // for.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex());
}

QString StudyProcessServer::token() const
{
    std::lock_guard guard(m_gate);
    return m_token;
}

// A malformed token leaves the old one in force. routeOf reads the token anew for each check, so a
// request still being read under the old token gets a 404 once it is handled.
void StudyProcessServer::setToken(const QString &token)
{
    if (!isToken(token))
        return;
    std::lock_guard guard(m_gate);
    m_token = token;
    // The port is nonzero only between start and stop; without one there is no address to rebuild.
    if (m_port != 0)
        m_advertised = addresses();
}

QString StudyProcessServer::addresses() const
{
    const QString path = u'/' + m_token + u'/';
    QStringList out{QStringLiteral("http://127.0.0.1:%1").arg(m_port) + path};
    // The second line needs a listener on every interface and a known address that is not
    // loopback; otherwise other devices could not reach it.
    if (m_everywhere && !m_lan.isEmpty() && !m_lan.startsWith(QLatin1String("127.")))
        out << QStringLiteral("http://%1:%2").arg(m_lan).arg(m_port) + path;
    return out.join(u'\n');
}

StudyProcessServer::~StudyProcessServer()
{
    stop();
}

QString StudyProcessServer::lanIPv4()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in far{};
    far.sin_family = AF_INET;
    far.sin_port = htons(80);
    ::inet_pton(AF_INET, "192.168.1.1", &far.sin_addr);
    QString out;
    // A datagram connect sends nothing; it only picks the outgoing interface.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&far), sizeof(far)) == 0) {
        // With the route chosen, getsockname tells which local address the system would send from.
        sockaddr_in local{};
        socklen_t length = sizeof(local);
        char text[INET_ADDRSTRLEN] = {};
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0
            && ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text)))
            out = QString::fromLatin1(text);
    }
    ::close(fd);
    if (out.isEmpty() || out.startsWith(QLatin1String("127.")) || out == QLatin1String("0.0.0.0"))
        return {};
    return out;
}

Result<QString, StudyProcessServerError> StudyProcessServer::start(const QString &host, int first, int end)
{
    {
        // The gate is let go before stop(), which locks it too; a std::mutex must not be locked
        // twice by one thread.
        std::lock_guard guard(m_gate);
        if (m_running)
            return m_advertised;
    }
    stop(); // a thread that ended by itself is joined first
    const bool everywhere = host.isEmpty() || host == QLatin1String("0.0.0.0");
    // Keeps the latest failure of bind, listen or pipe2. It stays empty when the range is empty or
    // host is not a dotted IPv4 address, and the message then ends after the colon.
    QString error;
    for (int port = first; port < end; ++port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        // Lets a restart bind the same port while connections of an earlier run are still in
        // TIME_WAIT.
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        if (everywhere)
            address.sin_addr.s_addr = htonl(INADDR_ANY);
        else if (::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr) != 1) {
            ::close(fd);
            continue;
        }
        // A queue deep enough that a burst of connections from one host does not make the
        // system drop (and the parent's phone retry) the next one.
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 || ::listen(fd, 128) != 0) {
            // Read before close, which may change errno.
            error = QString::fromStdString(std::generic_category().message(errno));
            ::close(fd);
            continue;
        }
        // acceptLoop polls the read end beside the listener, which lets stop() end a wait that has
        // no timeout.
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC) != 0) {
            error = QString::fromStdString(std::generic_category().message(errno));
            ::close(fd);
            continue;
        }
        // Called before the gate is taken, so a slow callback holds up nobody, and one that asks
        // this server for its port or token does not deadlock.
        const QString lan = everywhere && lanAddress ? lanAddress() : QString();
        std::lock_guard guard(m_gate);
        m_listenFd = fd;
        m_wake[0] = wake[0];
        m_wake[1] = wake[1];
        m_port = port;
        m_everywhere = everywhere;
        m_lan = lan;
        // addresses() reads the port, the LAN address and the token, so it comes after the fields
        // above are set.
        m_advertised = addresses();
        // Set before the thread starts: the loop clears it when it ends, and setting it later
        // could overwrite that.
        m_running = true;
        // The descriptors go in by value because stop() sets the members to -1 while the loop may
        // still be polling them.
        m_thread = std::thread([this, fd, wakeFd = wake[0]] { acceptLoop(fd, wakeFd); });
        ::pthread_setname_np(m_thread.native_handle(), "study-lan");
        return m_advertised;
    }
    return StudyProcessServerError{QStringLiteral("学习过程端口都在用: ") + error};
}

void StudyProcessServer::stop()
{
    std::thread accept;
    int listenFd = -1;
    int wake[2] = {-1, -1};
    {
        // Everything is taken out under the gate, so a second stop() finds no thread and no
        // descriptors. The join comes after the gate is released, since acceptLoop needs the gate
        // to admit a connection and would otherwise never end.
        std::lock_guard guard(m_gate);
        accept = std::move(m_thread);
        std::swap(listenFd, m_listenFd);
        std::swap(wake[0], m_wake[0]);
        std::swap(wake[1], m_wake[1]);
    }
    // One byte makes the read end readable, and acceptLoop leaves its poll.
    if (wake[1] >= 0)
        (void)::write(wake[1], "x", 1);
    if (accept.joinable())
        accept.join();
    // Closed only after the join: a number closed earlier could be reused for another file while
    // the loop still polls it.
    SocketIO::closeFd(listenFd);
    SocketIO::closeFd(wake[0]);
    SocketIO::closeFd(wake[1]);
    // With the accept thread gone no connection can be added, so this gets the last of them.
    reap(true);
    std::lock_guard guard(m_gate);
    m_advertised.clear();
    m_port = 0;
}

bool StudyProcessServer::isAlive() const
{
    // Also turns false when the accept loop ends by itself after a failed poll; the addresses and
    // the port then stay until stop() or the next start().
    return m_running;
}

QString StudyProcessServer::advertisedURL() const
{
    std::lock_guard guard(m_gate);
    return m_advertised;
}

int StudyProcessServer::port() const
{
    std::lock_guard guard(m_gate);
    return m_port;
}

void StudyProcessServer::acceptLoop(int listenFd, int wakeFd)
{
    for (;;) {
        pollfd waits[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // The pipe is looked at before the listener, so stop() wins over connections still waiting
        // in the queue.
        if (waits[1].revents != 0 || (waits[0].revents & (POLLERR | POLLNVAL)))
            break;
        if (!(waits[0].revents & POLLIN))
            continue;
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr *>(&from), &length, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Ended threads are joined at the next arrival, or in stop(). This must come before the
        // lock below, because reap takes the gate itself.
        reap(false);
        std::lock_guard guard(m_gate);
        const quint32 peer = ntohl(from.sin_addr.s_addr);
        if (!admit(peer)) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_shared<Connection>(fd, peer);
        // The gate is still held here, and serve needs it to finish, so a connection is in the
        // list before it can be marked done.
        connection->thread = std::thread([this, connection] { serve(connection); });
        m_connections.push_back(connection);
    }
    m_running = false;
}

// With the default limits, an address that has 8 live connections loses its oldest unproven one to
// its own newcomer, even if only 8 of the 32 places are taken. If all 8 are proven, the newcomer
// is turned away and other addresses are left alone.
bool StudyProcessServer::admit(quint32 peer)
{
    qsizetype total = 0;
    qsizetype fromPeer = 0;
    std::shared_ptr<Connection> oldest;       // unproven, any address
    std::shared_ptr<Connection> oldestOfPeer; // unproven, this address
    for (const auto &c : m_connections) { // in order of arrival
        // Evicted connections no longer count although their threads may still be ending, so for a
        // moment more threads can exist than maxConnections.
        if (c->done || c->evicted)
            continue;
        ++total;
        const bool same = c->peer == peer;
        fromPeer += same ? 1 : 0;
        if (c->proven)
            continue;
        if (!oldest)
            oldest = c;
        if (same && !oldestOfPeer)
            oldestOfPeer = c;
    }
    std::shared_ptr<Connection> victim;
    if (fromPeer >= m_limits.maxPerPeer)
        victim = oldestOfPeer; // an address makes room only among its own
    else if (total >= m_limits.maxConnections)
        victim = oldest;
    else
        return true;
    if (!victim)
        return false;
    // The flag is set before the shutdown, so the thread that the shutdown wakes finds it and
    // sends no reply.
    victim->evicted = true;
    // Shut down, not closed: this wakes the thread's poll, while the descriptor stays its own to
    // close.
    if (victim->fd >= 0)
        ::shutdown(victim->fd, SHUT_RDWR);
    return true;
}

void StudyProcessServer::reap(bool all)
{
    // Collected here and joined after the gate is released, since each thread needs the gate for
    // its last step in serve.
    std::list<std::shared_ptr<Connection>> ended;
    {
        std::lock_guard guard(m_gate);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (all || (*it)->done) {
                // Ends a wait for a silent peer at once.
                if ((*it)->fd >= 0)
                    ::shutdown((*it)->fd, SHUT_RDWR);
                ended.push_back(*it);
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto &connection : ended)
        connection->thread.join();
}

void StudyProcessServer::serve(const std::shared_ptr<Connection> &connection)
{
    const int fd = connection->fd;
    const QByteArray request = readRequest(*connection);
    // A null request means no reply, after a deadline or an eviction; an empty one that is not
    // null gets a 400. The flag is tested again because an eviction can come after the last read.
    if (!request.isNull() && !connection->evicted)
        (void)SocketIO::writeAll(fd, handle(request), m_limits.writeTimeoutMs);
    // Closing and setting fd to -1 happen in one hold of the gate, so admit and reap cannot shut
    // down a number the system has given to another socket.
    std::lock_guard guard(m_gate);
    ::close(fd);
    connection->fd = -1;
    connection->done = true;
}

QByteArray StudyProcessServer::readRequest(Connection &connection) const
{
    using Clock = std::chrono::steady_clock;
    const int fd = connection.fd;
    const auto start = Clock::now();
    const auto whole = start + std::chrono::milliseconds(m_limits.readTimeoutMs);
    // Both deadlines count from the start and not from the last byte, so sending slowly gains no
    // time. By default that is 3 seconds until the token is named and 10 for the whole request.
    const auto named = start + std::chrono::milliseconds(std::min(m_limits.tokenTimeoutMs, m_limits.readTimeoutMs));
    QByteArray request(""); // not null: a peer that closes at once still gets its 400
    for (;;) {
        if (connection.evicted)
            return {};
        // Tested before each read, so a request may pass the cap by one chunk. What has come in is
        // still handed on: handle answers it if the head is complete, else with a 400.
        if (request.size() > requestCap)
            break;
        // Chosen anew in each round, because proven may have been set by the chunk just read.
        const auto deadline = connection.proven ? whole : named;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd wait{fd, POLLIN, 0};
        // A negative timeout would make poll wait without end, so a deadline already passed
        // becomes 0, a single look.
        const int ready = ::poll(&wait, 1, int(std::max<qint64>(left, 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {}; // the deadline passed: no reply for a peer that never finished
        const SocketIO::Chunk chunk = SocketIO::readSome(fd, readChunk);
        if (chunk.ended || chunk.failed)
            break;
        request += chunk.bytes;
        if (!connection.proven) {
            // Searched from the start each time, so a request line spread over several chunks is
            // found once its newline arrives.
            const qsizetype lineEnd = request.indexOf('\n');
            if (lineEnd >= 0 && namesToken(request.first(lineEnd)))
                connection.proven = true;
        }
        const qsizetype blank = request.indexOf("\r\n\r\n");
        if (blank < 0)
            continue;
        // The 4 is the length of the blank line's mark. With a declared length of 5 and 3 body
        // bytes in, the loop reads on; with none declared it ends at once. handle ignores the
        // body, but closing a socket with unread bytes can reset the connection and lose the
        // reply.
        if (request.size() - (blank + 4) >= contentLength(QByteArrayView(request).first(blank)))
            break;
    }
    return request;
}

QByteArray StudyProcessServer::handle(const QByteArray &request) const
{
    const qsizetype blank = request.indexOf("\r\n\r\n");
    if (blank < 0)
        return refusal(400);
    const auto head = strictUtf8(QByteArrayView(request).first(blank));
    if (!head)
        return refusal(400);
    const QString line = Text::trimmed(head->section(u'\n', 0, 0));
    const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
    // A method and a target are enough; the HTTP version is not looked at.
    if (parts.size() < 2)
        return refusal(400);
    const QString &method = parts[0];
    const QString &target = parts[1];

    // The token is checked before the method, so a request without it gets the same 404 whatever
    // it asks for.
    const std::optional<QString> route = routeOf(target);
    if (!route)
        return refusal(404);
    if (method == QLatin1String("GET"))
        return get(*route, queryOf(target));
    if (method == QLatin1String("POST"))
        return post(*route);
    return refusal(404);
}

std::optional<QString> StudyProcessServer::routeOf(const QString &target) const
{
    qsizetype from = 0;
    while (from < target.size() && target.at(from) == u'?')
        ++from;
    // The query is cut off before decoding, so "%3F" stays a question mark within the path.
    QString path = target.mid(from).section(u'?', 0, 0);
    if (path.isEmpty())
        path = QStringLiteral("/");
    path = decodedOrAsIs(path);

    // Below the token's segment, or nothing.
    const QString token = this->token();
    // For 32 digits this is 33, the place of the slash after the token: "/", the digits at 1 to
    // 32, then "/".
    const qsizetype prefix = token.size() + 1;
    // The size test comes first and keeps at(prefix) inside the path. The token without a slash
    // after it is no route.
    if (path.size() <= prefix || path.at(0) != u'/' || path.at(prefix) != u'/'
        || !sameText(QStringView(path).mid(1, token.size()), token))
        return std::nullopt;
    // The second slash is kept, so the token followed by "/status" gives "/status", the form get
    // and post compare with.
    return path.mid(prefix);
}

bool StudyProcessServer::namesToken(QByteArrayView requestLine) const
{
    const auto line = strictUtf8(requestLine);
    if (!line)
        return false;
    const QStringList parts = Text::trimmed(*line).split(u' ', Qt::SkipEmptyParts);
    // Uses the same routeOf as handle, so a connection counts as proven by the very test its
    // request must pass.
    return parts.size() >= 2 && routeOf(parts[1]).has_value();
}

QByteArray StudyProcessServer::get(const QString &path, const QHash<QString, QString> &query) const
{
    if (path == QLatin1String("/") || path == QLatin1String("/index.html"))
        return response(200, "text/html; charset=utf-8", StudyProcessPage::html().toUtf8());
    if (path == QLatin1String("/qr.svg")) {
        const QString phone = phoneURL();
        return phone.isEmpty() ? refusal(404) : svg(StudyProcessQR::svg(phone));
    }
    if (path == QLatin1String("/cloud-qr.svg")) {
        // An address in the query goes before the owner's "cloud_url", which is asked for only
        // when "u" is missing or blank.
        QString address = Text::trimmed(query.value(QStringLiteral("u")));
        if (address.isEmpty() && statusExtra) {
            const QJsonValue cloud = statusExtra().value(QStringLiteral("cloud_url"));
            if (cloud.isString())
                address = Text::trimmed(cloud.toString());
        }
        if (address.isEmpty() || StudyQRAddress::isSiteRootQR(address) || !isWebAddress(address))
            return refusal(404);
        return svg(StudyProcessQR::svg(address));
    }
    if (path == QLatin1String("/logo.png"))
        return logo.isEmpty() ? refusal(404) : response(200, "image/png", logo);
    if (path == QLatin1String("/status"))
        return json(statusBody());
    if (path == QLatin1String("/events")) {
        // Stays empty when "page" is missing or is not a whole number.
        std::optional<qint64> page;
        if (query.contains(QStringLiteral("page")))
            page = signedInteger(query.value(QStringLiteral("page")));
        const QList<QJsonObject> all = events ? events() : QList<QJsonObject>{};
        return json(StudyProcessRules::paginate(all, page, StudyProcessRules::pageSize));
    }
    if (path == QLatin1String("/talks")) {
        const QList<QJsonObject> all = talks ? talks() : QList<QJsonObject>{};
        return json({{QStringLiteral("talks"), arrayOf(StudyProcessRules::publicTalks(all))}});
    }
    if (path.startsWith(QLatin1String("/p/"))) {
        // "/p/ab12" gives the id "ab12". The path is already decoded, so an encoded slash shows up
        // here as a real one and is refused.
        const QString id = path.mid(3);
        if (id.contains(u'/') || !image)
            return refusal(404);
        const auto bytes = image(id);
        return bytes ? response(200, "image/jpeg", *bytes) : refusal(404);
    }
    return refusal(404);
}

QByteArray StudyProcessServer::post(const QString &path) const
{
    if (path != QLatin1String("/sync"))
        return refusal(404);
    if (toggleSync)
        return json(toggleSync());
    // Without an owner's function the status is still 200, and "ok" tells the page that nothing
    // was switched.
    return json({{QStringLiteral("ok"), false},
                 {QStringLiteral("continuous_sync"), false},
                 {QStringLiteral("state"), QStringLiteral("idle")},
                 {QStringLiteral("url"), QString()}});
}

QString StudyProcessServer::phoneURL() const
{
    return StudyProcessRules::phoneURL(advertisedURL());
}

QJsonObject StudyProcessServer::statusBody() const
{
    QJsonObject body{
        {QStringLiteral("phone"), phoneURL()},
        {QStringLiteral("continuous_sync"), true},
        {QStringLiteral("cloud_state"), QStringLiteral("idle")},
        {QStringLiteral("cloud_url"), QString()},
    };
    if (!statusExtra)
        return body;
    const QJsonObject extra = statusExtra();
    // A value of the wrong type leaves the default in place, so each key keeps one type for the
    // page.
    if (const QJsonValue v = extra.value(QStringLiteral("continuous_sync")); v.isBool())
        body.insert(QStringLiteral("continuous_sync"), v);
    // An empty state is ignored, whereas an empty "cloud_url" below is taken over.
    if (const QJsonValue v = extra.value(QStringLiteral("cloud_state")); v.isString() && !v.toString().isEmpty())
        body.insert(QStringLiteral("cloud_state"), v);
    if (const QJsonValue v = extra.value(QStringLiteral("cloud_url")); v.isString())
        body.insert(QStringLiteral("cloud_url"), v);
    return body;
}
