/*
 * Speaks the framed session protocol to whoever connects to its listener. serve() gathers bytes
 * until a frame is complete and passes it to handle(), which records it and queues a greeting,
 * pong or answer; requests go to the test's answerer or, without one, through relay() as an HTTP
 * exchange. Replies and the test's own sends travel through per-connection outboxes that the loop
 * in serve() drains. Settings, records and outboxes share m_mutex, which handle() takes itself, so
 * it must be called unlocked.
 */
#include "Support/PhoneSessionLink.h"

#include "Support/FakePhone.h"
#include "Support/Json.h"

#include <QJsonDocument>
#include <QtEndian>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

struct PhoneSessionLink::Connection {
    int fd = -1;
    QByteArray outbox; // guarded by PhoneSessionLink::m_mutex
    bool hangUp = false;
    bool greeted = false; // connection thread only
};

namespace {

// Most significant byte first: 258 becomes 00 00 01 02.
QByteArray be32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(value, bytes.data());
    return bytes;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

PhoneSessionLink::PhoneSessionLink(quint16 controlPort)
    : m_controlPort(controlPort)
    , m_hello(QJsonObject{{QStringLiteral("app"), QStringLiteral("voze-phone")},
                          {QStringLiteral("app_version"), QStringLiteral("2.3")},
                          {QStringLiteral("v"), 1}})
{
    // Created last, because a connection may be served at once and serve() reads the members set
    // up before it.
    m_listener = std::make_unique<SocketListener>([this](int fd) { serve(fd); });
}

PhoneSessionLink::~PhoneSessionLink()
{
    m_listener->stop();
}

QByteArray PhoneSessionLink::frame(quint8 type, const QByteArray &payload)
{
    // The length counts the payload alone: type 3 with "ab" gives 03 00 00 00 02 61 62.
    return QByteArray(1, char(type)) + be32(quint32(payload.size())) + payload;
}

QByteArray PhoneSessionLink::envelope(const QJsonObject &meta, const QByteArray &body)
{
    // The prefix counts the JSON only, and the body runs to the end of the payload: {"id":7} is 8
    // bytes, so with a 3-byte body the payload is 4 + 8 + 3 = 15 bytes.
    const QByteArray json = compact(meta);
    return be32(quint32(json.size())) + json + body;
}

void PhoneSessionLink::setHello(std::optional<QJsonObject> hello)
{
    const std::lock_guard lock(m_mutex);
    m_hello = std::move(hello);
}

void PhoneSessionLink::setAnswersPings(bool answers)
{
    const std::lock_guard lock(m_mutex);
    m_answersPings = answers;
}

void PhoneSessionLink::setAnswerer(Answerer answerer)
{
    const std::lock_guard lock(m_mutex);
    // Takes effect from the next request; one already being answered keeps the copy that handle()
    // made.
    m_answerer = std::move(answerer);
}

bool PhoneSessionLink::send(const QByteArray &bytes)
{
    const std::lock_guard lock(m_mutex);
    bool any = false;
    for (const auto &c : std::as_const(m_open)) {
        if (!c->hangUp) {
            c->outbox += bytes;
            any = true;
        }
    }
    return any;
}

bool PhoneSessionLink::sendNote(const QJsonObject &note)
{
    return sendFrame(6, compact(note));
}

QList<QJsonObject> PhoneSessionLink::deskHellos() const
{
    const std::lock_guard lock(m_mutex);
    return m_deskHellos;
}

QList<QJsonObject> PhoneSessionLink::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

QList<QByteArray> PhoneSessionLink::requestBodies() const
{
    const std::lock_guard lock(m_mutex);
    return m_requestBodies;
}

QList<QByteArray> PhoneSessionLink::pings() const
{
    const std::lock_guard lock(m_mutex);
    return m_pings;
}

QList<QByteArray> PhoneSessionLink::pongs() const
{
    const std::lock_guard lock(m_mutex);
    return m_pongs;
}

int PhoneSessionLink::connections() const
{
    const std::lock_guard lock(m_mutex);
    return m_accepted;
}

int PhoneSessionLink::open() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_open.size());
}

void PhoneSessionLink::hangUp()
{
    const std::lock_guard lock(m_mutex);
    for (const auto &c : std::as_const(m_open))
        c->hangUp = true;
}

