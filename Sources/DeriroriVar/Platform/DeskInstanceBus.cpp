#include "Platform/DeskInstanceBus.h"

#include "Support/LiveProof.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>

#include <unistd.h>

DeskInstanceBus::DeskInstanceBus(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus)) {}

bool DeskInstanceBus::connected() const
{
    return m_bus.isConnected() && m_bus.interface();
}

bool DeskInstanceBus::listen()
{
    if (!connected())
        return false;
    const auto reply = m_bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                          QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return false;
    return m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
}

std::optional<qint64> DeskInstanceBus::ownerPid() const
{
    if (!connected())
        return std::nullopt;
    QDBusConnectionInterface *daemon = m_bus.interface();
    const auto owner = daemon->serviceOwner(serviceName);
    if (!owner.isValid() || owner.value().isEmpty())
        return std::nullopt;
    const auto pid = daemon->servicePid(owner.value());
    if (!pid.isValid() || pid.value() == 0 || qint64(pid.value()) == qint64(::getpid()))
        return std::nullopt;
    return qint64(pid.value());
}

bool DeskInstanceBus::post(const QString &name, const QVariantMap &userInfo) const
{
    if (!connected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Post"));
    call << name << userInfo;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, postTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void DeskInstanceBus::Post(const QString &name, const QVariantMap &userInfo)
{
    // The session bus is the user's own, but a bus can be shared: the daemon vouches for the
    // caller's user, and no other user may hand this desk a sign-in link.
    const auto uid = connection().interface()->serviceUid(message().service());
    if (!uid.isValid() || uid.value() != ::getuid()) {
        LiveProof::appendLocked(QStringLiteral("status single-instance post refused\n"));
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not this desk's user"));
        return;
    }
    // Acted on after the reply, so the poster is never kept waiting by what it asked for.
    QTimer::singleShot(0, this, [this, name, userInfo] { Q_EMIT posted(name, userInfo); });
}
