/*
 * One worker thread takes jobs from a queue and runs the timed passes between them; other threads
 * queue work or copy the published state. A pass asks adb and the phone pick what is connected,
 * sets or removes port mappings, and then publishes its findings. The queue lock guards the jobs,
 * the next pass time and the stop flag, while the state lock guards the published state. adb runs
 * outside both locks, so a slow call delays the queue but not a reader of the state.
 */
#include "Transport/AndroidReverse.h"

#include "PhoneLink/PhoneLinkTarget.h"
#include "Support/LiveProof.h"
#include "Support/Text.h"
#include "Transport/PhoneDial.h"
#include "Transport/PhonePick.h"

#include <pthread.h>

#include <future>

namespace {

// Also the search text for adb's listings: a further digit after a five-digit port like 47210
// would pass 65535, so a substring match can't hit a longer port.
QString tcp(quint16 port)
{
    return QStringLiteral("tcp:%1").arg(port);
}

constexpr quint16 phoneLinkPort = 28280;
constexpr quint16 phoneDrainPort = 28284;
constexpr quint16 phoneBoardPort = 28288;

} // namespace

bool AndroidReverse::State::servesCablePhone() const
{
    // A pass raises adbDeviceUp before it has stored a new phone's serial, so the flag can briefly
    // stand beside an empty serial.
    return adbDeviceUp && !servingSerial.isEmpty() && !PhonePick::isWireless(servingSerial);
}

AndroidReverse::AndroidReverse(PhonePick &pick, Config config) : m_pick(pick), m_config(std::move(config))
{
    // Started in the body, when every member the loop uses has been built.
    m_thread = std::thread([this] {
        // Linux takes at most 15 characters here, and this name uses all of them.
        pthread_setname_np(pthread_self(), "android-reverse");
        loop();
    });
}

AndroidReverse::~AndroidReverse()
{
    {
        const std::lock_guard guard(m_queueLock);
        // Set under the lock, or the loop could test its condition, miss the change and go to
        // sleep after the notify.
        m_stopping = true;
    }
    m_queueWake.notify_all();
    m_thread.join();
}

void AndroidReverse::loop()
{
    // Held except while a job runs, so the wait and the queue changes are atomic but callers can
    // add jobs during a slow pass.
    std::unique_lock lock(m_queueLock);
    for (;;) {
        const auto ready = [this] {
            return m_stopping || !m_jobs.empty() || (m_nextPass && std::chrono::steady_clock::now() >= *m_nextPass);
        };
        if (m_nextPass)
            m_queueWake.wait_until(lock, *m_nextPass, ready);
        else
            m_queueWake.wait(lock, ready);
        // Stopping wins over waiting work: jobs still queued are dropped, not run.
        if (m_stopping) {
            m_jobs.clear();
            return;
        }
        std::function<void()> job;
        // Queued jobs go first; a timed pass that has come due waits until the queue is empty.
        if (!m_jobs.empty()) {
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        } else if (m_nextPass && std::chrono::steady_clock::now() >= *m_nextPass) {
            // Measured from now, so a slow pass never makes the next ones bunch up.
            m_nextPass = std::chrono::steady_clock::now() + m_config.passEvery;
            // With a 3 s pause, a pass begun at 0 s that takes 5 s is followed by one at 5 s,
            // which sets the next for 8 s.
            job = [this] { tick(); };
        } else {
            continue;
        }
        lock.unlock();
        job();
        lock.lock();
    }
}

void AndroidReverse::runOnQueue(std::function<void()> job, bool wait)
{
    if (wait && std::this_thread::get_id() == m_thread.get_id()) {
        job(); // already on the queue: waiting for it would never end
        return;
    }
    // Owned by the queued job only: a job dropped unrun at shutdown breaks the promise, which
    // still releases the waiter.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    {
        const std::lock_guard guard(m_queueLock);
        // Once stopping, even a waiting call returns at once with nothing run.
        if (m_stopping)
            return;
        if (wait) {
            // Holding job by reference works because the caller's frame stays in place while it
            // waits; the branch without a wait has to move the job in.
            m_jobs.push_back([&job, done] {
                job();
                done->set_value();
            });
        } else {
            m_jobs.push_back(std::move(job));
        }
    }
    m_queueWake.notify_all();
    if (wait)
        finished.wait();
}

