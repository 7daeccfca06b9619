/*
 * Registers one network service with the Avahi daemon and keeps it registered across name clashes
 * and daemon restarts. start() checks the system bus, then creates the poll loop and the client;
 * from there the callbacks drive everything. onClient follows the daemon and calls publish() when
 * it runs, publish() fills and commits the entry group, and onGroup learns whether the name held,
 * renaming and publishing again if not. m_name changes inside these callbacks, so other threads
 * read the copy in m_established, under m_lock.
 */
#include "Platform/AvahiAnnouncer.h"

#include "Platform/BusReach.h"
#include "Support/LiveProof.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

AvahiAnnouncer::AvahiAnnouncer(QString name, QString type, quint16 port)
    : m_name(std::move(name)), m_type(std::move(type)), m_port(port)
{
}

AvahiAnnouncer::~AvahiAnnouncer()
{
    // The thread stops first, so no callback can run while the client is freed; the client goes
    // before the poll object it is attached to.
    if (m_poll)
        avahi_threaded_poll_stop(m_poll);
    if (m_client)
        avahi_client_free(m_client); // frees the group too
    if (m_poll)
        avahi_threaded_poll_free(m_poll);
}

void AvahiAnnouncer::start()
{
    // A set m_poll marks the announcer as started, so a second call makes no second client. After
    // a bus that did not answer it is still null, and start() may be called again.
    if (m_poll)
        return;
    // avahi reaches its daemon over the system bus and waits there with no limit, and the
    // quit joins this thread: a bus that does not answer its greeting means no announcement.
    if (!BusReach::answers(BusReach::systemAddress(), BusReach::greetLimitMs)) {
        LiveProof::status(QStringLiteral("bonjour off: the system bus does not answer; the desk runs unannounced"));
        return;
    }
    m_poll = avahi_threaded_poll_new();
    if (!m_poll) {
        LiveProof::status(QStringLiteral("bonjour off: no poll thread; the desk runs unannounced"));
        return;
    }
    int error = 0;
    // Locked so the first callbacks, which run inside avahi_client_new, see m_client set.
    avahi_threaded_poll_lock(m_poll);
    // With NO_FAIL a missing daemon is no error: the client is made anyway, reports that it is
    // connecting, and reaches RUNNING once a daemon appears.
    m_client = avahi_client_new(avahi_threaded_poll_get(m_poll), AVAHI_CLIENT_NO_FAIL,
                                [](AvahiClient *c, AvahiClientState s, void *self) { onClient(c, int(s), self); },
                                this, &error);
    avahi_threaded_poll_unlock(m_poll);
    if (!m_client) {
        LiveProof::status(QStringLiteral("bonjour off: ") + QString::fromUtf8(avahi_strerror(error))
                          + QStringLiteral("; the desk runs unannounced"));
        return;
    }
    avahi_threaded_poll_start(m_poll);
}

QString AvahiAnnouncer::establishedName() const
{
    const std::lock_guard lock(m_lock);
    return m_established;
}

void AvahiAnnouncer::onClient(AvahiClient *client, int state, void *self)
{
    auto *me = static_cast<AvahiAnnouncer *>(self);
    switch (AvahiClientState(state)) {
    case AVAHI_CLIENT_S_RUNNING:
        // Passes on the callback's own client, because m_client is not assigned until
        // avahi_client_new returns and a first callback may come before that.
        me->publish(client);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The host name changes; the service is added again once the daemon runs.
        if (me->m_group)
            avahi_entry_group_reset(me->m_group);
        break;
    case AVAHI_CLIENT_CONNECTING:
    case AVAHI_CLIENT_FAILURE:
        // The flag is not cleared again, so a daemon that comes and goes gives one trace line.
        if (!me->m_saidUnannounced) {
            me->m_saidUnannounced = true;
            LiveProof::status(QStringLiteral("bonjour off: no avahi daemon; the desk runs unannounced"));
        }
        // The group belonged to the lost connection; with the pointer null, publish() makes a new
        // one at the next RUNNING.
        if (me->m_group) {
            avahi_entry_group_free(me->m_group);
            me->m_group = nullptr;
        }
        {
            const std::lock_guard lock(me->m_lock);
            me->m_established.clear();
        }
        break;
    }
}

void AvahiAnnouncer::onGroup(AvahiEntryGroup *group, int state, void *self)
{
    auto *me = static_cast<AvahiAnnouncer *>(self);
    switch (AvahiEntryGroupState(state)) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED: {
        const std::lock_guard lock(me->m_lock);
        me->m_established = me->m_name;
        LiveProof::status(QStringLiteral("bonjour up name=") + me->m_name + QStringLiteral(" port=")
                          + QString::number(me->m_port));
        break;
    }
    // Another machine on the network holds the name, found only after the commit. The new name
    // stays in m_name, so later publishing starts from it.
    case AVAHI_ENTRY_GROUP_COLLISION: {
        char *next = avahi_alternative_service_name(me->m_name.toUtf8().constData());
        LiveProof::status(QStringLiteral("bonjour name taken: ") + me->m_name + QStringLiteral(" -> ")
                          + QString::fromUtf8(next));
        me->m_name = QString::fromUtf8(next);
        avahi_free(next);
        // Emptied first, as publish() returns at once for a group that still has entries.
        avahi_entry_group_reset(group);
        me->publish(avahi_entry_group_get_client(group));
        break;
    }
    case AVAHI_ENTRY_GROUP_FAILURE:
        LiveProof::status(QStringLiteral("bonjour failed: ")
                          + QString::fromUtf8(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group)))));
        break;
    default:
        break;
    }
}

void AvahiAnnouncer::publish(AvahiClient *client)
{
    if (!m_group) {
        m_group = avahi_entry_group_new(
            client, [](AvahiEntryGroup *g, AvahiEntryGroupState s, void *self) { onGroup(g, int(s), self); }, this);
        if (!m_group) {
            LiveProof::status(QStringLiteral("bonjour failed: ")
                              + QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
            return;
        }
    }
    // RUNNING can come again while the service is still in the group; adding it twice would clash
    // with itself.
    if (!avahi_entry_group_is_empty(m_group))
        return;
    for (;;) {
        const int result = avahi_entry_group_add_service(
            m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), m_name.toUtf8().constData(),
            m_type.toUtf8().constData(), nullptr, nullptr, m_port, nullptr);
        // Here the clash is local, reported at once by the daemon on this machine, so the loop
        // tries the next name: "voze", then "voze #2", then "voze #3".
        if (result == AVAHI_ERR_COLLISION) {
            char *next = avahi_alternative_service_name(m_name.toUtf8().constData());
            m_name = QString::fromUtf8(next);
            avahi_free(next);
            continue;
        }
        // Adding only fills the group; the commit asks the daemon to register it, and the outcome
        // arrives later in onGroup.
        if (result < 0 || avahi_entry_group_commit(m_group) < 0)
            LiveProof::status(QStringLiteral("bonjour failed: ") + QString::fromUtf8(avahi_strerror(result)));
        return;
    }
}
