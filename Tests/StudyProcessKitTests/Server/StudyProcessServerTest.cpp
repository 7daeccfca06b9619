/*
 * Runs a real StudyProcessServer on local ports and checks what comes back over the network. Site
 * supplies the server's data through callbacks and counts the calls that matter; curl sends
 * ordinary requests, while the socket helpers send broken, slow or silent ones. The tests block
 * while they wait for a reply, so the server has to answer from another thread. A Site must be
 * started before its port or base address is used. The later tests set short or long limits to
 * tell apart which rule closed a connection.
 */
#include "Server/StudyProcessServer.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The one id for which the image callback of Site returns bytes. Other ids give nullopt, which the
// server answers with 404.
const QString photoID = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString cloudURL = QStringLiteral("https://study.example.cn/v1/study-process/0123456789abcdef0123456789abcdef");

// Status 0 means that curl got no HTTP answer at all, for example after a refused connection or a
// timeout.
struct Fetched {
    int status = 0;
    QByteArray headers;
    QByteArray body;
};

// curl against the server, as a browser on the network would ask.
Fetched curl(const QString &url, const QStringList &extra = {})
{
    QTemporaryDir dir;
    const QString body = dir.filePath("body");
    const QString head = dir.filePath("head");
    QProcess p;
    // The option --path-as-is stops curl from tidying dots out of the path, so the server sees
    // what the test wrote. The extra arguments come after the defaults, and curl takes the last
    // --max-time given, so a test can shorten the 5 seconds.
    p.start("curl", QStringList{"-s", "--path-as-is", "--max-time", "5", "-o", body, "-D", head, "-w", "%{http_code}"}
                        + extra + QStringList{url});
    // Longer than curl's own limit of 5 seconds, so curl normally gives up first and its status
    // can still be read.
    p.waitForFinished(10000);
    Fetched out;
    out.status = p.readAllStandardOutput().toInt();
    QFile h(head), b(body);
    // The files may be missing when nothing was received; the fields then stay empty.
    if (h.open(QIODevice::ReadOnly))
        out.headers = h.readAll();
    if (b.open(QIODevice::ReadOnly))
        out.body = b.readAll();
    return out;
}

// A connection from the given loopback address (127.x.y.z stand in for hosts on the network).
int connectFrom(const char *source, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding before connecting sets the address that the server sees as the peer. The source port
    // is left at 0, so the system picks a free one for each connection.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof(from)) != 0
        || ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof(to)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server closed the connection within timeoutMs.
bool closedWithin(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    char byte;
    // A closed connection also counts as readable, and recv then returns 0, or -1 after a reset.
    // If the server sent data instead, recv takes one byte of it and the result is false, so true
    // also means that no reply was waiting.
    return ::poll(&p, 1, timeoutMs) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Returns a connected socket that the caller must close, or -1 if nothing accepts on the port. The
// tests also use the -1 to show that a stopped server has let go of its port.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends until it closes, or until timeoutMs passes without a byte.
QByteArray readAll(int fd, int timeoutMs = 3000)
{
    QByteArray out;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The timeout starts anew after each chunk, so it limits the silence and not the whole
        // reply. The result does not tell a timeout from a close; a test that needs the difference
        // has to look at the socket itself.
        if (::poll(&p, 1, timeoutMs) <= 0)
            return out;
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return out;
        out.append(buffer, n);
    }
}

// Sends raw bytes, optionally ends its side, and returns the whole reply.
QByteArray exchange(int port, const QByteArray &bytes, bool endSide)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return {};
    (void)::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    // Ends only the sending direction. The server sees the end of the request, while the reply can
    // still be read on the same socket.
    if (endSide)
        ::shutdown(fd, SHUT_WR);
    const QByteArray reply = readAll(fd);
    ::close(fd);
    return reply;
}

