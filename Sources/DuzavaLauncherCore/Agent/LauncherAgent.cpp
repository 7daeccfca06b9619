/*
 * Watches for the phone on its cable and opens or quits the desk to match, on one worker thread
 * that runs posted jobs and a periodic tick. A tick loads the config, probes phone and desk,
 * derives events from the difference to the stored life state, and passes them one by one through
 * the reducer, whose actions are carried out at once. m_queueLock guards the job queue and the
 * thread's flags, m_lock the state that the getters read, m_hookLock the status hook. Probes, desk
 * calls and the hook run without m_lock, so a slow one does not hold up the getters.
 */
#include "Agent/LauncherAgent.h"

#include "Config/LauncherLog.h"
#include "Support/Text.h"

#include <QFileInfo>

#include <chrono>
#include <limits>

namespace {

// The phone app must miss this many ticks in a row before it counts as gone.
constexpr qint64 missesNeeded = 2;
// A desk the agent opened less than this ago is still starting: no second open.
constexpr qint64 reopenHoldOffMs = 5000;
// A desk that comes up this soon after the agent opened it was the agent's doing.
constexpr qint64 helperOpenWindowMs = 20000;
// Handed to userQuitRecently(): a quit by the user inside this window keeps tick() from readying
// the desk for another open.
constexpr double quitWindow = 30;
const QString separator = QStringLiteral(" · ");

QString flag(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

LauncherAgent::LauncherAgent(LauncherConfig config, Parts parts)
    : m_parts(std::move(parts)), m_config(std::move(config))
{
}

// The flags change under the queue lock, so the loop cannot miss the wake between checking them
// and going to sleep. A job or tick already running is waited for; jobs still queued are dropped,
// as the loop looks at m_ending before it takes one. The agent must not be destroyed from its own
// thread, which would then join itself.
LauncherAgent::~LauncherAgent()
{
    {
        const std::lock_guard l(m_queueLock);
        m_ending = true;
        m_ticking = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void LauncherAgent::start()
{
    // Comes before the thread, so that the first tick has a file to load.
    ensureConfigFile();
    {
        const std::lock_guard l(m_queueLock);
        if (m_thread.joinable())
            return;
        m_ticking = true;
    }
    m_thread = std::thread([this] { loop(); });
    publishStatus(std::nullopt);
    const LauncherConfig c = config();
    LauncherLog::line(QStringLiteral("agent start enabled=%1 udid=%2 dev_launch=%3")
                          .arg(flag(c.enabled), c.phone_id, flag(c.dev_launch)));
}

// Ends the ticking, not the thread: jobs posted later still run, and the destructor does the
// joining. A tick under way runs to its end, and stop() does not wait for it.
void LauncherAgent::stop()
{
    {
        const std::lock_guard l(m_queueLock);
        m_ticking = false;
    }
    m_wake.notify_all();
}

void LauncherAgent::loop()
{
    using Steady = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(m_parts.periodMs);
    auto next = Steady::now();
    std::unique_lock l(m_queueLock);
    while (!m_ending) {
        if (!m_jobs.empty()) {
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            l.unlock();
            // Runs unlocked, so that a job may itself post another one.
            job();
            l.lock();
            continue;
        }
        // Waiting jobs go before a due tick. The first tick is due at once. With a period of 1000
        // ms, a tick due at 0 and done at 300 puts the next at 1000; one done at 2500 puts it at
        // 2500.
        if (m_ticking && Steady::now() >= next) {
            l.unlock();
            tick();
            l.lock();
            // A tick that overran its period is not made up for by a burst of ticks.
            next = std::max(next + period, Steady::now());
            continue;
        }
        // A wake for no reason does no harm: the loop checks flags, queue and clock again. Without
        // ticking there is no deadline, so only a notify counts.
        if (m_ticking)
            m_wake.wait_until(l, next);
        else
            m_wake.wait(l);
    }
}

void LauncherAgent::post(std::function<void()> job)
{
    {
        const std::lock_guard l(m_queueLock);
        if (m_thread.joinable() && !m_ending) {
            m_jobs.push_back(std::move(job));
            m_wake.notify_all();
            return;
        }
    }
    job(); // never started: the caller's thread is the only one
}

void LauncherAgent::ensureConfigFile()
{
    // Only the file's presence is checked, so an existing one is left as it is, whatever it holds.
    if (QFileInfo::exists(m_parts.configPath))
        return;
    (void)LauncherConfig::factory().save(m_parts.configPath);
    {
        const std::lock_guard l(m_lock);
        m_config = LauncherConfig::factory();
    }
    LauncherLog::line(QStringLiteral("wrote factory launcher.json at ") + m_parts.configPath);
}

void LauncherAgent::setEnabled(bool enabled)
{
    LauncherConfig c;
    {
        const std::lock_guard l(m_lock);
        m_config.enabled = enabled;
        c = m_config;
    }
    // The file is what lasts: each tick loads it again and replaces m_config with what it says.
    const QString error = c.save(m_parts.configPath);
    if (!error.isEmpty()) {
        LauncherLog::line(QStringLiteral("setEnabled failed: ") + error);
        return;
    }
    LauncherLog::line(QStringLiteral("enabled=") + flag(enabled));
    if (!enabled) {
        const std::lock_guard l(m_lock);
        // The next enabled tick then seeds the life state afresh, so what changed while the agent
        // was off is not taken for an event.
        m_primed = false;
    }
    publishStatus(std::nullopt);
}

void LauncherAgent::openDeskNow()
{
    // Posted, so that on a started agent it falls between two ticks and not into one. Clearing
    // userClosed undoes an earlier close by the user. m_helperOpenedDeskAtMs is left alone: this
    // open does not count as the agent's own.
    post([this] {
        LauncherConfig c;
        {
            const std::lock_guard l(m_lock);
            m_life.userClosed = false;
            c = m_config;
        }
        m_parts.desk.openDesk(c.desk_app, false);
        const QString text = QStringLiteral("已打开voze");
        {
            const std::lock_guard l(m_lock);
            m_lastStatus = text;
        }
        tellStatus(text);
    });
}

void LauncherAgent::reloadConfig()
{
    const LauncherConfig c = LauncherConfig::load(m_parts.configPath);
    {
        const std::lock_guard l(m_lock);
        m_config = c;
    }
    publishStatus(std::nullopt);
}

void LauncherAgent::setOnStatus(std::function<void(const QString &)> hook)
{
    const std::lock_guard l(m_hookLock);
    m_onStatus = std::move(hook);
}

void LauncherAgent::tellStatus(const QString &text)
{
    // Held through the call, so that once setOnStatus() has returned the old hook is never
    // running any more: its owner may go right after.
    const std::lock_guard l(m_hookLock);
    // The hook runs with m_hookLock held, so a call to setOnStatus() from inside it would ask for
    // that lock again. It may read lastStatus(), which takes another lock.
    if (m_onStatus)
        m_onStatus(text);
}

QString LauncherAgent::lastStatus() const
{
    const std::lock_guard l(m_lock);
    return m_lastStatus;
}

LauncherAction LauncherAgent::lastAction() const
{
    const std::lock_guard l(m_lock);
    return m_lastAction;
}

LauncherConfig LauncherAgent::config() const
{
    const std::lock_guard l(m_lock);
    return m_config;
}

LinkLifecycle::State LauncherAgent::life() const
{
    const std::lock_guard l(m_lock);
    return m_life;
}

// The caller must hold m_lock, as both uses in tick() do. Monotonic time keeps a changed wall
// clock from moving the window. Without an open so far the answer is false; for 5000, an open 4999
// ms ago is within and one 5000 ms ago is not.
bool LauncherAgent::helperOpenedWithin(qint64 ms) const
{
    return m_helperOpenedDeskAtMs && m_parts.clock.monotonicMs() - *m_helperOpenedDeskAtMs < ms;
}

void LauncherAgent::tick()
{
    using Presence = LinkLifecycle::PhonePresence;
    // Loaded on every tick, so an edited file takes effect without a restart. The local copy keeps
    // this tick on one config even if setEnabled() changes the member meanwhile.
    const LauncherConfig config = LauncherConfig::load(m_parts.configPath);
    {
        const std::lock_guard l(m_lock);
        m_config = config;
    }
    // Blanks and tabs only: a phone id of line breaks is left for the rules to refuse.
    if (!config.enabled || Text::trimmedBlanks(config.phone_id).isEmpty()) {
        {
            const std::lock_guard l(m_lock);
            m_primed = false;
        }
        publishStatus(std::nullopt);
        return;
    }

    const DeviceSight sight = m_parts.mux.sight(config.phone_id);
    // The phone must be the configured one and connected by USB. Otherwise neither port is tried
    // and the phone counts as silent for this tick.
    const bool cable = sight.isPresent() && sight.connection.toLower() == u"usb"
        && LauncherReducer::idsMatch(config.phone_id, sight.id, config.pair);
    const bool deskRunning = m_parts.desk.isRunning(config.desk_app);
    bool phoneAnswers = false;
    bool boardAnswers = false;
    if (cable) {
        const bool control = m_parts.mux.canConnect(config.phone_id, m_parts.controlPort);
        // Tried even when the control port has answered, as the board's own answer is needed
        // below.
        boardAnswers = m_parts.mux.canConnect(config.phone_id, m_parts.boardPort);
        phoneAnswers = control || boardAnswers;
    }
    const LinkStateFile before = LinkStateFile::load(m_parts.linkStatePath);
    bool seeded = false;
    qint64 silentBefore = 0;
    {
        const std::lock_guard l(m_lock);
        // Taken before the count changes, so that derive() gets both values: when the phone
        // answers after two silent ticks, silentBefore is 2 and m_phoneMisses 0.
        silentBefore = m_phoneMisses;
        // The board port coming up while the desk is closed forgets an earlier close by the user.
        if (boardAnswers && !m_lastBoardAnswers && !deskRunning) {
            m_life.phone = Presence::Absent;
            m_life.userClosed = false;
        }
        if (phoneAnswers) {
            // A desk gone without the user's quit is opened again once the phone app answers,
            // but not while the agent's own last open may still be starting.
            if (!deskRunning && !m_life.userClosed && !before.userQuitRecently(m_parts.clock.now(), quitWindow)
                && !helperOpenedWithin(reopenHoldOffMs)) {
                // Puts the stored phone back to absent, so that its answer in this tick is a
                // difference again; left at Foreground, it would look like nothing new.
                m_life.phone = Presence::Absent;
                m_life.deskOpenPending = false;
            }
            m_phoneMisses = 0;
            m_lastBoardAnswers = boardAnswers;
        } else {
            // A silent tick clears this too, so the board's next answer counts as the port coming
            // up.
            m_lastBoardAnswers = false;
            // Stops at the maximum, since overflow of a signed count is undefined. The first
            // silent tick makes it 1, still below missesNeeded.
            if (m_phoneMisses < std::numeric_limits<qint64>::max())
                ++m_phoneMisses;
        }
        if (!m_primed) {
            // The cable starts as unseen, so a phone plugged in at start still opens the desk.
            m_life = {};
            // Desk and phone are seeded as they are now, so that neither counts as a change on the
            // first tick. This has to follow the branches above, whose changes to m_life the reset
            // replaces.
            m_life.desk = deskRunning;
            m_life.phone = phoneAnswers ? Presence::Foreground : Presence::Absent;
            m_primed = true;
            seeded = true;
        }
    }
    if (seeded)
        LauncherLog::line(QStringLiteral("primed desk=%1 phone=%2 cable=%3")
                              .arg(flag(deskRunning), flag(phoneAnswers), flag(cable)));

    const LinkStateFile file = LinkStateFile::load(m_parts.linkStatePath);
    const QDateTime now = m_parts.clock.now();
    const LinkObservation seen{cable, deskRunning, phoneAnswers};
    QList<LinkLifecycle::Event> events;
    {
        const std::lock_guard l(m_lock);
        events = LinkEvents::derive(m_life, seen, file, now, m_phoneMisses, helperOpenedWithin(helperOpenWindowMs),
                                    missesNeeded, silentBefore);
    }
    // In order, as each event is reduced against the state the one before it left behind.
    for (const LinkLifecycle::Event &event : events)
        apply(event, config);
    publishStatus(seen);
}

void LauncherAgent::apply(const LinkLifecycle::Event &event, const LauncherConfig &config)
{
    LinkLifecycle::Result result;
    {
        const std::lock_guard l(m_lock);
        result = LinkLifecycle::reduce(m_life, event);
        // Stored before the actions run, and the lock is released first, because they call out to
        // the desk and the phone.
        m_life = result.state;
    }
    QStringList actions;
    for (const LinkLifecycle::Action a : result.actions)
        actions.append(LinkEvents::describe(a));
    LauncherLog::line(QStringLiteral("event %1 -> [%2] userClosed=%3")
                          .arg(LinkEvents::describe(event), actions.join(QStringLiteral(", ")),
                               flag(result.state.userClosed)));
    for (const LinkLifecycle::Action a : result.actions) {
        switch (a) {
        case LinkLifecycle::Action::OpenDesk: {
            {
                const std::lock_guard l(m_lock);
                // Stamped before the call, so that the time openDesk() takes already counts
                // towards the hold-off.
                m_helperOpenedDeskAtMs = m_parts.clock.monotonicMs();
                m_lastAction = LauncherAction::OpenDesk;
            }
            m_parts.desk.openDesk(config.desk_app, true);
            break;
        }
        case LinkLifecycle::Action::OpenPhone:
            LauncherLog::line(QStringLiteral("openPhone skipped: single-app rule (do not auto-launch phone app)"));
            break;
        case LinkLifecycle::Action::CloseDesk:
            m_parts.desk.quit(config.desk_app);
            break;
        case LinkLifecycle::Action::ClosePhone:
            sayGoodbye(config.phone_id, m_parts.controlPort, config.dev_launch, config.device_tool);
            break;
        }
    }
}

void LauncherAgent::sayGoodbye(const QString &phoneID, quint16 port, bool devLaunch, const QString &deviceTool)
{
    PhoneControl phone = m_parts.phone;
    // Changes the local copy only: a tool named in the config applies to this goodbye, and an
    // empty one leaves the default from m_parts.
    if (!deviceTool.isEmpty())
        phone.xcrun = deviceTool;
    // Only values go along: the goodbye may outlive the tick and the agent.
    auto goodbye = [mux = m_parts.mux, phone, sleep = m_parts.sleep, phoneID, port, devLaunch] {
        const bool answered = mux.httpGet(phoneID, port, QStringLiteral("/bye"));
        LauncherLog::line(QStringLiteral("phone /bye answered=") + flag(answered));
        // Without dev_launch the request is all that happens. With it, the app gets three seconds
        // to go and is terminated only if its port still answers.
        if (!devLaunch)
            return;
        if (sleep)
            sleep(3.0);
        else
            std::this_thread::sleep_for(std::chrono::seconds(3));
        if (mux.canConnect(phoneID, port))
            phone.terminate(phoneID, QStringLiteral("Rodaza.app/"));
    };
    // Run elsewhere, so that the tick does not wait out the request and the three seconds. Nothing
    // joins the detached thread, so the end of the process cuts it short.
    if (m_parts.background)
        m_parts.background(std::move(goodbye));
    else
        std::thread(std::move(goodbye)).detach();
}

// Without an observation, as after a config change or while disabled, the phone part is a dash and
// the desk is asked directly. Enabled, with the cable in, the app answering and the desk up, the
// text is "自动打开：开 · 手机应用：已打开 · 书桌：已运行".
void LauncherAgent::publishStatus(const std::optional<LinkObservation> &seen)
{
    LauncherConfig c;
    bool userClosed = false;
    {
        const std::lock_guard l(m_lock);
        c = m_config;
        userClosed = m_life.userClosed;
    }
    QString phonePart = QStringLiteral("—");
    if (seen && !seen->cable)
        phonePart = QStringLiteral("未插数据线");
    else if (seen)
        phonePart = seen->phoneAnswers ? QStringLiteral("手机应用：已打开") : QStringLiteral("手机应用：未打开");
    const bool desk = seen ? seen->desk : m_parts.desk.isRunning(c.desk_app);
    QString text = (c.enabled ? QStringLiteral("自动打开：开") : QStringLiteral("自动打开：关")) + separator + phonePart
        + separator + (desk ? QStringLiteral("书桌：已运行") : QStringLiteral("书桌：未运行"));
    if (userClosed)
        text += separator + QStringLiteral("已手动关闭");
    {
        const std::lock_guard l(m_lock);
        // Stored before the hook is told, so that a hook that reads lastStatus() finds the new
        // text.
        m_lastStatus = text;
    }
    tellStatus(text);
}
