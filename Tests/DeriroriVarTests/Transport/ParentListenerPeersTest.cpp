#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Transport/ParentDesk.h"
#include "Transport/ParentListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// A raw client on loopback, from 127.0.0.1 or the loopback address source: what it sends, and
// whether the listener answered or closed.
class Client {
public:
    explicit Client(quint16 port, const QByteArray &source = {})
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (!source.isEmpty()) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, source.constData(), &from.sin_addr);
            (void)::bind(m_fd, reinterpret_cast<const sockaddr *>(&from), sizeof from);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(m_fd); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    void send(const QByteArray &bytes) const { (void)!::write(m_fd, bytes.constData(), size_t(bytes.size())); }
    // Everything until the listener closes, or nullopt when it has not closed within waitMs.
    [[nodiscard]] std::optional<QByteArray> untilClosed(int waitMs) const
    {
        QByteArray got;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd wait{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&wait, 1, int(left.count())) <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n <= 0)
                return got;
            got.append(chunk, n);
        }
    }
    [[nodiscard]] bool connected() const { return m_connected; }

private:
    int m_fd = -1;
    bool m_connected = false;
};

QByteArray get(const QByteArray &target, const QByteArray &host)
{
    return "GET " + target + " HTTP/1.1\r\n" + (host.isNull() ? QByteArray() : "Host: " + host + "\r\n") + "\r\n";
}

// A listener on loopback whose deadlines are far longer than any wait here, so that an answer
// that comes at all comes because the listener did not wait for the slow peers.
class ParentListenerPeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ParentDesk::Snap snap;
        snap.token = QStringLiteral("PAIRTOKEN");
        snap.phase = QStringLiteral("lan");
        desk.setSnap(snap);
        config.plan = {std::nullopt};
        config.loopbackOnly = true;
        config.requestTimeoutMs = 60000;
        config.headTimeoutMs = 60000;
        config.maxPerPeer = 4;
        start(config);
    }
    void start(const ParentListener::Config &config)
    {
        listener.reset();
        listener = std::make_unique<ParentListener>(desk, config);
        listener->start(0);
        ASSERT_NE(listener->port(), 0);
        host = "127.0.0.1:" + QByteArray::number(listener->port());
    }

    TestEnvironment env;
    ParentDesk desk;
    ParentListener::Config config; // the one SetUp starts with
    std::unique_ptr<ParentListener> listener;
    QByteArray host;
};

}

// Silent peers hold only their own connections: a parent's request is answered while they wait.
TEST_F(ParentListenerPeers, SlowPeersDoNotHoldAParentsRequest)
{
    std::list<Client> slow;
    for (int i = 0; i < 3; ++i) {
        slow.emplace_back(listener->port());
        slow.back().send("GET /?token=PAIR");
    }
    Client parent(listener->port());
    parent.send(get("/health", host));
    const std::optional<QByteArray> answer = parent.untilClosed(5000);
    ASSERT_TRUE(answer.has_value()) << "no answer while three peers stall";
    EXPECT_TRUE(answer->startsWith("HTTP/1.1 200")) << answer->left(60).toStdString();
    for (const Client &c : slow)
        EXPECT_EQ(c.untilClosed(0), std::nullopt) << "a slow peer keeps its own connection until its deadline";
}

// One address gets a few connections at once; the next is closed unanswered, and its place
// comes back once one of them ends.
TEST_F(ParentListenerPeers, OneAddressHoldsOnlyAFewConnections)
{
    std::list<Client> held;
    for (int i = 0; i < 4; ++i) {
        held.emplace_back(listener->port());
        held.back().send("GET / HTTP/1.1\r\n");
    }
    // The listener takes connections in order; the first four hold their places by now once a
    // fifth is answered, so the fifth is the one turned away.
    Client extra(listener->port());
    extra.send(get("/health", host));
    const std::optional<QByteArray> refused = extra.untilClosed(5000);
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->isEmpty()) << refused->left(60).toStdString();

    held.pop_front();
    // The place comes back once the listener has seen that connection end, which a loaded
    // machine may take a while to get to.
    std::optional<QByteArray> answer;
    QElapsedTimer waited;
    waited.start();
    while (!(answer && !answer->isEmpty()) && waited.elapsed() < 10000) {
        if (answer)
            QThread::msleep(20);
        Client again(listener->port());
        again.send(get("/health", host));
        answer = again.untilClosed(5000);
    }
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->startsWith("HTTP/1.1 200"));
}