// A listener that holds a port, as another program would.
struct PortHolder {
    int fd = -1;
    explicit PortHolder(int port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        // Taken on all addresses, so it collides with a server that binds to 0.0.0.0.
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || ::listen(fd, 1) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~PortHolder()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Text that is not a JSON object gives an empty object, so a wrong reply shows up as missing
// values in the checks that follow.
QJsonObject jsonOf(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// A server over a small fixed record, on a port of its own unless the test picks one.
struct Site {
    StudyProcessServer server;
    // Atomic because the callbacks raise the counters while the server is answering, and the test
    // reads them from its own thread.
    std::atomic<int> imageCalls{0};
    std::atomic<int> toggles{0};
    QString lan = QStringLiteral("192.168.1.20");
    int port = 0;

    explicit Site(StudyProcessServer::Limits limits = {})
        : server(limits)
    {
        QList<QJsonObject> events;
        // 45 events make three pages of 20, 20 and 5, so page 2 begins with id 20 and page 3 with
        // id 40.
        for (int i = 0; i < 45; ++i)
            events << QJsonObject{{"id", QString::number(i)}, {"kind", "hands"}, {"t", 1000.0 + i}};
        server.events = [events] { return events; };
        server.talks = [] {
            return QList<QJsonObject>{{{"id", "u1"}, {"title", "面积"}, {"started_at", 5.0}, {"updated_at", 6.0},
                                       {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"text", "怎么算"}}}}}};
        };
        server.image = [this](const QString &id) -> std::optional<QByteArray> {
            ++imageCalls;
            if (id == photoID)
                return QByteArray("\xff\xd8photo\xff\xd9");
            return std::nullopt;
        };
        server.statusExtra = [] {
            return QJsonObject{{"continuous_sync", false}, {"cloud_state", ""}, {"cloud_url", cloudURL}};
        };
        server.toggleSync = [this] {
            ++toggles;
            return QJsonObject{{"ok", true}, {"continuous_sync", true}, {"state", "uploading"}, {"url", ""}};
        };
        server.logo = QByteArray("\x89PNG\r\n\x1a\nlogo");
        // Reads the member on each call and not a copy, so a test can change or clear lan after
        // the Site is built.
        server.lanAddress = [this] { return lan; };
    }
    // Starts on the first free port from a private range.
    void start(int first = 38771, int end = 38871)
    {
        const auto started = server.start(QStringLiteral("0.0.0.0"), first, end);
        // A failed ASSERT leaves only this method, not the test that called it; port then stays 0.
        ASSERT_TRUE(started.ok()) << started.error().message.toStdString();
        port = server.port();
    }
    // Has no slash at the end, so tests append the route. The token is read on each call, so the
    // result changes after setToken.
    [[nodiscard]] QString base() const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(server.token());
    }
};

}

TEST(StudyProcessServer, TakesTheFirstFreePortOfItsRangeAndAdvertisesItWithTheRunToken)
{
    Site site;
    // Holding the first port of the default range forces the server on to the next one, 28772.
    PortHolder taken(StudyProcessServer::firstPort);
    ASSERT_GE(taken.fd, 0) << "port 28771 is in use by something else";
    const auto started = site.server.start();
    ASSERT_TRUE(started.ok()) << started.error().message.toStdString();
    EXPECT_EQ(site.server.port(), 28772);
    const QString token = site.server.token();
    EXPECT_EQ(token.size(), 32);
    // The addresses come one per line, loopback first, then the one for the local network. Taking
    // section 0 therefore gives the one that curl can reach on this machine.
    EXPECT_EQ(started.value(), QStringLiteral("http://127.0.0.1:28772/%1/\nhttp://192.168.1.20:28772/%1/").arg(token));
    EXPECT_TRUE(site.server.isAlive());

    const Fetched page = curl(started.value().section(u'\n', 0, 0));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("<title>学习过程</title>"));

    // A second start while running changes nothing.
    EXPECT_EQ(site.server.start().value(), started.value());
    EXPECT_EQ(site.server.port(), 28772);
    // Stopped, the port is free and the addresses are gone; it starts again.
    site.server.stop();
    EXPECT_FALSE(site.server.isAlive());
    EXPECT_EQ(site.server.advertisedURL(), "");
    // A failed connection shows that the port itself was released, not just that the server
    // reports itself as stopped.
    EXPECT_LT(connectTo(28772), 0);
    ASSERT_TRUE(site.server.start().ok());
    EXPECT_EQ(curl(site.server.advertisedURL().section(u'\n', 0, 0)).status, 200);
}

