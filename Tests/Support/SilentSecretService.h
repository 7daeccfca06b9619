#pragma once
#include "Support/PrivateBus.h"
#include "Support/WithoutSecretService.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

// A locked keyring on a test's own bus: it owns org.freedesktop.secrets and takes every call
// without answering, as a keyring waiting for a password nobody types does, until release()
// answers each held call and every later one with "no such object", as an unlocked keyring that
// holds nothing asked for would. calls() counts the calls that reached it. It answers on its
// own connection's thread, so the test's thread may wait on anything meanwhile.
class SilentSecretService {
public:
    // Hold: silent until released. UnknownMethod: every call answered at once with
    // org.freedesktop.DBus.Error.UnknownMethod, as a service that owns the name but speaks
    // another protocol does.
    enum class Reply { Hold, UnknownMethod };

    explicit SilentSecretService(const QString &busAddress, Reply reply = Reply::Hold)
        : m_reply(reply)
        , m_name(QStringLiteral("silent-secrets-%1").arg(quintptr(this)))
        , m_connection(QDBusConnection::connectToBus(busAddress, m_name))
        , m_object(std::make_unique<Object>(*this))
    {
        m_up = m_connection.isConnected()
               && m_connection.registerVirtualObject(QStringLiteral("/"), m_object.get(), QDBusConnection::SubPath)
               && m_connection.registerService(QStringLiteral("org.freedesktop.secrets"));
    }
    ~SilentSecretService()
    {
        m_connection.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(m_name);
    }
    SilentSecretService(const SilentSecretService &) = delete;
    SilentSecretService &operator=(const SilentSecretService &) = delete;

    [[nodiscard]] bool up() const { return m_up; }
    [[nodiscard]] int calls() const { return m_calls; }
    // "interface.member" of each call, in order.
    [[nodiscard]] QStringList called() const
    {
        QMutexLocker lock(&m_mutex);
        return m_called;
    }

    void release()
    {
        QMutexLocker lock(&m_mutex);
        m_released = true;
        for (const QDBusMessage &held : std::as_const(m_held))
            answer(held);
        m_held.clear();
    }

private:
    class Object final : public QDBusVirtualObject {
    public:
        explicit Object(SilentSecretService &owner) : m_owner(owner) {}
        QString introspect(const QString &) const override { return {}; }
        bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
        {
            QMutexLocker lock(&m_owner.m_mutex);
            ++m_owner.m_calls;
            m_owner.m_called.append(message.interface() + u'.' + message.member());
            if (m_owner.m_reply == Reply::UnknownMethod)
                m_owner.m_connection.send(message.createErrorReply(QDBusError::UnknownMethod,
                                                                   QStringLiteral("No such method")));
            else if (m_owner.m_released)
                m_owner.answer(message);
            else
                m_owner.m_held.append(message);
            return true;
        }

    private:
        SilentSecretService &m_owner;
    };

    void answer(const QDBusMessage &call)
    {
        m_connection.send(call.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject"),
                                                QStringLiteral("No such item")));
    }

    Reply m_reply;
    QString m_name;
    QDBusConnection m_connection;
    std::unique_ptr<Object> m_object;
    bool m_up = false;
    std::atomic<int> m_calls{0};
    mutable QMutex m_mutex;
    QStringList m_called;
    bool m_released = false;
    QList<QDBusMessage> m_held;
};

// Whether this is the copy that silentBusCopy() runs.
inline bool insideSilentBusCopy()
{
    return qEnvironmentVariable("VOZE_SILENT_BUS_CHILD") == QStringLiteral("1");
}

// Runs the cases gtestFilter names in a copy of this executable whose session bus is bus, on
// which only what the copy starts (a SilentSecretService) answers.
inline ChildRun silentBusCopy(const QString &gtestFilter, const PrivateBus &bus)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("VOZE_SILENT_BUS_CHILD"), QStringLiteral("1"));
    env.remove(QStringLiteral("VOZE_THROWAWAY_KEYRING"));
    return rerunHere(gtestFilter, env);
}
