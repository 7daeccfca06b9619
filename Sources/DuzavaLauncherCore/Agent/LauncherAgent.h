#pragma once
#include "Config/LauncherConfig.h"
#include "Desk/DeskOpen.h"
#include "Mux/USBMuxList.h"
#include "Phone/PhoneControl.h"
#include "PhoneLink/LinkLifecycle.h"
#include "PhoneLink/LinkStateFile.h"
#include "Rules/LinkEvents.h"
#include "Services/SharedDefaults.h"
#include "Support/Clock.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// What the agent reaches; tests swap the daemon, the desk's places, the clock and the waits.
struct LauncherAgentParts {
    USBMuxList mux;
    DeskOpen desk;
    PhoneControl phone;
    Clock clock = Clock::system();
    QString configPath = LauncherConfig::configURL();
    QString linkStatePath = LinkStateFile::url();
    quint16 controlPort = SharedDefaults::usbControlPort();
    quint16 boardPort = SharedDefaults::extendedBlackboardPort();
    int periodMs = 2000;
    // The goodbye's wait before it checks the phone again; empty: a real sleep.
    std::function<void(double seconds)> sleep;
    // Runs a goodbye away from the agent thread; empty: a detached thread of its own.
    std::function<void(std::function<void()>)> background;
};

// The launcher's heart: every period it re-reads "launcher.json", looks for the configured
// phone through usbmuxd, checks the desk and the phone app's ports, reads the shared link-state
// file, turns what changed into link events and carries out the reducer's actions (open or
// quit the desk, say goodbye to the phone app). Ticks and openDeskNow() run on the agent's own
// thread, one at a time; the other members may be called from any thread.
class LauncherAgent {
public:
    using Parts = LauncherAgentParts;
    explicit LauncherAgent(LauncherConfig config, Parts parts = {});
    ~LauncherAgent(); // stops and waits for the agent thread
    LauncherAgent(const LauncherAgent &) = delete;
    LauncherAgent &operator=(const LauncherAgent &) = delete;

    // Writes a missing "launcher.json", starts the thread (first tick at once), publishes the
    // status and logs the start. Once.
    void start();
    // Ends the ticks; idempotent.
    void stop();
    // Keeps the value in memory even when writing fails (the next tick reloads the file).
    void setEnabled(bool enabled);
    // Clears the user's close and opens the desk without "--auto", on the agent thread.
    void openDeskNow();
    void reloadConfig();
    // Called with every status text on the thread that made it; the hook hops threads itself
    // and must not call back into the agent. When this returns, the old hook has finished.
    void setOnStatus(std::function<void(const QString &)> hook);

    [[nodiscard]] QString lastStatus() const;
    [[nodiscard]] LauncherAction lastAction() const;
    [[nodiscard]] LauncherConfig config() const;
    [[nodiscard]] LinkLifecycle::State life() const;

    // One pass; start() runs it every period, a test drives the timeline by calling it.
    void tick();

private:
    void ensureConfigFile();
    void apply(const LinkLifecycle::Event &event, const LauncherConfig &config);
    void sayGoodbye(const QString &phoneID, quint16 port, bool devLaunch, const QString &deviceTool);
    void publishStatus(const std::optional<LinkObservation> &seen);
    void tellStatus(const QString &text);
    void post(std::function<void()> job);
    void loop();
    [[nodiscard]] bool helperOpenedWithin(qint64 ms) const; // callers hold m_lock

    const Parts m_parts;

    // Guards everything below up to the thread's own fields.
    mutable std::mutex m_lock;
    LauncherConfig m_config;
    LauncherAction m_lastAction = LauncherAction::Idle;
    QString m_lastStatus = QStringLiteral("未启动");
    LinkLifecycle::State m_life;
    bool m_primed = false;
    qint64 m_phoneMisses = 0;
    bool m_lastBoardAnswers = false;
    std::optional<qint64> m_helperOpenedDeskAtMs; // monotonic; none: the distant past

    std::mutex m_hookLock;
    std::function<void(const QString &)> m_onStatus;

    std::mutex m_queueLock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_ticking = false;
    bool m_ending = false;
    std::thread m_thread;
};
