#pragma once
#include "PhoneLink/ModeMenu.h"
#include "Support/Clock.h"
#include "Transport/LoopThread.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <limits>
#include <mutex>
#include <optional>

class SessionLinkClient;
class USBMux;

// What the mode menu loop needs from its surroundings; tests swap the clock, the pauses and
// the desk facts.
struct ModeMenuLoopConfig {
    // Only its monotonic part is read: toast, forced-pick, no-phone and gap windows.
    Clock clock = Clock::system();
    // Pauses between passes; empty: a real wait that destruction cuts short.
    std::function<void(double seconds)> sleep;
    // The desk facts of the moment, read on the loop's thread; empty: the default context.
    std::function<ModeMenuContext()> context;
    double linkTimeoutSeconds = 2.0;
    int replyTimeoutMs = 800;
    quint16 controlPort = 0; // 0: the configured control port
};

// The desk's side of the phone's mode menu, on a thread of its own: learns once whether the
// phone understands the menu, polls its offer about five times a second, posts the desk's
// pick or a forced pick, applies each committed result once, and publishes a face: hidden,
// no phone found, or a result toast. The phone is reached over the session link while it is
// up (the link's own time-out and drop replies count as misses), else through usbmuxd.
class ModeMenuLoop : public QObject
{
    Q_OBJECT
public:
    using Config = ModeMenuLoopConfig;
    static constexpr qint64 toastMs = 2500;
    static constexpr qint64 noPeerWindowMs = 30'000;

    explicit ModeMenuLoop(USBMux &usb, Config config = {}, QObject *parent = nullptr);
    ~ModeMenuLoop() override; // ends the thread

    // Set before start(); the callbacks arrive on this object's thread, in the loop's order.
    SessionLinkClient *link = nullptr;
    std::function<void(const ModeMenuFace &face)> onFace;
    std::function<void(const QString &mode, const QString &winner)> onCommit;
    std::function<void()> onTick;

    void start();
    // One pass and the pause after it; a test drives the timeline by calling it.
    void runOnce();

    // Any thread.
    void pick(const QString &mode); // "camera", "master", "extended" or "cancel"
    void retry();
    void forcePick(const QString &mode, double seconds);
    // The "board_target" of the latest result, stored before anything about it is published.
    [[nodiscard]] QString boardTarget() const;
    [[nodiscard]] bool menuKnown() const;

private:
    [[nodiscard]] std::optional<QJsonObject> exchange(const QByteArray &request);
    [[nodiscard]] ModeMenuContext context() const;
    void pollHealth();
    void pollOffer();
    void postOffer(const QString &cause);
    void postSelect(const QString &mode, bool user);
    void handleOffer(const QJsonObject &reply);
    void handleResult(const QJsonObject &reply, const QString &offerId, const QString &fallbackMode);
    void noteMiss();
    void noteUp();
    void publish(const ModeMenuFace &face);
    [[nodiscard]] qint64 nowMs() const { return m_config.clock.monotonicMs(); }

    USBMux &m_usb;
    const Config m_config;

    // Guards the fields below up to m_boardTarget; never held during an exchange or a pause.
    mutable std::mutex m_lock;
    bool m_menuKnown = false;
    bool m_postedLaunch = false;
    bool m_needReplug = false;
    bool m_sawUp = false;
    std::optional<qint64> m_downSinceMs;
    std::optional<QString> m_pendingPick;
    bool m_pendingRetry = false;
    std::optional<QString> m_forcedMode;
    qint64 m_forcedUntilMs = std::numeric_limits<qint64>::min();
    std::optional<qint64> m_missStartedMs;
    bool m_retriesStopped = false;
    QString m_boardTarget;

    // Loop thread only.
    QString m_lastOfferId;
    QString m_appliedOfferId;
    bool m_hidToast = false;
    bool m_baselineCommitted = false;
    int m_missStreak = 0;
    qint64 m_toastUntilMs = std::numeric_limits<qint64>::min();
    bool m_loggedAbsent = false;
    QString m_offerReason;

    LoopThread m_loop;
};