// A peer that has not sent a whole head soon is closed, long before the request's deadline.
TEST_F(ParentListenerPeers, AHeadThatDoesNotComeClosesTheConnection)
{
    config.headTimeoutMs = 200;
    start(config);
    Client dribble(listener->port());
    dribble.send("GET /?token=PAIRTOKEN HTTP/1.1\r\nHo");
    const std::optional<QByteArray> got = dribble.untilClosed(5000);
    ASSERT_TRUE(got.has_value()) << "still open after 5 s";
    EXPECT_TRUE(got->isEmpty());

    // A head that came whole waits for its body up to the request's own deadline.
    Client body(listener->port());
    body.send("POST /bind?token=PAIRTOKEN HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 20\r\n\r\nphone=1");
    EXPECT_EQ(body.untilClosed(600), std::nullopt);
}

// Only the address the request reached names these pages: a page of another site that points
// its own name at the desk is answered 421 and reaches nothing.
TEST_F(ParentListenerPeers, TheHostMustBeTheDesksAddress)
{
    struct Case {
        const char *name;
        QByteArray host;
        QByteArray status;
    };
    const Case cases[] = {
        {"the address and port", host, "HTTP/1.1 200"},
        {"another name", "evil.example:" + QByteArray::number(listener->port()), "HTTP/1.1 421"},
        {"the address without its port", "127.0.0.1", "HTTP/1.1 421"},
        {"another port", "127.0.0.1:1", "HTTP/1.1 421"},
        {"none", QByteArray(), "HTTP/1.1 421"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Client client(listener->port());
        client.send(get("/?token=PAIRTOKEN", c.host));
        const std::optional<QByteArray> answer = client.untilClosed(5000);
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->startsWith(c.status)) << answer->left(60).toStdString();
        EXPECT_EQ(answer->contains("PAIRTOKEN"), c.status == "HTTP/1.1 200");
    }
    Client twice(listener->port());
    twice.send("GET /health HTTP/1.1\r\nHost: " + host + "\r\nHost: evil.example\r\n\r\n");
    EXPECT_TRUE(twice.untilClosed(5000).value_or("").startsWith("HTTP/1.1 400"));
}

// A host with many addresses that only opens connections fills the table; those that have not
// sent a whole head give way to a newcomer, oldest first, while a request whose head came
// whole keeps its place.
TEST_F(ParentListenerPeers, PeersWithoutAWholeHeadGiveWayWhenTheTableIsFull)
{
    struct Case {
        const char *name;
        QByteArray sent; // by each of the held sockets; "<host>" stands for the desk's address
        bool answered;
    };
    const Case cases[] = {
        {"idle sockets", {}, true},
        {"half a head each", "GET /?token=PAIRTOKEN HTTP/1.1\r\nHo", true},
        {"whole heads waiting for their bodies",
         "POST /bind?token=PAIRTOKEN HTTP/1.1\r\nHost: <host>\r\nContent-Length: 20\r\n\r\n", false},
    };
    constexpr int addresses = 8;
    constexpr int socketsEach = 6;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(config); // a fresh table
        QByteArray sent = c.sent;
        sent.replace("<host>", host);
        std::vector<std::unique_ptr<Client>> held;
        for (int a = 0; a < addresses; ++a) {
            const QByteArray source = "127.0.0." + QByteArray::number(11 + a);
            for (int i = 0; i < socketsEach; ++i) {
                held.push_back(std::make_unique<Client>(listener->port(), source));
                ASSERT_TRUE(held.back()->connected());
                if (!sent.isEmpty())
                    held.back()->send(sent);
            }
        }
        // Taken in order: each address has its places, and its later sockets are closed
        // unanswered; the table is full.
        for (size_t i = 0; i < held.size(); ++i) {
            const bool placed = int(i) % socketsEach < config.maxPerPeer;
            SCOPED_TRACE(i);
            EXPECT_EQ(held[i]->untilClosed(placed ? 1 : 5000), placed ? std::nullopt : std::optional<QByteArray>(""));
        }

        // Bytes a connection's thread has not read yet count as no head: the whole heads are
        // given a moment to be read before the newcomer comes.
        if (!c.answered)
            QThread::msleep(500);
        Client parent(listener->port(), "127.0.0.2");
        parent.send(get("/health", host));
        const std::optional<QByteArray> answer = parent.untilClosed(5000);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->startsWith("HTTP/1.1 200"), c.answered) << answer->left(60).toStdString();
        // The oldest gave way, unanswered; the rest keep their places.
        EXPECT_EQ(held.front()->untilClosed(c.answered ? 5000 : 1), c.answered ? std::optional<QByteArray>("") : std::nullopt);
        for (size_t i = 1; i < held.size(); ++i)
            if (int(i) % socketsEach < config.maxPerPeer)
                EXPECT_EQ(held[i]->untilClosed(1), std::nullopt) << i;
    }
}
