/*
 * Keeps one stream to the phone open on the link thread and shares it with other threads.
 * runOnce() runs one session and a pause; session() dials, sends the desk's hello, then loops over
 * pings, poll and incoming frames until something breaks, and endSession() releases whoever still
 * waits. exchange() runs on callers' threads: it parks an entry in m_pending, writes its frame
 * through sendFrame() and sleeps until answer(), on the link thread, fills the entry. note()
 * collects event bodies and a status snapshot that takeBodies() hands out.
 */
#include "Transport/SessionLinkClient.h"

#include "Services/SharedDefaults.h"
#include "Support/ChildProcess.h"
#include "Support/Json.h"
#include "Support/LiveProof.h"
#include "Support/MainThread.h"
#include "Transport/SessionLinkWire.h"
#include "Transport/SocketIO.h"
#include "Transport/USBMux.h"

#include <QJsonArray>
#include <QSysInfo>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <utility>

const QString SessionLinkClient::newerPhoneNotice = QStringLiteral("手机上的voze比电脑上的新，请更新电脑上的voze");

namespace {

constexpr qint64 pingEveryMs = 1000;
constexpr qint64 statsEveryMs = 30'000;
// Four ping intervals, so a single lost or late pong does not end the link.
constexpr qint64 silenceLimitMs = 4000;
constexpr qsizetype readMax = 65'536;
constexpr double rttLimitMs = 4000;
// About two minutes of round trips at one ping a second.
constexpr qsizetype rttSamples = 120;
constexpr qsizetype bodiesKept = 64;
// A caller's time-out beyond this is taken as this, so no waiter is parked for good.
constexpr double longestWaitSeconds = 600;

// Locally made replies: the same 35-byte body shape for both.
const QByteArray timeoutBody(R"({"ok":false,"error":"link timeout"})");
const QByteArray droppedBody(R"({"ok":false,"error":"link dropped"})");

// A hello member as text: texts as they are, numbers and flags written out, else fallback.
QString memberText(const QJsonObject &object, const QString &key, const QString &fallback)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    if (value.isDouble() || value.isBool())
        return value.toVariant().toString();
    return fallback;
}

// Expects ascending values. With 120 samples, p 0.95 gives index 114, the 115th smallest; the min
// keeps a p of 1 inside the list.
QString percentile(QList<double> sorted, double p)
{
    if (sorted.isEmpty())
        return QStringLiteral("-");
    const qsizetype index = std::min(sorted.size() - 1, qsizetype(p * double(sorted.size())));
    return QString::asprintf("%.1f", sorted.at(index));
}

} // namespace

SessionLinkClient::SessionLinkClient(USBMux &usb, Config config, QObject *parent)
    : QObject(parent)
    , m_usb(usb)
    , m_config(std::move(config))
{
}

SessionLinkClient::~SessionLinkClient()
{
    // Stopped here, while the fields that the link thread uses still exist.
    m_loop.stop();
}

void SessionLinkClient::start()
{
    m_loop.start("voze-link", [this] { runOnce(); });
}

void SessionLinkClient::runOnce()
{
    const bool helloSeen = session();
    if (helloSeen)
        m_failedSessions = 0;
    // The first two pauses are 1 s, then 2 s, then 3 s for as long as no phone greets us.
    const double wait = m_failedSessions <= 1 ? 1.0 : m_failedSessions == 2 ? 2.0 : 3.0;
    // Counted after the pause is chosen: counts of 0, 1, 2 and 3 give 1, 1, 2 and 3 s. A greeted
    // session starts again from 0.
    if (!helloSeen)
        ++m_failedSessions;
    m_loop.pause(wait, m_config.sleep);
}

