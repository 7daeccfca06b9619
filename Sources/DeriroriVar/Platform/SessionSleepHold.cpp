#include "Platform/SessionSleepHold.h"

#include "DeskShell/SessionSleep.h"
#include "Support/LiveProof.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace {
void closeHeld(int &id)
{
    if (id > 0)
        ::close(id);
    id = 0;
}
}

LogindInhibitor::LogindInhibitor(QDBusConnection bus, int timeoutMs) : m_bus(std::move(bus)), m_timeoutMs(timeoutMs) {}

SleepInhibitor::Hold LogindInhibitor::inhibit(const QString &what, const QString &why)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << what << QStringLiteral("voze") << why << QStringLiteral("block");
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, m_timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return {-1, reply.errorName() == u"org.freedesktop.DBus.Error.AccessDenied" ? 2 : 1};
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return {-1, 3};
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
    if (!descriptor.isValid())
        return {-1, 3};
    // The reply's copy closes with it; ours keeps the lock.
    const int fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
    return fd < 0 ? Hold{-1, 3} : Hold{fd, 0};
}

SessionSleepHold::SessionSleepHold(std::unique_ptr<SleepInhibitor> inhibitor) : m_inhibitor(std::move(inhibitor)) {}

SessionSleepHold::~SessionSleepHold()
{
    closeHeld(m_idleID);
    closeHeld(m_displayID);
}

int SessionSleepHold::hold(const QString &why, int &id)
{
    const SleepInhibitor::Hold granted = m_inhibitor->inhibit(QStringLiteral("idle"), why);
    id = granted.code == 0 && granted.fd > 0 ? granted.fd : 0;
    return granted.code;
}

void SessionSleepHold::acquire(bool keepDisplay)
{
    const QStringList types = SessionSleep::assertionTypes(keepDisplay);
    int idleCode = 0;
    int displayCode = 0;
    if (types.contains(SessionSleep::idleAssertionType) && m_idleID == 0)
        idleCode = hold(SessionSleep::idleReason, m_idleID);
    if (types.contains(SessionSleep::displayAssertionType)) {
        if (m_displayID == 0)
            displayCode = hold(SessionSleep::displayReason, m_displayID);
    } else {
        closeHeld(m_displayID);
    }
    LiveProof::appendLocked(QStringLiteral("status session sleep idle=%1 display=%2 idle_code=%3 display_code=%4 "
                                           "idle_id=%5 display_id=%6 idle_reason=")
                                .arg(int(m_idleID != 0))
                                .arg(int(m_displayID != 0))
                                .arg(idleCode)
                                .arg(displayCode)
                                .arg(m_idleID)
                                .arg(m_displayID)
                            + SessionSleep::idleReason + u'\n');
}

void SessionSleepHold::release()
{
    closeHeld(m_idleID);
    closeHeld(m_displayID);
    LiveProof::appendLocked(QStringLiteral("status session sleep release\n"));
}
