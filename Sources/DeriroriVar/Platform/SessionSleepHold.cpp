/*
 * Takes, tracks and drops the login manager's sleep locks, each of which lasts as long as a file
 * descriptor stays open. An acquire works out which holds are missing, asks for them one at a time
 * through the inhibitor, and stores each granted descriptor as that hold's id. Only one round of
 * asks runs at once; a later acquire is remembered and started when the round ends. A release
 * cannot recall an ask under way, so it raises a generation number, by which the late answer is
 * recognised and its lock closed.
 */
#include "Platform/SessionSleepHold.h"

#include "DeskShell/SessionSleep.h"
#include "Platform/BusReach.h"
#include "Support/LiveProof.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Zero stands for no hold, so resetting the id makes a second call harmless and keeps a descriptor
// number reused elsewhere from being closed.
void closeHeld(int &id)
{
    if (id > 0)
        ::close(id);
    id = 0;
}

SleepInhibitor::Hold holdFrom(const QDBusMessage &reply)
{
    // Only an access-denied error counts as refused (2); every other error, a timeout included, is
    // no answer (1).
    if (reply.type() == QDBusMessage::ErrorMessage)
        return {-1, reply.errorName() == u"org.freedesktop.DBus.Error.AccessDenied" ? 2 : 1};
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return {-1, 3};
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
    if (!descriptor.isValid())
        return {-1, 3};
    // The reply's copy closes with it; ours keeps the lock.
    const int fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
    // The copy is numbered 3 or higher, so a granted lock can never have the id 0 that means none.
    // Close-on-exec keeps programs started later from inheriting the lock and holding it open.
    return fd < 0 ? SleepInhibitor::Hold{-1, 3} : SleepInhibitor::Hold{fd, 0};
}

} // namespace

LogindInhibitor::LogindInhibitor(int timeoutMs) : m_timeoutMs(timeoutMs) {}

LogindInhibitor::LogindInhibitor(QDBusConnection bus, int timeoutMs) : m_bus(std::move(bus)), m_timeoutMs(timeoutMs) {}

void LogindInhibitor::inhibit(const QString &what, const QString &why, Answer answer)
{
    if (m_bus) {
        ask(what, why, std::move(answer));
        return;
    }
    // The callback uses this object, so it is tied to m_calls, which goes with the inhibitor.
    BusReach::system(&m_calls, [this, what, why, answer = std::move(answer)](const QDBusConnection &bus) {
        m_bus = bus;
        ask(what, why, answer);
    });
}

void LogindInhibitor::ask(const QString &what, const QString &why, Answer answer)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << what << QStringLiteral("voze") << why << QStringLiteral("block");
    // Without a bus a call never ends, so nobody answering is said at once.
    if (!m_bus->isConnected()) {
        // This answers before inhibit has returned, so callers must have their state ready before
        // they ask.
        answer({-1, 1});
        return;
    }
    // logind may be slow or hung; its answer comes through the event loop.
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call, m_timeoutMs), &m_calls);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_calls,
                     [answer = std::move(answer)](QDBusPendingCallWatcher *finished) {
                         // The watcher is still emitting its signal here, so it may not be deleted
                         // outright.
                         finished->deleteLater();
                         answer(holdFrom(finished->reply()));
                     });
}

SessionSleepHold::SessionSleepHold(std::unique_ptr<SleepInhibitor> inhibitor) : m_inhibitor(std::move(inhibitor)) {}

SessionSleepHold::~SessionSleepHold()
{
    // No answer arrives once the inhibitor is gone; an unanswered lock goes with its reply.
    m_inhibitor.reset();
    closeHeld(m_idleID);
    closeHeld(m_displayID);
}

void SessionSleepHold::acquire(bool keepDisplay)
{
    // Only the newest waiting request is kept: with true and then false asked meanwhile, false is
    // what runs.
    if (m_asking) {
        m_queued = keepDisplay;
        return;
    }
    const QStringList types = SessionSleep::assertionTypes(keepDisplay);
    Ask ask;
    // A hold already in place is not asked for again; its code then stays 0 in the trace line.
    ask.idle = types.contains(SessionSleep::idleAssertionType) && m_idleID == 0;
    ask.display = types.contains(SessionSleep::displayAssertionType) && m_displayID == 0;
    if (!types.contains(SessionSleep::displayAssertionType))
        closeHeld(m_displayID);
    // Set before asking, since an answer may come within the call and clears it again.
    m_asking = true;
    askNext(ask);
}

// The idle hold first, then the display hold, each once the one before is answered.
void SessionSleepHold::askNext(Ask ask)
{
    if (!ask.idle && !ask.display) {
        answered(ask);
        return;
    }
    const bool idle = ask.idle;
    // The number at the time of asking travels with the answer, to be compared with the number
    // then current.
    const int generation = m_generation;
    m_inhibitor->inhibit(QStringLiteral("idle"), idle ? SessionSleep::idleReason : SessionSleep::displayReason,
                         [this, ask, idle, generation](const SleepInhibitor::Hold &granted) mutable {
                             int id = granted.code == 0 && granted.fd > 0 ? granted.fd : 0;
                             // For example, acquire(true), release, acquire(false): the first ask
                             // carries 0 while the number is now 1, so its lock is closed, its
                             // display ask is dropped, and the queued false starts. This round
                             // writes no status line of its own.
                             if (generation != m_generation) {
                                 // Released meanwhile: a late lock is let go at once.
                                 closeHeld(id);
                                 m_asking = false;
                                 if (const auto queued = std::exchange(m_queued, std::nullopt))
                                     acquire(*queued);
                                 return;
                             }
                             if (idle) {
                                 m_idleID = id;
                                 ask.idle = false;
                                 ask.idleCode = granted.code;
                             } else {
                                 m_displayID = id;
                                 ask.display = false;
                                 ask.displayCode = granted.code;
                             }
                             // A refused hold does not end the round: the display lock is still
                             // asked for, and both codes reach the trace line.
                             askNext(ask);
                         });
}

void SessionSleepHold::answered(const Ask &ask)
{
    LiveProof::appendLocked(QStringLiteral("status session sleep idle=%1 display=%2 idle_code=%3 display_code=%4 "
                                           "idle_id=%5 display_id=%6 idle_reason=")
                                .arg(int(m_idleID != 0))
                                .arg(int(m_displayID != 0))
                                .arg(ask.idleCode)
                                .arg(ask.displayCode)
                                .arg(m_idleID)
                                .arg(m_displayID)
                            + SessionSleep::idleReason + u'\n');
    // Cleared before the queued request runs, or acquire would only queue it again.
    m_asking = false;
    if (const auto queued = std::exchange(m_queued, std::nullopt))
        acquire(*queued);
}

void SessionSleepHold::release()
{
    // m_asking stays as it is: an outstanding answer must still come in, and an acquire made
    // before then waits for it.
    ++m_generation;
    m_queued.reset();
    closeHeld(m_idleID);
    closeHeld(m_displayID);
    LiveProof::appendLocked(QStringLiteral("status session sleep release\n"));
}
