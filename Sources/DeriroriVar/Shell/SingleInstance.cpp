#include "Shell/SingleInstance.h"

#include "DeskShell/InstanceLock.h"
#include "Platform/BusReach.h"
#include "Platform/DeskInstanceBus.h"
#include "Records/DeskFiles.h"
#include "Support/Files.h"
#include "Support/LiveProof.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

#include <syslog.h>
#include <unistd.h>

namespace SingleInstance {

namespace {

// Made on first use, after the application object, and gone with it.
DeskInstanceBus &bus()
{
    static QPointer<DeskInstanceBus> made;
    if (!made)
        made = new DeskInstanceBus(BusReach::sessionNow(), QCoreApplication::instance());
    return *made;
}

void listen(const Listeners &listeners)
{
    DeskInstanceBus &b = bus();
    QObject::connect(&b, &DeskInstanceBus::posted, &b, [listeners](const QString &name, const QVariantMap &userInfo) {
        if (name == activateNotification) {
            if (listeners.activate)
                listeners.activate();
        } else if (name == authForwardNotification) {
            if (listeners.forward)
                listeners.forward(userInfo.value(urisKey));
        }
    });
    if (!b.listen())
        LiveProof::appendLocked(QStringLiteral("status single-instance bus name not taken\n"));
}

QString pidText(qint64 pid)
{
    return QString::number(pid);
}

} // namespace

QString lockPath(const QString &root)
{
    return root + QStringLiteral("/locks/desk.lock");
}

QString logPath(const QString &root)
{
    return root + QStringLiteral("/logs/desk_instance.log");
}

QByteArray logLine(const QDateTime &at, const QString &message)
{
    return (at.toUTC().toString(Qt::ISODate) + u' ' + message + u'\n').toUtf8();
}

void note(const QString &message)
{
    const QString root = DeskFiles::root();
    (void)QDir().mkpath(root + QStringLiteral("/logs"));
    // Appended in one write, so two desks noting at once both keep their line, and a log that
    // cannot be opened for appending is never replaced.
    (void)Files::appendLine(logPath(root), logLine(QDateTime::currentDateTimeUtc(), message));
    ::syslog(LOG_INFO, "[Zizivizo] SINGLE_INSTANCE %s", message.toUtf8().constData());
    qInfo().noquote() << QStringLiteral("[Zizivizo] SINGLE_INSTANCE ") + message;
    LiveProof::appendLocked(QStringLiteral("status single-instance ") + message + u'\n');
}

void letGo()
{
    InstanceLock::letGo();
}

std::optional<qint64> otherRunningDesk()
{
    return bus().ownerPid();
}

bool post(const QString &name, const std::optional<QStringList> &uris)
{
    QVariantMap userInfo;
    if (uris)
        userInfo.insert(urisKey, *uris);
    return bus().post(name, userInfo);
}

bool acquireOrHandoff(Listeners listeners)
{
    const QString root = DeskFiles::root();
    // The lock first: of two desks started together exactly one holds it, whatever the bus
    // shows either of them at that moment.
    const InstanceLock::Taken taken = InstanceLock::acquire(lockPath(root));
    if (taken == InstanceLock::Taken::Unavailable) {
        // No lock to be had: the bus alone tells whether a desk runs.
        if (const auto other = otherRunningDesk()) {
            (void)post(activateNotification);
            note(QStringLiteral("second desk exits; activated pid=") + pidText(*other));
            return false;
        }
    }
    if (taken != InstanceLock::Taken::Busy) {
        // The first desk takes its name on the bus once the bus has answered, greeted off the
        // main thread; a later desk meanwhile finds the lock held.
        BusReach::session(QCoreApplication::instance(), [listeners = std::move(listeners)](const QDBusConnection &) {
            if (bus().connected())
                listen(listeners);
            else
                LiveProof::appendLocked(QStringLiteral("status single-instance no session bus; the lock alone decides\n"));
        });
        note(QStringLiteral("desk started pid=") + pidText(::getpid()));
        return true;
    }
    // A second desk, about to end: no window waits for its answer.
    const bool busUp = bus().connected();
    if (const auto other = otherRunningDesk()) {
        (void)post(activateNotification);
        note(QStringLiteral("second desk exits; activated pid=") + pidText(*other));
        return false;
    }
    if (!busUp)
        LiveProof::appendLocked(QStringLiteral("status single-instance no session bus; the lock alone decides\n"));
    note(QStringLiteral("second desk exits; lock held by peer"));
    return false;
}

} // namespace SingleInstance
