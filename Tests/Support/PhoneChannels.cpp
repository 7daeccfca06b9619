/*
 * Runs two loopback listeners, one for video and one for control, whose connections share the
 * serve() loop. Calls from the test only append bytes to per-connection outboxes under m_mutex;
 * each connection's loop moves its outbox into a private buffer, writes what the socket accepts
 * and reads what the peer sent. Control input is cut into lines, recorded and possibly answered
 * through the same outbox. The mutex is never held across poll, send or recv.
 */
#include "Support/PhoneChannels.h"

#include "Capture/FrameCodec.h"
#include "Support/Json.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

struct PhoneChannels::Connection {
    int fd = -1;
    bool video = false;
    QByteArray outbox; // guarded by PhoneChannels::m_mutex
    bool hangUp = false;
};

PhoneChannels::PhoneChannels()
{
    m_video = std::make_unique<SocketListener>([this](int fd) { serve(fd, true); });
    m_control = std::make_unique<SocketListener>([this](int fd) { serve(fd, false); });
}

PhoneChannels::~PhoneChannels()
{
    m_video->stop();
    m_control->stop();
}

bool PhoneChannels::queue(bool video, const QByteArray &bytes)
{
    const std::lock_guard lock(m_mutex);
    bool any = false;
    // A connection told to hang up stays in m_open until its own loop ends, so it is passed over
    // here and does not count towards the result.
    for (const auto &c : std::as_const(m_open)) {
        if (c->video == video && !c->hangUp) {
            c->outbox += bytes;
            any = true;
        }
    }
    return any;
}

bool PhoneChannels::sendVideo(const QByteArray &bytes) { return queue(true, bytes); }
bool PhoneChannels::sendFrame(const QByteArray &jpeg) { return queue(true, FrameCodec::encode(jpeg)); }
bool PhoneChannels::sendControl(const QByteArray &bytes) { return queue(false, bytes); }

void PhoneChannels::setAnswersPings(bool answers)
{
    const std::lock_guard lock(m_mutex);
    m_answersPings = answers;
}

QList<QByteArray> PhoneChannels::controlLines() const
{
    const std::lock_guard lock(m_mutex);
    return m_lines;
}

void PhoneChannels::setAnswer(const QString &op, const QByteArray &reply)
{
    const std::lock_guard lock(m_mutex);
    m_answers.insert(op, reply);
}

int PhoneChannels::pings() const
{
    const std::lock_guard lock(m_mutex);
    // Compares whole lines byte for byte: a ping with an extra space or field is still answered in
    // serve() but not counted here.
    return int(std::count(m_lines.cbegin(), m_lines.cend(), QByteArray(R"({"op":"ping"})")));
}

int PhoneChannels::videoConnections() const
{
    const std::lock_guard lock(m_mutex);
    return m_videoAccepted;
}

int PhoneChannels::controlConnections() const
{
    const std::lock_guard lock(m_mutex);
    return m_controlAccepted;
}

int PhoneChannels::openVideo() const
{
    const std::lock_guard lock(m_mutex);
    return int(std::count_if(m_open.cbegin(), m_open.cend(), [](const auto &c) { return c->video; }));
}

int PhoneChannels::openControl() const
{
    const std::lock_guard lock(m_mutex);
    return int(std::count_if(m_open.cbegin(), m_open.cend(), [](const auto &c) { return !c->video; }));
}

void PhoneChannels::hangUp()
{
    const std::lock_guard lock(m_mutex);
    // Only a flag: each loop sees it at its next turn and leaves, dropping whatever was still
    // queued.
    for (const auto &c : std::as_const(m_open))
        c->hangUp = true;
}

void PhoneChannels::serve(int fd, bool video)
{
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    connection->video = video;
    {
        const std::lock_guard lock(m_mutex);
        m_open.append(connection);
        ++(video ? m_videoAccepted : m_controlAccepted);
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
        // POLLOUT is asked for only with bytes to write, since an idle socket is nearly always
        // writable and the loop would spin. Nothing wakes poll when another thread queues bytes,
        // so the 5 ms limit bounds that delay.
        pollfd p{fd, short(POLLIN | (pending.isEmpty() ? 0 : POLLOUT)), 0};
        if (::poll(&p, 1, 5) < 0)
            break;
        if (p.revents & POLLOUT) {
            const ssize_t n = ::send(fd, pending.constData(), size_t(pending.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN)
                break;
            if (n > 0)
                pending.remove(0, n);
        }
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN))
            break;
        // Video input is discarded, but it has to be read for the peer's close to be noticed.
        if (n < 0 || video)
            continue;
        input.append(buffer, n);
        // A read may end inside a line: after "a\nb" the line "a" is handled and "b" waits for its
        // line feed.
        for (qsizetype feed = input.indexOf('\n'); feed >= 0; feed = input.indexOf('\n')) {
            const QByteArray line = input.left(feed);
            input.remove(0, feed + 1);
            const auto object = Json::parseObject(line);
            // Held to the end of this turn, so a test that sees the line in controlLines() knows
            // its answers are already queued.
            const std::lock_guard lock(m_mutex);
            m_lines.append(line);
            if (m_answersPings && object && object->value(QStringLiteral("op")) == QStringLiteral("ping"))
                connection->outbox += R"({"op":"pong"})" "\n";
            if (object) {
                const auto answer = m_answers.constFind(object->value(QStringLiteral("op")).toString());
                if (answer != m_answers.cend())
                    connection->outbox += *answer + '\n';
            }
        }
    }
    const std::lock_guard lock(m_mutex);
    m_open.removeOne(connection);
}
