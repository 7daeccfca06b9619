#pragma once
#include <QList>
#include <QString>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

class LoopThread;
class ParentDesk;

struct ParentListenerConfig {
    bool enabled = true; // false: the desk serves no parent pages at all
    // Ports tried in order, none letting the system choose; empty: the parent gate's plan for
    // the preferred port.
    QList<std::optional<quint16>> plan;
    bool loopbackOnly = false; // else every IPv4 address: the parent's phone is elsewhere on the network
    qsizetype maxHeadBytes = 8 * 1024;
    qsizetype maxBodyBytes = 4 * 1024; // a phone number form is far smaller
    // A client that has not sent its whole request by then is dropped without an answer, and
    // one that has not sent a whole head by headTimeoutMs already.
    int requestTimeoutMs = 5000;
    int headTimeoutMs = 2000;
    // Connections served at once, in all and from one address; more are closed unanswered,
    // except that with all places taken the oldest connection that has not sent a whole head
    // gives way to the newcomer.
    int maxConnections = 32;
    int maxPerPeer = 4;
    int writeTimeoutMs = 5000;
    // How long a bind waits for the desk to take the number and hand out the parent's secret.
    int bindWaitMs = 3000;
};

// The parent pages on the local network. A parent's phone opens the pairing link's page,
// binds with a phone number and from then on reaches only its own page, which needs the
// pairing token and the secret handed out at binding. Everything the parent may do goes to
// the desk through ParentDesk's hooks; what the pages show comes from its snapshot. Accepted
// on a thread of its own ("zizivizo.parent"), each connection served on its own thread with
// deadlines and size caps and a bound per address, so slow peers hold only their own
// connections; a client that goes away early costs nothing but its connection. A request
// whose Host is not the address it reached (with the port) is answered 421, so a page of
// another site cannot reach these pages through a name of its own.
//
// GET  /?token=&key=         the page for whoever asks: expired, bind form or the parent's page
// POST /bind?token=          form "phone=…"; then on to the parent's own page
// POST /release?token=&key=  releases the held answer; then back to the parent's page
// POST /grant?token=&key=&grant=always|today|week|hour, POST /revoke?token=&key=
// GET  /pending?token=&key=  the open request as JSON (never the answer)
// GET  /health               {"ok":true,"port":…,"bound":…}
class ParentListener
{
public:
    using Config = ParentListenerConfig;
    explicit ParentListener(ParentDesk &desk, Config config = {});
    ~ParentListener(); // stops serving and closes the port
    ParentListener(const ParentListener &) = delete;
    ParentListener &operator=(const ParentListener &) = delete;

    // Opens the first port of the plan that can be had on every IPv4 address and tells the
    // desk through its port hook, or through its listen-failed hook when none could be had.
    // Later calls do nothing.
    void start(quint16 preferred);
    // The port served; 0 while none is.
    [[nodiscard]] quint16 port() const { return m_port; }

    struct Request;
    struct Reply;

private:
    struct Connection;
    void pass();
    void serveConnection(const std::shared_ptr<Connection> &connection);
    void serve(Connection &connection, const QByteArray &host);
    // Whether a connection from this address may be served; with the table full, the oldest
    // connection that has not sent a whole head is ended to make room. Under m_gate.
    [[nodiscard]] bool admit(const QString &from);
    // Ends and joins the connections that are done, or all of them.
    void reap(bool all);
    [[nodiscard]] std::optional<Request> readRequest(Connection &connection);
    [[nodiscard]] Reply respond(const Request &request);
    [[nodiscard]] Reply bind(const Request &request);
    [[nodiscard]] bool waitForBinding(const QString &oldToken);

    ParentDesk &m_desk;
    const Config m_config;
    bool m_started = false;
    int m_listenFd = -1;
    std::atomic<quint16> m_port{0};
    std::unique_ptr<LoopThread> m_loop;
    std::mutex m_gate; // m_connections
    std::list<std::shared_ptr<Connection>> m_connections;
    // A bind holds it from its token check until the desk has replaced the token, so no
    // second bind can use the token that is about to go.
    std::mutex m_bindLock;
};