// Returns whether the phone greeted us, not whether it could be reached: a connection that ends
// without a hello counts as failed for the pauses.
bool SessionLinkClient::session()
{
    const int fd = PhoneDial::open(m_usb, m_config.phonePort, m_config.adb);
    if (fd < 0)
        return false;
    // Small frames go out at once instead of being held back to be merged, which would also
    // inflate the measured round trips.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    {
        // From here sendFrame() can write, but exchange() still refuses callers until the hello
        // sets m_up.
        const std::lock_guard guard(m_lock);
        m_fd = fd;
    }
    if (!sendFrame(SessionLinkWire::frame(SessionLinkWire::Hello, deskHello()))) {
        {
            const std::lock_guard guard(m_lock);
            // Withdrawn before the close, so that a writer arriving later finds no socket instead
            // of a closed descriptor.
            m_fd = -1;
        }
        const std::lock_guard sender(m_sendLock);
        int closing = fd;
        SocketIO::closeFd(closing);
        return false;
    }

    // Stands when the stream ends, a read fails or the loop is told to stop; the other exits
    // replace it.
    QString reason = QStringLiteral("eof");
    qint64 lastReceived = nowMs();
    qint64 upAt = lastReceived;
    qint64 nextPing = lastReceived + pingEveryMs;
    qint64 nextStats = lastReceived + statsEveryMs;
    bool helloSeen = false;
    SessionLinkWire::Reader reader;
    while (!m_loop.stopping()) {
        qint64 now = nowMs();
        if (now >= nextPing) {
            const double uptime = double(now) / 1000.0;
            if (!sendFrame(SessionLinkWire::frame(SessionLinkWire::Ping, SessionLinkWire::pingPayload(uptime)))) {
                reason = QStringLiteral("send failed");
                break;
            }
            // Counted from now and not from the missed time, so a thread that was held up sends
            // one ping and not a burst.
            nextPing = now + pingEveryMs;
        }
        if (helloSeen && now >= nextStats) {
            nextStats = now + statsEveryMs;
            LiveProof::status(statsLine());
        }

        // The second descriptor lets a stop cut the wait short; without one, only the socket is
        // polled. The wait is bounded so that pings and the silence check get their turn on a
        // quiet link.
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_loop.wakeFd(), POLLIN, 0}};
        const int ready = ::poll(fds, m_loop.wakeFd() >= 0 ? 2 : 1, m_config.pollWaitMs);
        // A wait interrupted by a signal is no failure; the round goes on without reading.
        if (ready < 0 && errno != EINTR) {
            reason = QStringLiteral("poll");
            break;
        }
        if (m_loop.stopping())
            break;
        // Tests for more than POLLIN: a hang-up or error also shows in revents, and the read then
        // reports it.
        if (ready > 0 && fds[0].revents) {
            const SocketIO::Chunk chunk = SocketIO::readSome(fd, readMax);
            if (chunk.ended || chunk.failed)
                break; // "eof"
            if (!chunk.bytes.isEmpty()) {
                // Bytes of whatever kind prove the phone alive, even part of a frame.
                lastReceived = nowMs();
                const auto frames = reader.feed(chunk.bytes);
                if (!frames) {
                    reason = QStringLiteral("bad frame");
                    break;
                }
                for (const SessionLinkWire::Frame &frame : *frames) {
                    switch (frame.type) {
                    case SessionLinkWire::Hello:
                        if (helloSeen)
                            break; // one greeting per session
                        helloSeen = true;
                        upAt = nowMs();
                        hello(frame.payload);
                        break;
                    // The 8 bytes go back unchanged; a ping of another size gets no pong.
                    case SessionLinkWire::Ping:
                        // A pong cut short has already ended the link in sendFrame.
                        if (frame.payload.size() == 8)
                            (void)sendFrame(SessionLinkWire::frame(SessionLinkWire::Pong, frame.payload));
                        break;
                    case SessionLinkWire::Pong:
                        if (const auto sent = SessionLinkWire::pingSeconds(frame.payload)) {
                            // The pong carries back our own clock reading, so the two clocks need
                            // not agree: sent at 12.300 s and back at 12.345 s makes 45 ms.
                            const double rtt = (double(nowMs()) / 1000.0 - *sent) * 1000.0;
                            // A negative or far too long result is dropped, as it would distort
                            // the percentiles.
                            if (rtt >= 0 && rtt < rttLimitMs) {
                                const std::lock_guard guard(m_lock);
                                m_rtts.append(rtt);
                                if (m_rtts.size() > rttSamples)
                                    m_rtts.removeFirst();
                            }
                        }
                        break;
                    case SessionLinkWire::Answer:
                        answer(frame.payload);
                        break;
                    case SessionLinkWire::Note:
                        note(frame.payload);
                        break;
                    default:
                        break; // requests go the other way; unknown types are for later versions
                    }
                }
            }
        }
        // Read again because the poll may have used up time since the top of the loop.
        now = nowMs();
        if (now - lastReceived > silenceLimitMs) {
            reason = QStringLiteral("silent 4 s");
            break;
        }
    }
    endSession(fd, helloSeen, upAt, reason);
    return helloSeen;
}

