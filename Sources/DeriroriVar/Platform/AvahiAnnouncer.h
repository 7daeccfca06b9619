#pragma once
#include <QString>

#include <mutex>

struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiThreadedPoll;

// Announces the desk's video listener on the local network through the Avahi daemon, so the
// phone app finds it by service type. A name taken by another machine moves to Avahi's next
// alternative ("voze #2" …). Without a daemon the desk runs unannounced, says so once in the
// trace, and announces itself should a daemon appear later. Avahi's callbacks run on its own
// poll thread.
class AvahiAnnouncer
{
public:
    AvahiAnnouncer(QString name, QString type, quint16 port);
    ~AvahiAnnouncer(); // withdraws the announcement
    AvahiAnnouncer(const AvahiAnnouncer &) = delete;
    AvahiAnnouncer &operator=(const AvahiAnnouncer &) = delete;

    void start();
    // The name the service is registered under once established; empty before. Any thread.
    [[nodiscard]] QString establishedName() const;

private:
    static void onClient(AvahiClient *client, int state, void *self);
    static void onGroup(AvahiEntryGroup *group, int state, void *self);
    void publish(AvahiClient *client);

    QString m_name;
    const QString m_type;
    const quint16 m_port;

    AvahiThreadedPoll *m_poll = nullptr;
    AvahiClient *m_client = nullptr;
    AvahiEntryGroup *m_group = nullptr; // poll thread only
    bool m_saidUnannounced = false;     // poll thread only

    mutable std::mutex m_lock;
    QString m_established;
};
