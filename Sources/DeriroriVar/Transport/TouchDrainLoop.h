#pragma once
#include "Support/Clock.h"
#include "Transport/LoopThread.h"
#include "Transport/PhoneDial.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class SessionLinkClient;
class USBMux;
struct PadCommand;

// What the touch drain needs from its surroundings; tests swap the forward, the clock and
// the pauses.
struct TouchDrainConfig {
    // The adb forward of the control port; its flag is read on the loop's thread.
    AdbForward adb{{}, 38284};
    // Only its monotonic part is read: when the phone counts as lost.
    Clock clock = Clock::system();
    // Pauses between polls; empty: a real wait that destruction cuts short.
    std::function<void(double seconds)> sleep;
    // A direct exchange's answer must be complete within this, read in waits of waitStepMs.
    int replyTimeoutMs = 800;
    int waitStepMs = 200;
    // More than this from a direct exchange and the poll fails; a drain batch is small.
    qsizetype replyCap = 1024 * 1024;
};

// Fetches the phone's touch-pad events and its mode without pause on a thread of its own:
// from the session link's notes while the link is up, else by "GET /touch/drain" on the
// phone's control port through usbmuxd, else through the adb forward while an Android phone
// is served. Reports a changed mode, each poll's events, and once that the phone is lost.
class TouchDrainLoop
{
public:
    using Config = TouchDrainConfig;
    static constexpr double pauseAfterPoll = 0.15;
    static constexpr double pauseAfterMiss = 0.4;
    static constexpr qint64 lostAfterMs = 4000;

    explicit TouchDrainLoop(USBMux &usb, Config config = {});
    ~TouchDrainLoop(); // ends the thread
    TouchDrainLoop(const TouchDrainLoop &) = delete;
    TouchDrainLoop &operator=(const TouchDrainLoop &) = delete;

    // Set before start(); all three run on the loop's thread.
    SessionLinkClient *link = nullptr;
    std::function<void(const QList<PadCommand> &events)> onEvents;
    std::function<void(const QString &mode)> onMode; // a changed, non-empty mode
    std::function<void()> onPeerLost;

    // Starts the loop on its own thread once; later calls do nothing.
    void start();
    // One poll and the pause after it. start() runs it forever; a test that drives the
    // timeline calls it from one thread instead of starting.
    void runOnce();

private:
    struct Polled {
        QString mode;
        QList<PadCommand> events;
    };
    [[nodiscard]] std::optional<Polled> poll();
    [[nodiscard]] std::optional<Polled> pollLink();
    [[nodiscard]] std::optional<Polled> pollDirect();
    struct Response {
        QByteArray bytes;
        bool ended = false;
    };
    [[nodiscard]] std::optional<Response> readResponse(int fd);
    void polled(const Polled &result);
    void missed();

    USBMux &m_usb;
    const Config m_config;

    // Loop thread only.
    int m_emptyStreak = 0;
    int m_missStreak = 0;
    QString m_lastMode;
    bool m_sawUp = false;
    std::optional<qint64> m_downSinceMs;
    bool m_lostSent = false;

    LoopThread m_loop;
};
