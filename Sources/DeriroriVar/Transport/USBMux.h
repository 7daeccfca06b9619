#pragma once
#include "Capture/FrameParser.h"
#include "PhoneLink/LinkBackoff.h"
#include "PhoneLink/MuxMessage.h"
#include "PhoneLink/PhoneLinkTarget.h"
#include "Support/Clock.h"
#include "Transport/ControlLines.h"
#include "Transport/LoopThread.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// What a USB phone link needs from its surroundings; tests swap the daemon, the clock and
// the waits.
struct USBMuxConfig {
    QString socketPath = QStringLiteral("/var/run/usbmuxd");
    // Each step of a daemon exchange (request out, header in, body in) must end within this.
    int handshakeTimeoutMs = 5000;
    // The phone to serve, given the serials of the USB iPhones listed; empty: the first one.
    // Called on whichever thread dials, so it must be safe on any.
    std::function<PhoneLinkTarget(const QStringList &iphoneSerials)> pickTarget;
    // Whether an adb pass serves an Android phone right now; empty: never. Loop thread.
    std::function<bool()> adbDeviceUp;
    // Only its monotonic part is read: pings, pauses and cool-downs.
    Clock clock = Clock::system();
    // The loop's pauses; empty: a real wait that destruction cuts short.
    std::function<void(double seconds)> sleep;
    // Longest wait for either channel to become readable, so the loop runs at least this often.
    int pollWaitMs = 1000;
    // A control write the phone does not take within this drops the channel.
    int writeTimeoutMs = 5000;
    // An unfinished control line longer than this drops the phone; a still is a few MB.
    qsizetype controlLineCap = 32 * 1024 * 1024;
};

// The desk's client of the usbmuxd daemon. Its dial half (list, pick, connect) keeps no state
// and may be used from any thread. Its channel half keeps the phone's video (47210) and
// control (47211) sockets open on a thread of its own once started: it dials whichever is
// missing, reads both, pings the control channel, and closes both together with a back-off
// when the phone goes silent, closes one, or is switched.
class USBMux : public QObject
{
    Q_OBJECT
public:
    using Config = USBMuxConfig;
    using MuxDevice = ::MuxDevice;
    struct Dial {
        enum class Kind { Open, Refused, Unavailable };
        Kind kind = Kind::Unavailable;
        int fd = -1; // Open only: a socket carrying the phone port's stream; the caller closes it
        static Dial open(int fd) { return {Kind::Open, fd}; }
        static Dial refused() { return {Kind::Refused}; }
        static Dial unavailable() { return {Kind::Unavailable}; }
        bool operator==(const Dial &) const = default;
    };
    static constexpr quint16 videoPort = 47210;
    static constexpr quint16 controlPort = 47211;

    explicit USBMux(QObject *parent = nullptr);
    explicit USBMux(Config config, QObject *parent = nullptr);
    ~USBMux() override; // stops the loop and closes both channels
    USBMux(const USBMux &) = delete;
    USBMux &operator=(const USBMux &) = delete;

    // --- dial half: each call opens and closes its own daemon socket
    [[nodiscard]] std::optional<int> unixSocket() const;
    // One request and its reply on fd; nullopt on any failure or time-out.
    [[nodiscard]] std::optional<QVariantMap> roundTrip(int fd, const QVariantMap &request) const;
    // Empty when the daemon cannot be reached or answers badly.
    [[nodiscard]] QList<MuxDevice> listMuxDevices() const;
    [[nodiscard]] QStringList usbSerials() const;
    [[nodiscard]] std::optional<MuxDevice> preferredUSB(const QList<MuxDevice> &devices) const;
    [[nodiscard]] std::optional<QString> usbSerialNumber() const;
    // A stream to port on the phone. Announced refusals are traced and raise onRefused;
    // only the channel loop announces them.
    [[nodiscard]] Dial connect(qint64 device, quint16 port, bool announceRefusal);
    // port on the USB phone with exactly this serial, never on another one; refusals quiet.
    [[nodiscard]] std::optional<int> dialQuiet(quint16 port, const QString &usbSerial) const;

