#pragma once
#include "Support/Clock.h"
#include "Transport/LoopThread.h"
#include "Transport/PhoneDial.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class USBMux;

// What the session link needs from its surroundings; tests swap the forward, the clock, the
// pauses and the names.
struct SessionLinkConfig {
    quint16 phonePort = 28280;
    // The adb forward of the link port; its flag is read on the link thread.
    AdbForward adb{{}, 38280};
    // Only its monotonic part is read: pings, round trips, silence and statistics.
    Clock clock = Clock::system();
    // Pauses between sessions; empty: a real wait that destruction cuts short.
    std::function<void(double seconds)> sleep;
    int pollWaitMs = 250;
    // A frame the phone does not take within this ends the link.
    int writeTimeoutMs = 2000;
    // The name in the desk's hello; empty: hostnamectl's pretty name, else the host name.
    std::function<QString()> deskName;
    // The desk's mode header value; empty: the configured one.
    std::function<QString()> modeHeaderValue;
};

// The desk end of the session link: one long-lived stream to the phone being served (USB
// iPhone port 28280 through usbmuxd, else the adb forward 127.0.0.1:38280) kept open on a
// thread of its own. It greets the phone, pings it every second for round-trip times,
// relays control-port HTTP requests for other threads, and collects the phone's notes of
// touch events and status for the touch drain.
class SessionLinkClient : public QObject
{
    Q_OBJECT
public:
    using Config = SessionLinkConfig;
    // The notice when the phone's link version is newer than ours.
    static const QString newerPhoneNotice;

    explicit SessionLinkClient(USBMux &usb, Config config = {}, QObject *parent = nullptr);
    ~SessionLinkClient() override; // ends the thread and the session, waking every waiter
    SessionLinkClient(const SessionLinkClient &) = delete;
    SessionLinkClient &operator=(const SessionLinkClient &) = delete;

    // A notice for the user; arrives on this object's thread. Set before start().
    std::function<void(const QString &notice)> onNotice;

    // Starts the link thread once; later calls do nothing.
    void start();
    // One session and the pause after it. start() runs it forever; a test that drives the
    // timeline calls it from one thread instead of starting.
    void runOnce();

    // Relays one raw HTTP/1.1 request and blocks until the phone answers, timeoutSeconds pass
    // (a 504 "link timeout" reply) or the session ends (a 502 "link dropped" reply). None
    // when the link is not up or the request could not be sent: the caller dials directly.
    // Any thread but the link thread.
    [[nodiscard]] std::optional<QByteArray> exchange(const QByteArray &request, double timeoutSeconds);
    // The event notes collected since the last call, oldest first; with none, the phone's
    // latest status snapshot alone, or nothing before the first note.
    [[nodiscard]] QList<QByteArray> takeBodies();
    // From the phone's hello until the session ends.
    [[nodiscard]] bool isUp() const;
    // The phone's last hello; kept after the session ends.
    [[nodiscard]] QJsonObject peer() const;
    // "link stats: <app> <version> rtt p50 <ms> p95 <ms> ms (<n> pings) drops <n> requests
    // <n> pending <n> queued <bytes> B, <n> events".
    [[nodiscard]] QString statsLine() const;

    // hostnamectl's pretty name, else the machine's host name, trimmed.
    [[nodiscard]] static QString localName();

private:
    struct Reply {
        int code = 500;
        QString type;
        QByteArray body;
    };
    struct Pending {
        bool done = false;
        std::optional<Reply> reply;
        qint64 size = 0;
    };

    [[nodiscard]] bool session();
    // Writes one whole frame on the session's socket; a frame cut short ends the session.
    [[nodiscard]] bool sendFrame(const QByteArray &frame);
    void endSession(int fd, bool helloSeen, qint64 upAtMs, const QString &reason);
    void hello(const QByteArray &payload);
    void answer(const QByteArray &payload);
    void note(const QByteArray &payload);
    void noteVersion(const QJsonObject &peer);
    [[nodiscard]] QByteArray deskHello();
    [[nodiscard]] qint64 nowMs() const { return m_config.clock.monotonicMs(); }

    USBMux &m_usb;
    const Config m_config;

    // Guards every field below up to m_answered; held only for field updates, never
    // across a socket call. Waiters in exchange() sleep on m_replied with it.
    mutable std::mutex m_lock;
    std::condition_variable m_replied;
    QList<QByteArray> m_bodies;
    bool m_up = false;
    QJsonObject m_peer;
    std::optional<QByteArray> m_lastStatus;
    std::pair<qint64, qint64> m_lastSeq{0, 0};
    int m_fd = -1;
    qint64 m_nextId = 0;
    std::map<qint64, std::shared_ptr<Pending>> m_pending;
    QList<double> m_rtts;
    int m_drops = 0;
    int m_answered = 0;

    // Serialises whole frames; the socket is closed only under it, so a writer never
    // lands on a reused descriptor. Taken before m_lock when both are needed.
    std::mutex m_sendLock;

    // Link thread only.
    int m_failedSessions = 0;
    std::optional<QString> m_deskName;

    LoopThread m_loop;
};
