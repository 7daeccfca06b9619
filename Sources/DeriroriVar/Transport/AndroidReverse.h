#pragma once
#include "Transport/AndroidAdb.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class PhonePick;

// What the adb forwarding needs from its surroundings; tests swap adb and the pause.
struct AndroidReverseConfig {
    AndroidAdb adb = AndroidAdb::system();
    // The serials of the USB iPhones (a fresh usbmuxd listing); empty: none.
    std::function<QStringList()> iphoneSerials;
    std::chrono::milliseconds passEvery{3000};
};

// Keeps an Android phone's adb port mappings in place: the phone's own 47210 (video) and
// 47211 (control) reversed to the desk's listeners, and the desk's 38280, 38284 and 38288
// forwarded to the phone app's 28280 (session link), 28284 (control HTTP) and 28288 (phone
// board). Every pass runs on one thread of its own, so passes never overlap: it lists the
// adb phones, decides which one is served, repairs what is missing, removes the reverse
// mappings when an iPhone (or nothing) is to be served, and publishes what it found.
class AndroidReverse
{
public:
    using Config = AndroidReverseConfig;
    static constexpr quint16 videoPort = 47210;
    static constexpr quint16 controlPort = 47211;
    static constexpr quint16 linkPort = 38280;  // -> 28280 on the phone
    static constexpr quint16 drainPort = 38284; // -> 28284
    static constexpr quint16 boardPort = 38288; // -> 28288

    struct State {
        bool hasScanned = false;
        QStringList connectedSerials; // adb phones in state "device" at the last pass
        QString presenceSerial;       // the phone whose 28284 is forwarded to 38284
        bool presenceForwardUp = false;
        bool adbDeviceUp = false;     // an Android phone is served and its mappings stand
        QString servingSerial;
        QString servingName;          // its "ro.product.model", trimmed
        bool operator==(const State &) const = default;
        // A phone served over wireless debugging reaches the loopback forwards too, but it
        // is no cable peer: nothing meant for the cable only goes to it.
        [[nodiscard]] bool servesCablePhone() const;
    };

    AndroidReverse(PhonePick &pick, Config config = {});
    ~AndroidReverse(); // waits for a running pass, then stops the thread
    AndroidReverse(const AndroidReverse &) = delete;
    AndroidReverse &operator=(const AndroidReverse &) = delete;

    // A pass now and then every passEvery; later calls do nothing.
    void start();
    // One pass queued at once.
    void kick();
    // Until the first pass has finished, runs one and returns after it.
    void ensureInitialScan();
    // The same without waiting: then runs on the queue's thread once the first pass has
    // finished (at once on the caller's thread when it had); never when the queue stops first.
    void afterInitialScan(std::function<void()> then);
    // Queues one pass and returns after it.
    void passNow();

    // Any thread; a copy taken under the state lock.
    [[nodiscard]] State state() const;
    // A connection from peer is the served Android phone on the cable.
    [[nodiscard]] bool cablePeer(const QHostAddress &peer) const;

    // A TCP socket to 127.0.0.1:port with 0.8 s send, receive and connect limits; the caller
    // closes it. Nothing when nobody answers there.
    [[nodiscard]] static std::optional<int> dial(quint16 port, int timeoutMs = 800);
    // "localhost", 127.x.y.z, ::1 and ::ffff:127.x.y.z.
    [[nodiscard]] static bool isLoopback(const QHostAddress &address);
    [[nodiscard]] static bool isLoopback(const QString &host);

private:
    void tick();
    void runOnQueue(std::function<void()> job, bool wait);
    void loop();
    [[nodiscard]] std::optional<QString> run(const QString &adb, const QStringList &arguments) const;

    PhonePick &m_pick;
    const Config m_config;

    // Queue thread only.
    QString m_reversedSerial;
    QString m_forwardedDrainSerial;

    mutable std::mutex m_stateLock; // never held together with the pick's lock
    State m_state;

    std::mutex m_queueLock;
    std::condition_variable m_queueWake;
    std::deque<std::function<void()>> m_jobs;
    std::optional<std::chrono::steady_clock::time_point> m_nextPass; // set once started
    bool m_stopping = false;
    std::thread m_thread;
};