bool SessionLinkClient::sendFrame(const QByteArray &frame)
{
    // Held for the whole write, since the link thread and callers of exchange() share the socket
    // and their frames must not mix.
    const std::lock_guard sender(m_sendLock);
    int fd = -1;
    {
        const std::lock_guard guard(m_lock);
        fd = m_fd;
    }
    if (fd < 0)
        return false;
    if (SessionLinkWire::write(fd, frame, m_config.writeTimeoutMs))
        return true;
    // Part of the frame may be on the wire: nothing more can follow it. The link thread's
    // read sees the end and closes the session.
    ::shutdown(fd, SHUT_RDWR);
    return false;
}

void SessionLinkClient::endSession(int fd, bool helloSeen, qint64 upAtMs, const QString &reason)
{
    {
        const std::lock_guard guard(m_lock);
        m_up = false;
        // The snapshot goes with the session, so takeBodies() does not report a phone that is
        // gone. Events not yet taken stay in m_bodies.
        m_lastStatus.reset();
        m_fd = -1;
        for (auto &[id, pending] : m_pending)
            pending->done = true; // without a reply: "link dropped"
        // Waiters hold their own shared pointer to the entry, so they can still read it once the
        // map is empty.
        m_pending.clear();
        if (helloSeen)
            ++m_drops;
    }
    m_replied.notify_all();
    if (helloSeen)
        LiveProof::status(QStringLiteral("link down after ") + QString::asprintf("%.1f", double(nowMs() - upAtMs) / 1000.0)
                          + QStringLiteral(" s (") + reason + u')');
    // A writer still inside the socket fails at once; the close waits for it to leave.
    ::shutdown(fd, SHUT_RDWR);
    const std::lock_guard sender(m_sendLock);
    SocketIO::closeFd(fd);
}

void SessionLinkClient::hello(const QByteArray &payload)
{
    // An unreadable hello counts as an empty one: the link still comes up, and the app shows as
    // "?".
    const QJsonObject peer = Json::parseObject(payload).value_or(QJsonObject());
    {
        const std::lock_guard guard(m_lock);
        m_up = true;
        m_peer = peer;
    }
    LiveProof::status(QStringLiteral("link up ") + memberText(peer, QStringLiteral("app"), QStringLiteral("?")) + u' '
                      + memberText(peer, QStringLiteral("app_version"), QString()));
    noteVersion(peer);
}

void SessionLinkClient::noteVersion(const QJsonObject &peer)
{
    const auto version = Json::integer(peer, QStringLiteral("v"));
    // Ours is version 1. A hello without a usable number passes silently, and even a newer phone
    // keeps its link; the user just gets a notice.
    if (!version || *version < 2)
        return;
    LiveProof::status(QStringLiteral("link version mismatch: ") + newerPhoneNotice);
    postTo(this, [this] {
        if (onNotice)
            onNotice(newerPhoneNotice);
    });
}