TEST(StudyProcessServer, EveryPortTakenIsAnErrorWithTheSystemsReason)
{
    // Below the system's range of passing ports, so no connection of a test running beside
    // this one holds one of them.
    std::vector<std::unique_ptr<PortHolder>> held;
    for (int port = 28900; port < 28903; ++port) {
        // Held through pointers, so a growing vector moves the pointers and never copies a holder,
        // whose destructor would close the descriptor.
        held.push_back(std::make_unique<PortHolder>(port));
        ASSERT_GE(held.back()->fd, 0) << "port " << port << " is in use by something else";
    }
    StudyProcessServer server;
    // The end of the range is not tried: 28900 to 28903 covers just the three held ports.
    const auto started = server.start(QStringLiteral("0.0.0.0"), 28900, 28903);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().message, "学习过程端口都在用: Address already in use");
    EXPECT_FALSE(server.isAlive());
    EXPECT_EQ(server.advertisedURL(), "");
    // An empty range tries no port, so there is no system error to put after the colon.
    EXPECT_EQ(server.start(QStringLiteral("0.0.0.0"), 28900, 28900).error().message, "学习过程端口都在用: ");
}

TEST(StudyProcessServer, AnswersItsRoutesOnlyBelowTheRunToken)
{
    Site site;
    site.start();
    // Must come after start, since the port is 0 until then.
    const QString t = site.base();
    const QString root = QStringLiteral("http://127.0.0.1:%1").arg(site.port);
    const QString phone = QStringLiteral("http://192.168.1.20:%1/%2/").arg(site.port).arg(site.server.token());
    struct Case {
        QString name;
        QString url;
        QStringList extra;
        int status;
        QByteArray type;
        std::function<void(const QByteArray &)> check;
    };
    const auto contains = [](const char *text) {
        return [text](const QByteArray &body) { EXPECT_TRUE(body.contains(text)) << body.toStdString(); };
    };
    // Builds a check for one page of the 45 events: the page number, the totals and the id of its
    // first event.
    const auto pageOf = [](qint64 page, qint64 first) {
        return [page, first](const QByteArray &body) {
            const QJsonObject o = jsonOf(body);
            EXPECT_EQ(o.value("page").toInteger(), page);
            EXPECT_EQ(o.value("pages").toInteger(), 3);
            EXPECT_EQ(o.value("total").toInteger(), 45);
            EXPECT_EQ(o.value("events").toArray().first().toObject().value("id").toString(), QString::number(first));
        };
    };
    const QByteArray json = "application/json; charset=utf-8";
    const QByteArray plain = "text/plain; charset=utf-8";
    // Unless a check says more, a row tests only the status and headers. A missing or unusable
    // page number gives the last page, 3, while +2 is read as 2. For the cloud code, a blank u
    // falls back to the cloud_url from statusExtra, while an ftp address or one that leads to the
    // page's own qr.svg gets 404.
    const QList<Case> cases{
        {"page", t + "/", {}, 200, "text/html; charset=utf-8", contains("学习过程")},
        {"page by name, query ignored", t + "/index.html?x=1", {}, 200, "text/html; charset=utf-8", contains("学习过程")},
        {"names are case-sensitive", t + "/Index.html", {}, 404, plain, {}},
        {"no token", root + "/", {}, 404, plain, {}},
        {"no token, index", root + "/index.html", {}, 404, plain, {}},
        {"token without slash", t, {}, 404, plain, {}},
        {"another token", root + "/0123456789abcdef0123456789abcdef/status", {}, 404, plain, {}},
        {"status feed without token", root + "/status", {}, 404, plain, {}},
        {"photo without token", root + "/p/" + photoID, {}, 404, plain, {}},
        {"status", t + "/status", {}, 200, json, [&](const QByteArray &body) {
             EXPECT_EQ(jsonOf(body), (QJsonObject{{"phone", phone}, {"continuous_sync", false}, {"cloud_state", "idle"},
                                                  {"cloud_url", cloudURL}}));
         }},
        {"events, no page: the last", t + "/events", {}, 200, json, pageOf(3, 40)},
        {"events, page=abc: the last", t + "/events?page=abc", {}, 200, json, pageOf(3, 40)},
        {"events, page=+2", t + "/events?page=+2", {}, 200, json, pageOf(2, 20)},
        {"talks", t + "/talks", {}, 200, json, contains("\"title\":\"面积\"")},
        {"photo", t + "/p/" + photoID, {}, 200, "image/jpeg", [](const QByteArray &b) { EXPECT_EQ(b, "\xff\xd8photo\xff\xd9"); }},
        {"unknown photo", t + "/p/ffffffffffffffff", {}, 404, plain, {}},
        {"logo", t + "/logo.png", {}, 200, "image/png", contains("PNG")},
        {"lan qr", t + "/qr.svg", {}, 200, "image/svg+xml", contains("<svg")},
        {"cloud qr from status", t + "/cloud-qr.svg?u=%20", {}, 200, "image/svg+xml", contains("<svg")},
        {"cloud qr of the page's own code", t + "/cloud-qr.svg?u=http%3A%2F%2Fa.example%2Fqr.svg", {}, 404, plain, {}},
        {"cloud qr, ftp", t + "/cloud-qr.svg?u=ftp://a.example/x", {}, 404, plain, {}},
        {"head", t + "/", {"-X", "HEAD"}, 404, plain, {}},
        {"put sync", t + "/sync", {"-X", "PUT"}, 404, plain, {}},
        {"post status", t + "/status", {"-X", "POST"}, 404, plain, {}},
        {"post sync without token", root + "/sync", {"-X", "POST"}, 404, plain, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const Fetched f = curl(c.url, c.extra);
        EXPECT_EQ(f.status, c.status);
        EXPECT_TRUE(f.headers.contains("Content-Type: " + c.type + "\r\n")) << f.headers.toStdString();
        EXPECT_TRUE(f.headers.contains("Cache-Control: no-store\r\n"));
        EXPECT_TRUE(f.headers.contains("Connection: close\r\n"));
        // Refusals carry no text, so a wrong token and an unknown route look the same from
        // outside.
        if (c.status != 200) {
            EXPECT_TRUE(f.body.isEmpty());
        }
        // Rows with {} hold an empty std::function, and calling that would throw.
        if (c.check)
            c.check(f.body);
    }
    // The table has already sent a PUT to sync and a POST without the token. Neither may have
    // reached the callback; the proper POST that follows brings the count to 1.
    EXPECT_EQ(site.toggles, 0);
    const Fetched toggled = curl(t + "/sync", {"-X", "POST"});
    EXPECT_EQ(toggled.status, 200);
    EXPECT_EQ(jsonOf(toggled.body).value("state").toString(), "uploading");
    EXPECT_EQ(site.toggles, 1);
}

TEST(StudyProcessServer, APhotoPathWithASlashIsRefusedBeforeAnyLookUp)
{
    Site site;
    site.start();
    // One path has a plain slash and two have it written as %2F, so the test for a slash has to
    // see the decoded name.
    for (const QString &path : {QStringLiteral("/p/ab/cd"), QStringLiteral("/p/%2Fetc"), QStringLiteral("/p/..%2F..%2Fetc")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(curl(site.base() + path).status, 404);
    }
    // The 404 alone could also come from the callback not knowing the id. A count of 0 shows that
    // it was never asked.
    EXPECT_EQ(site.imageCalls, 0);
}

TEST(StudyProcessServer, WithoutANetworkOnlyTheLoopbackAddressIsAdvertised)
{
    Site site;
    // Cleared before start, so the server finds no network address. It then advertises one line,
    // reports an empty phone address and has nothing to draw as a code.
    site.lan.clear();
    site.start();
    EXPECT_EQ(site.server.advertisedURL(), site.base() + "/");
    EXPECT_EQ(jsonOf(curl(site.base() + "/status").body).value("phone").toString(), "");
    EXPECT_EQ(curl(site.base() + "/qr.svg").status, 404);
}

TEST(StudyProcessServer, MalformedRequestsGetAnEmpty400)
{
    Site site;
    site.start();
    const QByteArray path = "/" + site.server.token().toLatin1() + "/status";
    // Compared as a prefix, so headers after Content-Length are left open.
    const QByteArray bad = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 0\r\n";
    struct Case {
        const char *name;
        QByteArray request;
    };
    for (const Case &c : {Case{"one word", "GET\r\n\r\n"}, Case{"line feed before the request line", "\nGET " + path + " HTTP/1.1\r\n\r\n"},
                          Case{"line feeds only", "GET " + path + " HTTP/1.1\nHost: x\n\n"},
                          Case{"not UTF-8", "GET " + path + " HTTP/1.1\r\nX: \xff\xfe\r\n\r\n"},
                          Case{"nothing", ""}}) {
        SCOPED_TRACE(c.name);
        // The sending side is closed because some of these requests never reach the blank line
        // that ends a header, and the server would otherwise go on waiting for more.
        EXPECT_TRUE(exchange(site.port, c.request, true).startsWith(bad));
    }
    // The same path with proper line ends gets 200, which shows that the form of the requests
    // above was refused and not their address.
    EXPECT_TRUE(exchange(site.port, "GET " + path + " HTTP/1.1\r\n\r\n", true).startsWith("HTTP/1.1 200 OK\r\n"));
}

TEST(StudyProcessServer, ADeclaredBodyIsReadWholeBeforeTheReply)
{
    Site site;
    site.start();
    const int fd = connectTo(site.port);
    ASSERT_GE(fd, 0);
    // Announces 10 bytes of body but sends 5, so the request is still incomplete.
    const QByteArray head = "POST /" + site.server.token().toLatin1() + "/sync HTTP/1.1\r\nContent-Length: 10\r\n\r\n01234";
    ASSERT_EQ(::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL), head.size());
    // 300 ms of silence with no toggle counted shows that the server waits for the rest and does
    // not act on half a request.
    EXPECT_TRUE(readAll(fd, 300).isEmpty());
    EXPECT_EQ(site.toggles, 0);
    ASSERT_EQ(::send(fd, "56789", 5, MSG_NOSIGNAL), 5);
    EXPECT_TRUE(readAll(fd).startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(site.toggles, 1);
    ::close(fd);
}

TEST(StudyProcessServer, ASilentPeerNeitherBlocksTheNextNorStaysForever)
{
    StudyProcessServer::Limits limits;
    limits.readTimeoutMs = 1500;
    Site site(limits);
    site.start();
    const int silent = connectTo(site.port);
    ASSERT_GE(silent, 0);
    const int halfway = connectTo(site.port);
    ASSERT_GE(halfway, 0);
    ASSERT_GT(::send(halfway, "GET /", 5, MSG_NOSIGNAL), 0);

    // The limit of 1 second is shorter than the 1.5 seconds allowed for reading, so the answer
    // cannot have waited for the silent sockets to reach that limit.
    const Fetched status = curl(site.base() + "/status", {"--max-time", "1"});
    EXPECT_EQ(status.status, 200);
    // At the deadline both are closed without a reply.
    EXPECT_EQ(readAll(silent, 5000), "");
    EXPECT_EQ(readAll(halfway, 5000), "");
    char byte;
    // readAll returns nothing for a quiet socket as well as for a closed one. Here 0 means closed,
    // while an open socket without data would give -1.
    EXPECT_EQ(::recv(silent, &byte, 1, MSG_DONTWAIT), 0) << "closed by the server";
    ::close(silent);
    ::close(halfway);
}

TEST(StudyProcessServer, APeerThatLeavesBeforeItsReplyDoesNotEndTheProcess)
{
    // Writing to a closed connection raises SIGPIPE unless the server prevents it.
    const auto previous = std::signal(SIGPIPE, SIG_DFL);
    Site site;
    // 8 MiB is meant to be more than the socket buffers take at once, so the server is still
    // writing when the peer leaves.
    const QByteArray big(8 * 1024 * 1024, 'x');
    site.server.image = [&big](const QString &) { return std::optional<QByteArray>(big); };
    site.start();
    const QByteArray request = "GET /" + site.server.token().toLatin1() + "/p/" + photoID.toLatin1() + " HTTP/1.1\r\n\r\n";
    for (int i = 0; i < 3; ++i) {
        const int fd = connectTo(site.port);
        ASSERT_GE(fd, 0);
        ASSERT_GT(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL), 0);
        char some[1024];
        pollfd p{fd, POLLIN, 0};
        // Waits for the first bytes of the reply, so that the reset comes in the middle of writing
        // and not before it.
        ASSERT_EQ(::poll(&p, 1, 3000), 1);
        (void)::recv(fd, some, sizeof(some), 0);
        // Reset rather than a polite close, so the server's next write fails.
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        ::close(fd);
    }
    EXPECT_EQ(curl(site.base() + "/status").status, 200);
    std::signal(SIGPIPE, previous);
}

TEST(StudyProcessServer, TheLanAddressIsADottedQuadOffLoopbackOrNothing)
{
    const QString lan = StudyProcessServer::lanIPv4();
    // A machine without a network gives an empty text, which is a valid result and leaves nothing
    // more to check.
    if (!lan.isEmpty()) {
        EXPECT_FALSE(lan.startsWith("127."));
        in_addr parsed{};
        EXPECT_EQ(::inet_pton(AF_INET, lan.toLatin1().constData(), &parsed), 1) << lan.toStdString();
    }
}

TEST(StudyProcessServer, AHostThatOnlyOpensConnectionsCannotKeepAPairedParentOut)
{
    StudyProcessServer::Limits limits;
    // With both limits at a minute, a socket that closes within this test was closed by the rules
    // on numbers and not by a timeout.
    limits.tokenTimeoutMs = 60000; // the stranger's sockets stay as long as the test runs
    limits.readTimeoutMs = 60000;
    Site site(limits);
    site.start();
    std::vector<int> held;
    // Also closes the sockets when an ASSERT leaves the test early.
    const auto release = qScopeGuard([&held] {
        for (const int fd : held)
            ::close(fd);
    });

    // One host on the network opens connection after connection and says nothing.
    for (int i = 0; i < 40; ++i) {
        const int fd = connectFrom("127.0.0.2", site.port);
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Fetched paired = curl(site.base() + "/status", {"--max-time", "3"});
    EXPECT_EQ(paired.status, 200) << "the parent's phone is served all the same";
    const auto closed = [&held] {
        int n = 0;
        for (const int fd : held)
            n += closedWithin(fd, 0) ? 1 : 0;
        return n;
    };
    // Looks again every 50 ms for up to 3 seconds, since the server closes the surplus in its own
    // time. If the share were 8, for example, 32 of the 40 would have to close.
    for (int waited = 0; closed() < 40 - limits.maxPerPeer && waited < 3000; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(closed(), 40 - limits.maxPerPeer) << "one address holds at most its share";

    // Many hosts at once fill every place: the silent ones make room for the one that names
    // the token.
    for (int i = 0; i < 40; ++i) {
        const QByteArray source = "127.0.1." + QByteArray::number(i + 1);
        const int fd = connectFrom(source.constData(), site.port);
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(curl(site.base() + "/events", {"--max-time", "3"}).status, 200);
    EXPECT_EQ(curl(site.base() + "/talks", {"--max-time", "3"}).status, 200);
}

TEST(StudyProcessServer, ASocketThatDoesNotNameTheTokenSoonIsClosedAndOneThatDidMayFinish)
{
    StudyProcessServer::Limits limits;
    // The two limits lie far apart: 300 ms to name the token and 5 seconds to finish the request.
    limits.tokenTimeoutMs = 300;
    limits.readTimeoutMs = 5000;
    Site site(limits);
    site.start();
    const int silent = connectTo(site.port);
    const int guessing = connectTo(site.port);
    const int paired = connectTo(site.port);
    ASSERT_GE(silent, 0);
    ASSERT_GE(guessing, 0);
    ASSERT_GE(paired, 0);
    const QByteArray wrong = "GET /00000000000000000000000000000000/status HTTP/1.1\r\n";
    // Names the token but leaves out the blank line, so the request stays open until the test
    // sends it.
    const QByteArray right = "GET /" + site.server.token().toLatin1() + "/status HTTP/1.1\r\nHost: x\r\n";
    ASSERT_GT(::send(guessing, wrong.constData(), size_t(wrong.size()), MSG_NOSIGNAL), 0);
    ASSERT_GT(::send(paired, right.constData(), size_t(right.size()), MSG_NOSIGNAL), 0);

    // The wait of 3 seconds is below the read limit of 5, so a close seen here comes from the
    // token limit. For the wrong token it also shows that no reply was sent.
    EXPECT_TRUE(closedWithin(silent, 3000));
    EXPECT_TRUE(closedWithin(guessing, 3000));
    // Well past the short limit, the paired request is still taken and answered.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_GT(::send(paired, "\r\n", 2, MSG_NOSIGNAL), 0);
    EXPECT_TRUE(readAll(paired).startsWith("HTTP/1.1 200 OK\r\n"));
    ::close(silent);
    ::close(guessing);
    ::close(paired);
}

TEST(StudyProcessServer, ANewTokenMovesEveryRouteAtOnce)
{
    Site site;
    site.start();
    // Kept as text before the change, because base() will give the new address afterwards.
    const QString before = site.base();
    const QString token = StudyProcessServer::newToken();
    ASSERT_NE(token, site.server.token());
    site.server.setToken(token);
    EXPECT_EQ(site.server.token(), token);
    EXPECT_EQ(site.server.advertisedURL(),
              QStringLiteral("http://127.0.0.1:%1/%2/\nhttp://192.168.1.20:%1/%2/").arg(site.port).arg(token));
    // The old address stops working and the new one works on the same port, without a restart in
    // between.
    EXPECT_EQ(curl(before + "/status").status, 404);
    EXPECT_EQ(curl(site.base() + "/status").status, 200);
    const QString status = jsonOf(curl(site.base() + "/status").body).value("phone").toString();
    EXPECT_EQ(status, QStringLiteral("http://192.168.1.20:%1/%2/").arg(site.port).arg(token));

    site.server.setToken(QStringLiteral("../../etc"));
    EXPECT_EQ(site.server.token(), token) << "only 32 hex digits are a token";
    // A server made with a token of its own keeps it.
    StudyProcessServer given({}, token);
    // The token passed to the constructor is used as it is, so addresses can stay the same from
    // one server object to the next.
    EXPECT_EQ(given.token(), token);
}