void AndroidReverse::start()
{
    {
        const std::lock_guard guard(m_queueLock);
        // A set m_nextPass doubles as the mark that start() has run, so a second call can't shift
        // the timing.
        if (m_nextPass)
            return;
        // Due at once, so the first pass doesn't wait for passEvery.
        m_nextPass = std::chrono::steady_clock::now();
    }
    m_queueWake.notify_all();
}

void AndroidReverse::kick()
{
    runOnQueue([this] { tick(); }, false);
}

void AndroidReverse::ensureInitialScan()
{
    {
        // Let go before the wait below, since the pass needs this lock to publish. Two early
        // callers may each queue a pass; the second only repeats the scan.
        const std::lock_guard guard(m_stateLock);
        if (m_state.hasScanned)
            return;
    }
    runOnQueue([this] { tick(); }, true);
}

void AndroidReverse::afterInitialScan(std::function<void()> then)
{
    if (state().hasScanned) {
        then();
        return;
    }
    runOnQueue(
        [this, then = std::move(then)] {
            // A pass queued before this one may have been the first.
            if (!state().hasScanned)
                tick();
            then();
        },
        false);
}

void AndroidReverse::passNow()
{
    runOnQueue([this] { tick(); }, true);
}

AndroidReverse::State AndroidReverse::state() const
{
    const std::lock_guard guard(m_stateLock);
    return m_state;
}

bool AndroidReverse::cablePeer(const QHostAddress &peer) const
{
    // Connections through adb's reverse mapping come from this machine itself, so the address
    // can't tell a cabled phone from a wireless one; the published state does.
    return isLoopback(peer) && state().servesCablePhone();
}

std::optional<QString> AndroidReverse::run(const QString &adb, const QStringList &arguments) const
{
    return m_config.adb.strictText(adb, arguments);
}