void SessionLinkClient::answer(const QByteArray &payload)
{
    const auto envelope = SessionLinkWire::openEnvelope(payload);
    // An answer that cannot be opened or has no id matches no waiter; the request it was meant for
    // runs into its time limit.
    if (!envelope)
        return;
    const auto id = Json::integer(envelope->meta, QStringLiteral("id"));
    if (!id)
        return;
    Reply reply;
    reply.code = int(Json::integer(envelope->meta, QStringLiteral("code")).value_or(500));
    reply.type = Json::string(envelope->meta, QStringLiteral("type")).value_or(QString());
    reply.body = envelope->body;
    {
        const std::lock_guard guard(m_lock);
        const auto it = m_pending.find(*id);
        if (it == m_pending.end())
            return; // timed out already, or never ours
        it->second->reply = std::move(reply);
        // The entry stays in the map; exchange() removes it when it wakes.
        it->second->done = true;
    }
    m_replied.notify_all();
}

void SessionLinkClient::note(const QByteArray &payload)
{
    auto object = Json::parseObject(payload);
    if (!object)
        return;
    const qint64 epoch = Json::integer(*object, QStringLiteral("epoch")).value_or(0);
    const qint64 seq = Json::integer(*object, QStringLiteral("seq")).value_or(0);
    const std::optional<QJsonArray> events = Json::array(*object, QStringLiteral("events"));
    // The snapshot is the note without its events, so handing it out repeatedly does not replay
    // touches.
    object->insert(QStringLiteral("events"), QJsonArray());
    const QByteArray status = Json::write(*object);

    const std::lock_guard guard(m_lock);
    // After epoch 7, seq 12, a note with epoch 7 and seq 12 or 9 is dropped, while epoch 8, seq 1
    // is taken as a fresh count. A seq of 0, also read when the member is missing, skips the test.
    if (seq != 0 && epoch == m_lastSeq.first && m_lastSeq.second >= seq)
        return; // a repeat
    m_lastSeq = {epoch, seq};
    m_lastStatus = status;
    if (events && !events->isEmpty()) {
        m_bodies.append(payload);
        // When nobody drains the notes, the oldest go first.
        if (m_bodies.size() > bodiesKept)
            m_bodies.remove(0, m_bodies.size() - bodiesKept);
    }
}

std::optional<QByteArray> SessionLinkClient::exchange(const QByteArray &request, double timeoutSeconds)
{
    if (!isUp())
        return std::nullopt;
    const auto parsed = SessionLinkWire::parseRequest(request);
    if (!parsed)
        return std::nullopt;

    auto pending = std::make_shared<Pending>();
    qint64 id = 0;
    {
        // Entered before the frame is sent: the answer may reach the link thread before this
        // thread runs again, and an unknown id is thrown away.
        const std::lock_guard guard(m_lock);
        id = ++m_nextId;
        // An estimate used for the queued figure in statsLine(): a 100-byte body with the path
        // /tap counts as 168.
        pending->size = parsed->body.size() + parsed->path.toUtf8().size() + 64;
        m_pending.emplace(id, pending);
    }
    const QJsonObject meta{{QStringLiteral("id"), id},
                           {QStringLiteral("method"), parsed->method},
                           {QStringLiteral("path"), parsed->path},
                           {QStringLiteral("mode_desk"), true}};
    const bool sent = sendFrame(SessionLinkWire::frame(SessionLinkWire::Request,
                                                       SessionLinkWire::envelope(meta, parsed->body)));

    // Infinity and NaN become 0, as do negative times; 1000 becomes 600.
    const double wait = std::clamp(std::isfinite(timeoutSeconds) ? timeoutSeconds : 0.0, 0.0, longestWaitSeconds);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::duration<double>(wait));
    std::unique_lock guard(m_lock);
    // Every answer wakes all waiters, so each checks its own entry. An answer that came before the
    // wait began is seen at once.
    if (sent)
        m_replied.wait_until(guard, deadline, [&] { return pending->done; });
    // From here a late answer finds no entry. Erasing does no harm when endSession() has emptied
    // the map already.
    m_pending.erase(id);
    if (!sent)
        return std::nullopt;
    if (!pending->done)
        return SessionLinkWire::httpResponse(504, QStringLiteral("application/json"), timeoutBody);
    // Done without a reply is the mark endSession() leaves.
    if (!pending->reply)
        return SessionLinkWire::httpResponse(502, QStringLiteral("application/json"), droppedBody);
    // Counts answers from the phone, not the 504 and 502 replies made here.
    ++m_answered;
    const Reply reply = *pending->reply;
    // Released before the response is built, so that a large body does not hold up the link
    // thread.
    guard.unlock();
    return SessionLinkWire::httpResponse(reply.code, reply.type, reply.body);
}

