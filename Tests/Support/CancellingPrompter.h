#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>

#include <atomic>
#include <memory>

// The keyring's password prompt on a test's own bus, answered with Cancel: it owns the name the
// Secret Service asks to show its prompts and refuses every call, so each prompt the keyring
// starts ends dismissed at once, as when the pupil presses Cancel or Escape. prompts() counts the
// prompts begun. It answers on its own connection's thread.
class CancellingPrompter {
public:
    explicit CancellingPrompter(const QString &busAddress)
        : m_name(QStringLiteral("cancelling-prompter-%1").arg(quintptr(this)))
        , m_connection(QDBusConnection::connectToBus(busAddress, m_name))
        , m_object(std::make_unique<Object>(*this))
    {
        m_up = m_connection.isConnected()
               && m_connection.registerVirtualObject(QStringLiteral("/"), m_object.get(), QDBusConnection::SubPath)
               && m_connection.registerService(QStringLiteral("org.gnome.keyring.SystemPrompter"));
    }
    ~CancellingPrompter()
    {
        m_connection.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(m_name);
    }
    CancellingPrompter(const CancellingPrompter &) = delete;
    CancellingPrompter &operator=(const CancellingPrompter &) = delete;

    [[nodiscard]] bool up() const { return m_up; }
    [[nodiscard]] int prompts() const { return m_prompts; }

private:
    class Object final : public QDBusVirtualObject {
    public:
        explicit Object(CancellingPrompter &owner) : m_owner(owner) {}
        QString introspect(const QString &) const override { return {}; }
        bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
        {
            if (message.member() == QStringLiteral("BeginPrompting"))
                ++m_owner.m_prompts;
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                     QStringLiteral("Cancelled")));
            return true;
        }

    private:
        CancellingPrompter &m_owner;
    };

    QString m_name;
    QDBusConnection m_connection;
    std::unique_ptr<Object> m_object;
    bool m_up = false;
    std::atomic<int> m_prompts{0};
};