    // --- channel half. Set the callbacks before start(). "Loop" callbacks run on the loop
    // thread and must only hand values on; the others arrive on this object's thread.
    std::function<void(const QByteArray &jpeg)> onVideo;   // loop: one frame payload
    std::function<void(const QByteArray &line)> onControl; // loop: every line, pongs too
    std::function<void()> onControlUp;                     // loop: the control socket opened
    std::function<void()> onRefused;                       // at most once per 2 s
    std::function<void()> onBothRefused;                   // a pass had both ports refused
    std::function<void()> onSilentPing;                    // loop: just before both close
    std::function<void(bool seen)> onUSBDevice;            // only when it changes

    // Starts the loop on its own thread once; later calls do nothing.
    void start();
    // One pass of the loop. start() runs it forever; a test that drives the timeline calls
    // it from one thread instead of starting.
    void runPass();
    // One JSON object and a line feed on the control channel; nothing when it is closed.
    // Any thread; writers never interleave.
    void send(const QJsonObject &object);
    // Closes both channels and clears every back-off so the next pass dials at once.
    void reconnect();
    // Closes both channels when the phone to serve is no longer the one they lead to.
    void dropForSwitch();

    struct Sockets {
        bool videoOpen = false;
        bool controlOpen = false;
        std::optional<bool> reportedUSBSeen; // none until the first pass reports
        bool operator==(const Sockets &) const = default;
    };
    [[nodiscard]] Sockets sockets() const;
    [[nodiscard]] const Config &config() const { return m_config; }

private:
    // The Connect exchange; number is the daemon's answer, -1 when it gave none.
    [[nodiscard]] Dial exchangeConnect(qint64 device, quint16 port, qint64 &number) const;
    void openMissing();
    void maybePing();
    void pump();
    // One read of a channel the wait found ready: its bytes (empty when there were none after
    // all), or nullopt when its sockets were taken meanwhile or it ended (then both close).
    [[nodiscard]] std::optional<QByteArray> readChannel(int fd, qsizetype max, quint64 epoch, const QString &trigger);
    void pairedClose(const QString &trigger);
    void closeControlOnly();
    void takeBothFDs();
    void closeRetired();
    void resetPingClock();
    void reportUSBSeen(bool seen);
    void noteRefused();
    void noteBothRefused();
    [[nodiscard]] double nextRetrySleep(bool bothRefused);
    void armFlapCooldown();
    void noteIfPong(const QByteArray &line);
    void syncBuffers(quint64 epoch);
    void pause(double seconds);
    [[nodiscard]] qint64 nowMs() const { return m_config.clock.monotonicMs(); }

    const Config m_config;

    // Guards the descriptors, the epoch, the time stamps, the counters, the back-offs,
    // the USB report and the active serial. Held only for field updates.
    mutable std::mutex m_lock;
    int m_videoFd = -1;
    int m_controlFd = -1;
    quint64 m_sockEpoch = 0;
    // Taken descriptors, already shut down; only the loop closes them, so a read or write
    // racing a close from another thread never lands on a reused descriptor.
    std::vector<int> m_retired;
    LinkBackoff m_linkBackoff{1.0, 30.0};
    std::optional<qint64> m_flapUntilMs;
    double m_refuseBackoff = 0.5;
    std::optional<qint64> m_lastPingAtMs;
    std::optional<qint64> m_lastPongAtMs;
    int m_missedPongs = 0;
    std::optional<qint64> m_lastVideoByteAtMs;
    std::optional<bool> m_reportedUSBSeen;
    QString m_activeSerial;

    // One writer at a time on the control socket; a descriptor is closed only under it.
    std::mutex m_controlWrite;

    // Loop thread only.
    FrameParser m_parser;
    ControlLines m_controlBuffer;
    quint64 m_bufferEpoch = 0;
    std::optional<qint64> m_lastRefusedAtMs;

    LoopThread m_loop;
};

// What the session's connect check learns of the USB phone link.
struct USBPhoneSight {
    bool muxUp = false;   // the daemon answers
    bool usbSeen = false; // a USB iPhone to serve is there
    QString usbSerial;    // its serial; empty when none
    bool operator==(const USBPhoneSight &) const = default;
};