QList<QByteArray> SessionLinkClient::takeBodies()
{
    const std::lock_guard guard(m_lock);
    // Takes the list and leaves an empty one under the same lock, so no note is lost or given
    // twice.
    if (!m_bodies.isEmpty())
        return std::exchange(m_bodies, {});
    // The snapshot is not used up: later calls get it again until a new note replaces it or the
    // session ends.
    if (m_lastStatus)
        return {*m_lastStatus};
    return {};
}

bool SessionLinkClient::isUp() const
{
    const std::lock_guard guard(m_lock);
    return m_up;
}

QJsonObject SessionLinkClient::peer() const
{
    const std::lock_guard guard(m_lock);
    return m_peer;
}

QString SessionLinkClient::statsLine() const
{
    const std::lock_guard guard(m_lock);
    // Sorts a copy, because m_rtts must keep its order of arrival for the oldest sample to be
    // dropped first.
    QList<double> sorted = m_rtts;
    std::sort(sorted.begin(), sorted.end());
    qint64 queued = 0;
    for (const auto &[id, pending] : m_pending)
        queued += pending->size;
    return QStringLiteral("link stats: ") + memberText(m_peer, QStringLiteral("app"), QStringLiteral("?")) + u' '
           + memberText(m_peer, QStringLiteral("app_version"), QString()) + QStringLiteral(" rtt p50 ")
           + percentile(sorted, 0.5) + QStringLiteral(" p95 ") + percentile(sorted, 0.95) + QStringLiteral(" ms (")
           + QString::number(sorted.size()) + QStringLiteral(" pings) drops ") + QString::number(m_drops)
           + QStringLiteral(" requests ") + QString::number(m_answered) + QStringLiteral(" pending ")
           + QString::number(m_pending.size()) + QStringLiteral(" queued ") + QString::number(queued)
           + QStringLiteral(" B, ") + QString::number(m_bodies.size()) + QStringLiteral(" events");
}

QByteArray SessionLinkClient::deskHello()
{
    // Looked up once and kept, as the lookup may start a process and wait for it. The mode below
    // is read anew for each session, so a change reaches the phone with the next hello.
    if (!m_deskName)
        m_deskName = (m_config.deskName ? m_config.deskName() : localName()).trimmed();
    const QString mode = m_config.modeHeaderValue ? m_config.modeHeaderValue() : SharedDefaults::modeHeaderValue();
    return Json::write(QJsonObject{{QStringLiteral("v"), 1},
                                   {QStringLiteral("desk"), QStringLiteral("mac")},
                                   {QStringLiteral("name"), *m_deskName},
                                   {QStringLiteral("mode_menu"), mode == u"1" ? 1 : 0},
                                   {QStringLiteral("events"), true}});
}

QString SessionLinkClient::localName()
{
    // hostnamectl asks a D-Bus service that may be missing; its wait is cut short.
    const auto pretty = ChildProcess::capture(QStringLiteral("hostnamectl"), {QStringLiteral("--pretty")}, 1000);
    const QString name = pretty ? pretty->trimmed() : QString();
    // A failed lookup and a blank pretty name both fall back to the host name.
    return name.isEmpty() ? QSysInfo::machineHostName().trimmed() : name;
}
