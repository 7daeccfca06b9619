#pragma once
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// How the desks of one user find and tell each other: the first owns a well-known name on the
// session bus and takes notifications posted to its object there; a later one looks up the
// name's owner and posts to it. Only a caller of the same Unix user is listened to. Main
// thread.
class DeskInstanceBus : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tamrel.zizivizo.mac.Desk")
public:
    inline static const QString serviceName = QStringLiteral("com.tamrel.zizivizo.mac");
    inline static const QString objectPath = QStringLiteral("/com/tamrel/zizivizo/mac");
    inline static const QString interfaceName = QStringLiteral("com.tamrel.zizivizo.mac.Desk");
    // How long a post waits for the running desk to take it. The poster stays on the bus until
    // then: the desk asks the bus who posted, and a poster already gone reads as a stranger, so
    // a busy desk would refuse (and lose) the post.
    static constexpr int postTimeoutMs = 25000;

    explicit DeskInstanceBus(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // Whether a session bus answers at all.
    [[nodiscard]] bool connected() const;
    // Owns the name and puts the receiving object on the bus; false when either cannot be had.
    bool listen();
    // The process that owns the name, when that is another one.
    [[nodiscard]] std::optional<qint64> ownerPid() const;
    // Hands one notification to the name's owner; whether it took it within postTimeoutMs.
    bool post(const QString &name, const QVariantMap &userInfo) const;

public Q_SLOTS:
    // Called over the bus by another desk.
    Q_SCRIPTABLE void Post(const QString &name, const QVariantMap &userInfo);

Q_SIGNALS:
    // A notification from a desk of the same user, delivered after the call has returned.
    void posted(const QString &name, const QVariantMap &userInfo);

private:
    QDBusConnection m_bus;
};