void PhoneSessionLink::serve(int fd)
{
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    {
        const std::lock_guard lock(m_mutex);
        m_open.append(connection);
        ++m_accepted;
    }
    QByteArray input;
    QByteArray pending; // taken from the outbox, not yet written
    char buffer[65536];
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            if (connection->hangUp)
                break;
            pending += connection->outbox;
            connection->outbox.clear();
        }
        pollfd p{fd, short(POLLIN | (pending.isEmpty() ? 0 : POLLOUT)), 0};
        if (::poll(&p, 1, 5) < 0)
            break;
        if (p.revents & POLLOUT) {
            const ssize_t n = ::send(fd, pending.constData(), size_t(pending.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN)
                break;
            // A partial write keeps the rest in order: if 100 of 300 bytes go out, the other 200
            // lead the next attempt.
            if (n > 0)
                pending.remove(0, n);
        }
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN))
            break;
        if (n < 0)
            continue;
        input.append(buffer, n);
        // One read may hold several frames or part of one. With 12 bytes buffered and a length of
        // 4, the first frame takes 5 + 4 = 9 and the remaining 3 wait for more input.
        while (input.size() >= 5) {
            const quint32 length = qFromBigEndian<quint32>(input.constData() + 1);
            if (input.size() < 5 + qsizetype(length))
                break;
            const quint8 type = quint8(input.at(0));
            const QByteArray payload = input.mid(5, length);
            input.remove(0, 5 + length);
            handle(*connection, type, payload);
        }
    }
    const std::lock_guard lock(m_mutex);
    m_open.removeOne(connection);
}

void PhoneSessionLink::handle(Connection &connection, quint8 type, const QByteArray &payload)
{
    switch (type) {
    case 1: {
        const std::lock_guard lock(m_mutex);
        // A hello that does not parse is recorded as an empty object, so the list still has one
        // entry per hello frame.
        m_deskHellos.append(Json::parseObject(payload).value_or(QJsonObject()));
        // Greets at most once per connection. The connection is marked greeted even when no hello
        // is set, so one set later reaches only connections that have not yet sent theirs.
        if (m_hello && !connection.greeted)
            connection.outbox += frame(1, compact(*m_hello));
        connection.greeted = true;
        return;
    }
    case 2: {
        const std::lock_guard lock(m_mutex);
        m_pings.append(payload);
        // The pong carries the ping's payload back unchanged.
        if (m_answersPings)
            connection.outbox += frame(3, payload);
        return;
    }
    case 3: {
        const std::lock_guard lock(m_mutex);
        m_pongs.append(payload);
        return;
    }
    case 4: {
        // Too short to hold the meta length: dropped without being recorded or answered.
        if (payload.size() < 4)
            return;
        const quint32 metaLength = qFromBigEndian<quint32>(payload.constData());
        const QJsonObject meta = Json::parseObject(payload.mid(4, metaLength)).value_or(QJsonObject());
        const QByteArray body = payload.mid(4 + metaLength);
        Answerer answerer;
        {
            const std::lock_guard lock(m_mutex);
            m_requests.append(meta);
            m_requestBodies.append(body);
            // Copied so that the answerer or relay() runs without the lock: either may take long,
            // and an answerer that calls this object's locking methods would otherwise deadlock,
            // as m_mutex is not recursive.
            answerer = m_answerer;
        }
        const std::optional<QByteArray> answer = answerer ? answerer(meta, body) : relay(meta, body);
        if (answer)
            send(frame(5, *answer));
        return;
    }
    default:
        return;
    }
}

std::optional<QByteArray> PhoneSessionLink::relay(const QJsonObject &meta, const QByteArray &body) const
{
    const QByteArray request = Json::string(meta, QStringLiteral("method")).value_or(QString()).toUtf8() + ' '
                               + Json::string(meta, QStringLiteral("path")).value_or(QString()).toUtf8()
                               + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: "
                               + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const QByteArray reply = FakePhone::exchange(m_controlPort, request);
    const qsizetype headEnd = reply.indexOf("\r\n\r\n");
    // Without the blank line that ends the headers there is no usable reply; returning none makes
    // handle() stay silent.
    if (headEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = reply.left(headEnd).split('\n');
    // Splitting at line feeds leaves a carriage return, which trimmed() removes. "HTTP/1.1 404 Not
    // Found" yields "404" as its second word; a missing or non-numeric one gives code 0.
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    // The request's id is copied back as it came, which ties the answer to its request.
    QJsonObject answerMeta{{QStringLiteral("id"), meta.value(QStringLiteral("id"))},
                           {QStringLiteral("code"), status.value(1).toInt()}};
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        // Header names are matched in any letter case, and only the first colon separates, so a
        // value may contain more.
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-type")
            answerMeta.insert(QStringLiteral("type"), QString::fromUtf8(line.mid(colon + 1).trimmed()));
    }
    return envelope(answerMeta, reply.mid(headEnd + 4));
}