// Gathers the listings and the pick first, then works in two parts: the drain forward for the
// presence phone, which may stand even when an iPhone is served, and the full set of mappings for
// the served Android phone.
void AndroidReverse::tick()
{
    const auto adb = m_config.adb.path();
    if (!adb) {
        const std::lock_guard guard(m_stateLock);
        // A pass without adb still counts as a scan, or each ensureInitialScan() would queue
        // another. servingSerial keeps its value, but with adbDeviceUp false it no longer counts
        // as served.
        m_state.hasScanned = true;
        m_state.connectedSerials.clear();
        m_state.presenceSerial.clear();
        m_state.presenceForwardUp = false;
        m_state.adbDeviceUp = false;
        return;
    }
    const QStringList serials = PhonePick::adbSerials(run(*adb, {QStringLiteral("devices")}).value_or(QString()));
    const QStringList iphones = m_config.iphoneSerials ? m_config.iphoneSerials() : QStringList();
    // Read once, so the target and the presence phone are chosen from the same pick even if it
    // changes during the pass.
    const QString pick = m_pick.effectivePick();
    const PhoneLinkTarget target = PhoneLinkTarget::resolve(pick, iphones, serials);
    const auto presence = PhonePick::choose(serials, pick);
    const QString forwards = run(*adb, {QStringLiteral("forward"), QStringLiteral("--list")}).value_or(QString());

    if (presence) {
        // A listed port doesn't show by itself which phone it leads to, so a change of serial also
        // sets the forward again.
        if (*presence != m_forwardedDrainSerial || !forwards.contains(tcp(drainPort))) {
            (void)run(*adb, {QStringLiteral("-s"), *presence, QStringLiteral("forward"), tcp(drainPort), tcp(phoneDrainPort)});
            m_forwardedDrainSerial = *presence;
        }
    } else {
        // Forgotten here so that a phone that comes back gets its forward set anew.
        m_forwardedDrainSerial.clear();
    }
    QString servingSerial;
    {
        const std::lock_guard guard(m_stateLock);
        m_state.hasScanned = true;
        m_state.connectedSerials = serials;
        m_state.presenceSerial = presence.value_or(QString());
        m_state.presenceForwardUp = presence.has_value();
        // Copied out so that the adb calls below run without the lock.
        servingSerial = m_state.servingSerial;
    }

    if (target.isAndroid()) {
        const QString s = *target.serial();
        {
            const std::lock_guard guard(m_stateLock);
            m_state.adbDeviceUp = true;
        }
        // The model is asked for when the served serial changes, not on each pass.
        if (s != servingSerial) {
            const QString model = Text::trimmed(
                run(*adb, {QStringLiteral("-s"), s, QStringLiteral("shell"), QStringLiteral("getprop"),
                           QStringLiteral("ro.product.model")}).value_or(QString()));
            const std::lock_guard guard(m_stateLock);
            m_state.servingSerial = s;
            m_state.servingName = model;
        }
        const QString reverses =
            run(*adb, {QStringLiteral("-s"), s, QStringLiteral("reverse"), QStringLiteral("--list")}).value_or(QString());
        // The steady case ends here after three adb listings. One missing port is enough to send
        // all five mappings again, as adb replaces a mapping that already stands.
        if (s == m_reversedSerial && reverses.contains(tcp(videoPort)) && reverses.contains(tcp(controlPort))
            && forwards.contains(tcp(drainPort)) && forwards.contains(tcp(linkPort)) && forwards.contains(tcp(boardPort)))
            return;
        // adb takes the listening side first in both forms: the phone's port for reverse, the
        // desk's for forward. So the third entry makes the desk listen on 38284 and lead to 28284
        // on the phone.
        const QList<QStringList> mappings = {
            {QStringLiteral("reverse"), tcp(videoPort), tcp(videoPort)},
            {QStringLiteral("reverse"), tcp(controlPort), tcp(controlPort)},
            {QStringLiteral("forward"), tcp(drainPort), tcp(phoneDrainPort)},
            {QStringLiteral("forward"), tcp(linkPort), tcp(phoneLinkPort)},
            {QStringLiteral("forward"), tcp(boardPort), tcp(phoneBoardPort)},
        };
        // Results are not checked here; a mapping that failed is absent from the next pass's
        // listing and is sent again.
        for (const QStringList &mapping : mappings)
            (void)run(*adb, QStringList{QStringLiteral("-s"), s} + mapping);
        m_reversedSerial = s;
        LiveProof::appendLocked(QStringLiteral("status android reverse 47210/47211 on ") + s + u'\n');
        return;
    }

    // Runs once per switch, because the serial is cleared at the end. The forwards are left as
    // they are.
    if (!m_reversedSerial.isEmpty()) {
        for (const quint16 port : {videoPort, controlPort})
            (void)run(*adb, {QStringLiteral("-s"), m_reversedSerial, QStringLiteral("reverse"), QStringLiteral("--remove"), tcp(port)});
        LiveProof::appendLocked(QStringLiteral("status android reverse removed on ") + m_reversedSerial
                                + QStringLiteral(": the iPhone is the one to serve\n"));
        m_reversedSerial.clear();
    }
    // Cleared under one lock, so a reader never sees the flag down with the old name still beside
    // it. An empty serial also makes a returning phone's model be read again.
    const std::lock_guard guard(m_stateLock);
    m_state.adbDeviceUp = false;
    m_state.servingSerial.clear();
    m_state.servingName.clear();
}

std::optional<int> AndroidReverse::dial(quint16 port, int timeoutMs)
{
    const int fd = PhoneDial::loopback(port, timeoutMs);
    return fd >= 0 ? std::optional(fd) : std::nullopt;
}

bool AndroidReverse::isLoopback(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return (address.toIPv4Address() >> 24) == 127;
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    if (address == QHostAddress(QHostAddress::LocalHostIPv6))
        return true;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped && (v4 >> 24) == 127;
}

bool AndroidReverse::isLoopback(const QString &host)
{
    if (host == QStringLiteral("localhost"))
        return true;
    // setAddress reads literal addresses and looks up no names, so a host name other than
    // "localhost" counts as not loopback.
    QHostAddress address;
    return address.setAddress(host) && isLoopback(address);
}
