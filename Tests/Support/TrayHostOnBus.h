#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>

// A desktop's tray host on a test's own bus, as a panel offers one: it owns
// org.kde.StatusNotifierWatcher, says a host is registered and takes every item that registers.
// So Qt makes its tray items on that bus, and asks the bus each time it checks for a tray. It
// answers on its own connection's thread.
class TrayHostOnBus {
public:
    explicit TrayHostOnBus(const QString &busAddress)
        : m_name(QStringLiteral("tray-host-%1").arg(quintptr(this)))
        , m_connection(QDBusConnection::connectToBus(busAddress, m_name))
        , m_object(std::make_unique<Object>(*this))
    {
        m_up = m_connection.isConnected()
               && m_connection.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), m_object.get())
               && m_connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    ~TrayHostOnBus()
    {
        m_connection.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        QDBusConnection::disconnectFromBus(m_name);
    }
    TrayHostOnBus(const TrayHostOnBus &) = delete;
    TrayHostOnBus &operator=(const TrayHostOnBus &) = delete;

    [[nodiscard]] bool up() const { return m_up; }
    // How many items registered with it.
    [[nodiscard]] int items() const { return m_items; }

private:
    class Object final : public QDBusVirtualObject {
    public:
        explicit Object(TrayHostOnBus &owner) : m_owner(owner) {}
        QString introspect(const QString &) const override
        {
            return QStringLiteral(R"(<interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
</interface>)");
        }
        bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
        {
            // Qt answers the introspection from introspect().
            if (message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable"))
                return false;
            const QString member = message.member();
            QDBusMessage reply = message.createReply();
            if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
                const QString property = message.arguments().value(1).toString();
                QVariant value;
                if (property == QLatin1String("IsStatusNotifierHostRegistered"))
                    value = true;
                else if (property == QLatin1String("ProtocolVersion"))
                    value = 0;
                else
                    value = QStringList{};
                reply << QVariant::fromValue(QDBusVariant(value));
            } else if (member == QLatin1String("RegisterStatusNotifierItem")) {
                ++m_owner.m_items;
            }
            m_owner.m_connection.send(reply);
            return true;
        }

    private:
        TrayHostOnBus &m_owner;
    };

    QString m_name;
    QDBusConnection m_connection;
    std::unique_ptr<Object> m_object;
    bool m_up = false;
    std::atomic<int> m_items{0};
};
