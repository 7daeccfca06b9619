/*
 * Drives the HTTP client against loopback servers and checks both what it returns and what reached
 * the wire. A table covers size and time limits, redirects, refused headers and addresses, with
 * fresh servers for each row; separate tests cover the streaming sink and the thread a reply comes
 * back on. The https rows need a certificate made at run time by the openssl tool, and the client
 * accepts it while a guard object keeps it in the process-wide TLS defaults. That guard therefore
 * has to outlive the requests made under it.
 */
#include "Support/HttpClient.h"

#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

using Error = HttpClient::Error;
using Request = HttpClient::Request;
using Outcome = HttpClient::Outcome;

namespace {

// A throwaway self-signed certificate for 127.0.0.1, made by openssl for this run only.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    static const TestCertificate &get()
    {
        // A function-local static runs this once, so the server and the trust guard get the same
        // certificate. A second run would make a different one, and the client would reject the
        // server.
        static const TestCertificate made = [] {
            TestCertificate out;
            QTemporaryDir dir;
            QProcess openssl;
            openssl.start(QStringLiteral("openssl"),
                          {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                           "-keyout", dir.filePath("key.pem"), "-out", dir.filePath("cert.pem"), "-days", "2", "-subj",
                           "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
            // The certificate stays null on failure, which the table test asserts against before
            // it starts any server.
            if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
                return out;
            // Both files are read into memory here because the temporary folder is deleted when
            // this lambda returns.
            QFile cert(dir.filePath("cert.pem"));
            QFile key(dir.filePath("key.pem"));
            if (cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
                out.certificate = QSslCertificate(cert.readAll());
                out.key = QSslKey(key.readAll(), QSsl::Ec);
            }
            return out;
        }();
        return made;
    }
};

// The client trusts the test certificate while one of these lives.
struct TrustTestCertificate {
    // Initialised before the constructor body changes the defaults, so the destructor puts back
    // the earlier state.
    QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    TrustTestCertificate()
    {
        QSslConfiguration config = saved;
        config.addCaCertificate(TestCertificate::get().certificate);
        QSslConfiguration::setDefaultConfiguration(config);
    }
    ~TrustTestCertificate() { QSslConfiguration::setDefaultConfiguration(saved); }
};

// An https peer on 127.0.0.1 served by the test's own event loop: "/ok" answers 200 "secure",
// any other path redirects to the given address.
class LoopbackTlsServer
{
public:
    explicit LoopbackTlsServer(QByteArray redirectTo) : m_redirectTo(std::move(redirectTo))
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(TestCertificate::get().certificate);
        config.setPrivateKey(TestCertificate::get().key);
        // The server asks the client for no certificate. The client's own check of the server is
        // unaffected and still depends on the added CA.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(config);
        // QSslServer queues a connection after its TLS handshake, so accept() gets sockets that
        // already deliver decrypted bytes.
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] { accept(); });
        m_server.listen(QHostAddress::LocalHost);
    }
    [[nodiscard]] QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()); }
    [[nodiscard]] int requests() const { return m_requests; }

private:
    void accept()
    {
        // Drains the queue, since several connections may be waiting by the time this slot runs.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Each connection has its own buffer, kept alive by the lambda below, because a
            // request may arrive over several reads.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                // The empty line ends the request's headers. Waiting for it is enough, as the
                // requests sent here are GETs without a body.
                if (!buffer->contains("\r\n\r\n"))
                    return;
                ++m_requests;
                const bool ok = buffer->startsWith("GET /ok ");
                socket->write(ok ? QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecure")
                                 : "HTTP/1.1 302 Found\r\nLocation: " + m_redirectTo
                                         + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                // Closes after the pending bytes are written, so the answer just queued is not
                // lost.
                socket->disconnectFromHost();
            });
        }
    }
    QSslServer m_server;
    QByteArray m_redirectTo;
    int m_requests = 0;
};

// Two loopback origins and an https one. "here" answers on several paths; "there" only "/ok".
struct Peers {
    LoopbackHttpServer here;
    LoopbackHttpServer there;
    // Must stay declared after here: members are built in declaration order, and this initialiser
    // reads here's address. Its redirect leads from https down to plain http, which the table
    // expects to be refused.
    LoopbackTlsServer tls{(here.baseUrl() + "/ok").toUtf8()};
    Peers()
    {
        here.route("GET", "/ok", HttpResponse::text(200, "hello"));
        here.route("GET", "/big", HttpResponse::text(200, QByteArray(2000, 'b')));
        // Forty one-byte chunks, each with 50, keep bytes coming past the row's whole limit of 400
        // without reaching its idle limit of 300, so the first limit has to be the one that ends
        // it.
        HttpResponse trickle = HttpResponse::sse({});
        for (int i = 0; i < 40; ++i)
            trickle.chunks.append({"x", 50});
        here.route("GET", "/trickle", trickle);
        here.route("GET", "/bad", HttpResponse::text(400, "bad request"));
        here.route("GET", "/stall", HttpResponse::stall());
        here.route("GET", "/close", HttpResponse::close());
        // Promises 100 bytes and sends 5, so the client must report a network error and not hand
        // over "short" as a body.
        here.route("GET", "/cut", HttpResponse::raw({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"}));
        here.route("GET", "/same", HttpResponse::redirect(here.baseUrl() + "/ok"));
        here.route("GET", "/relative", HttpResponse::redirect("/ok"));
        here.route("GET", "/away", HttpResponse::redirect(there.baseUrl() + "/ok"));
        here.route("GET", "/loop", HttpResponse::redirect("/loop"));
        here.route("GET", "/file", HttpResponse::redirect("file:///etc/hostname"));
        there.route("GET", "/ok", HttpResponse::text(200, "elsewhere"));
    }
};

QByteArrayList paths(const LoopbackHttpServer &server)
{
    QByteArrayList out;
    for (const HttpRequest &r : server.requests())
        out << r.path();
    return out;
}

const QByteArray bearer = "Bearer not-a-real-token";

} // namespace

TEST(HttpClient, CapsTimeoutsRedirectsAndHeaders)
{
    ASSERT_FALSE(TestCertificate::get().certificate.isNull()) << "openssl made no certificate";
    const TrustTestCertificate trust;
    struct Case {
        const char *name;
        QString address; // "/x" on here; "tls:/x" on the https peer; else as given
        std::function<void(Request &)> adjust;
        Error error = Error::None;
        // Rows may stop early, and what they leave out is still checked: no status, an empty body
        // and no request at either plain origin.
        std::optional<int> status = {};
        QByteArray body = {};
        QByteArrayList hereSees = {}; // paths in order
        int thereSees = 0;
        bool retried = false; // Qt may send a request once more after the peer closed on it
    };
    const auto header = [](const QByteArray &name, const QByteArray &value) {
        // Captures by value because the adjuster runs later, in the loop, when the arguments given
        // to header() are gone.
        return [name, value](Request &r) { r.headers.append({name, value}); };
    };
    const auto withBearer = header("Authorization", bearer);
    // "/big" holds 2000 bytes, so a cap of 2000 passes and 1999 fails. Three allowed redirects on
    // "/loop" mean four requests: the first and three followed. Header values are judged by
    // character, not byte: C2 85 is the control character U+0085 and is refused, while C3 85 is a
    // letter and passes. The NUL value states its length because a plain literal would end at the
    // NUL. The localhost row expects a network error, which shows that the request passed the
    // address rules and failed later, at connecting.
    const Case cases[] = {
        {"answer read whole", "/ok", {}, Error::None, 200, "hello", {"/ok"}},
        {"an error status is an answer", "/missing", {}, Error::None, 404, "not found", {"/missing"}},
        {"so is a bad-request status", "/bad", {}, Error::None, 400, "bad request", {"/bad"}},
        {"body at the cap is kept", "/big", [](Request &r) { r.bodyCap = 2000; }, Error::None, 200, QByteArray(2000, 'b'), {"/big"}},
        {"body past the cap is no answer", "/big", [](Request &r) { r.bodyCap = 1999; }, Error::TooLarge, {}, {}, {"/big"}},
        {"a dropped body has no cap", "/big", [](Request &r) { r.bodyCap = 10; r.keepBody = false; }, Error::None, 200, {}, {"/big"}},
        {"whole-exchange limit while bytes keep coming", "/trickle",
         [](Request &r) { r.timeoutMs = 400; r.idleTimeoutMs = 300; }, Error::Timeout, {}, {}, {"/trickle"}},
        {"idle limit on a silent peer", "/stall",
         [](Request &r) { r.timeoutMs = 15000; r.idleTimeoutMs = 200; }, Error::IdleTimeout, {}, {}, {"/stall"}},
        // Qt tries a peer that closes without a word once more.
        {"closed without an answer", "/close", {}, Error::Network, {}, {}, {"/close"}, 0, true},
        {"answer cut short", "/cut", {}, Error::Network, {}, {}, {"/cut"}},
        {"same origin keeps the credentials", "/same", withBearer, Error::None, 200, "hello", {"/same", "/ok"}},
        {"relative redirect", "/relative", withBearer, Error::None, 200, "hello", {"/relative", "/ok"}},
        {"another origin never sees the Authorization", "/away", withBearer, Error::RefusedRedirect, {}, {}, {"/away"}},
        {"nor a request flagged as secret", "/away", [](Request &r) { r.carriesSecret = true; },
         Error::RefusedRedirect, {}, {}, {"/away"}},
        {"without credentials another origin is fine", "/away", {}, Error::None, 200, "elsewhere", {"/away"}, 1},
        {"redirect loop capped", "/loop", [](Request &r) { r.maxRedirects = 3; }, Error::TooManyRedirects, {}, {},
         {"/loop", "/loop", "/loop", "/loop"}, 0, true},
        {"never off the web", "/file", {}, Error::RefusedRedirect, {}, {}, {"/file"}},
        {"https answer", "tls:/ok", {}, Error::None, 200, "secure"},
        {"https to http refused", "tls:/down", {}, Error::RefusedRedirect},
        // Nothing reaches the wire for a refused request.
        {"CR LF in a value", "/ok", header("X-Note", "a\r\nX-Injected: 1"), Error::RefusedHeader},
        {"LF in a name", "/ok", header("X-Note\nX-Injected", "1"), Error::RefusedHeader},
        {"other control character in a value", "/ok", header("X-Note", QByteArray("a\0b", 3)), Error::RefusedHeader},
        {"C1 next line in a value", "/ok", header("X-Note", "a\xc2\x85X-Injected: 1"), Error::RefusedHeader},
        {"other text in a value goes", "/ok", header("X-Note", "题 \xc2\xa2 \xc3\x85"), Error::None, 200, "hello", {"/ok"}},
        {"colon in a name", "/ok", header("X-Injected: 1\r\nX", "1"), Error::RefusedHeader},
        {"credentials in the address", "http://user:pw@127.0.0.1:1/ok", {}, Error::BadRequest},
        {"not a web address", "ftp://127.0.0.1/ok", {}, Error::BadRequest},
        {"method with a space", "/ok", [](Request &r) { r.method = "GET /x"; }, Error::BadRequest},
        {"no bearer over plain http off loopback", "http://192.0.2.7/ok", withBearer, Error::BadRequest},
        {"nor a secret in the body", "http://192.0.2.7/ok", [](Request &r) { r.carriesSecret = true; }, Error::BadRequest},
        {"a bearer to localhost may go over http", "http://localhost:1/ok", withBearer, Error::Network},
    };
    const HttpClient client;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so the recorded requests belong to this row alone.
        Peers peers;
        Request request;
        // "tls:/ok" loses its first four characters and becomes "/ok" on the https peer. Full
        // addresses are used unchanged.
        request.url = QUrl(c.address.startsWith(u'/')  ? peers.here.baseUrl() + c.address
                           : c.address.startsWith(u"tls:") ? peers.tls.baseUrl() + c.address.mid(4)
                                                           : c.address);
        // Rows without an adjuster hold an empty std::function, and calling one throws.
        if (c.adjust)
            c.adjust(request);
        const Outcome got = runTask(client.send(request));
        EXPECT_EQ(got.error, c.error) << got.errorText.toStdString();
        // A failed exchange has no status even if the server sent one: the row over the cap got a
        // 200 on the wire but expects none here.
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.body, c.body);
        EXPECT_EQ(got.timedOut(), c.error == Error::Timeout || c.error == Error::IdleTimeout);
        if (got.timedOut()) {
            EXPECT_EQ(got.errorText, HttpClient::timeoutText);
        }
        peers.here.stop(); // every request has arrived by now
        const QByteArrayList seen = paths(peers.here);
        if (!c.retried) {
            EXPECT_EQ(seen, c.hereSees);
        } else {
            // Allows up to one resend per request: "/close" may arrive once or twice, "/loop" four
            // to eight times. Order cannot be fixed here, so the next check just rules out
            // unexpected paths.
            EXPECT_GE(seen.size(), c.hereSees.size());
            EXPECT_LE(seen.size(), 2 * c.hereSees.size());
            EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](const QByteArray &p) { return c.hereSees.contains(p); }));
        }
        EXPECT_EQ(peers.there.requests().size(), c.thereSees);
        // Whatever reached the wire carried the request's own credentials, redirects included.
        const QByteArray sent = std::any_of(request.headers.begin(), request.headers.end(),
                                            [](const auto &h) { return h.first == "Authorization"; })
            ? bearer
            : QByteArray();
        // Where the row set no Authorization, sent is empty, so this also catches a credential
        // added by the client. After a same-origin redirect both arrivals must carry the bearer.
        // Rows refused up front have no arrivals to check.
        for (const HttpRequest &arrived : peers.here.requests())
            EXPECT_EQ(arrived.header("authorization"), sent);
    }
}

TEST(HttpClient, SinkTakesTwoHundredBodiesPieceByPiece)
{
    std::atomic<int> pieces{0}; // outlives the server that asks it
    LoopbackHttpServer server;
    // Six bytes in three chunks, the size that the cap of 5 below is chosen to miss by one.
    server.route("GET", "/file", HttpResponse::sse({"ab", "cd", "ef"}, 20));
    server.route("GET", "/gone", HttpResponse::text(410, "gone"));
    // The rest waits until the sink has had the first piece, so that piece comes alone.
    HttpResponse held = HttpResponse::sse({"ab", "cd", "ef"});
    // Holds back the second chunk until the sink has counted a piece, so the refusing sink below
    // sees exactly "ab" and not several chunks merged into one.
    held.chunks[1].sendWhen = [&pieces] { return pieces.load() > 0; };
    server.route("GET", "/held", held);
    const HttpClient client;
    Request request;
    QByteArray taken;
    request.sink = [&taken](const QByteArray &piece) {
        taken += piece;
        return true;
    };

    request.url = QUrl(server.baseUrl() + "/file");
    Outcome got = runTask(client.send(request));
    EXPECT_EQ(got.status, 200);
    // With a sink set, a 200 body goes there and the outcome's own body stays empty.
    EXPECT_EQ(got.body, QByteArray());
    EXPECT_EQ(taken, QByteArray("abcdef"));

    taken.clear();
    request.bodyCap = 5; // the sink's bytes count against the cap too
    EXPECT_EQ(runTask(client.send(request)).error, Error::TooLarge);
    // The sink may already have had some bytes when the cap is hit, but never more than the cap:
    // "ab" and "cd" fit, and "ef" would make six.
    EXPECT_LE(taken.size(), 5);

    taken.clear();
    request.bodyCap = 100;
    // Raising pieces also releases the rest of "/held". A count that stays at 1 therefore shows
    // that the sink is not called again after returning false, though more data was free to come.
    request.sink = [&taken, &pieces](const QByteArray &piece) {
        taken += piece;
        ++pieces;
        return false; // say a disk filled up
    };
    request.url = QUrl(server.baseUrl() + "/held");
    EXPECT_EQ(runTask(client.send(request)).error, Error::Stopped);
    EXPECT_EQ(taken, QByteArray("ab"));
    EXPECT_EQ(pieces, 1);

    // Other statuses keep their body as usual; the sink never sees it.
    taken.clear();
    // The refusing sink is still set. Had it been given this body, the exchange would have ended
    // as Stopped instead of returning 410.
    request.url = QUrl(server.baseUrl() + "/gone");
    got = runTask(client.send(request));
    EXPECT_EQ(got.status, 410);
    EXPECT_EQ(got.body, QByteArray("gone"));
    EXPECT_TRUE(taken.isEmpty());
}

TEST(HttpClient, CallingThreadKeepsTickingWhileAReplyIsAwaited)
{
    LoopbackHttpServer server;
    server.route("POST", "/slow", HttpResponse::sse({"late"}, 400));
    Request request;
    request.method = "POST";
    request.url = QUrl(server.baseUrl() + "/slow");
    request.body = QByteArray("{}");
    // Counts turns of this thread's event loop. At one tick per 10 ms, a reply delayed by about
    // 400 ms leaves room for some 40, so asking for 10 tolerates a slow machine but not a blocked
    // loop.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    auto client = std::make_unique<HttpClient>();
    auto task = client->send(request);
    // Destroyed while the reply is still outstanding, so the task must own or share whatever it
    // needs to finish.
    client.reset(); // the request does not need its client any more
    const Outcome got = runTask(std::move(task));
    EXPECT_EQ(got.body, QByteArray("late"));
    EXPECT_GE(ticks, 10) << "the main loop stood still while the reply was awaited";
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).body, QByteArray("{}"));
}

namespace {
// The request is taken by value, so it lives in the coroutine's frame across the suspension. The
// pointers are not owned, and what they point to must last until done is released.
QCoro::Task<> sendOnWorker(Request request, Outcome *out, QThread **resumedOn, QSemaphore *done)
{
    *out = co_await HttpClient().send(std::move(request));
    *resumedOn = QThread::currentThread();
    // Released last: the waiting thread reads both results as soon as it gets through, and the
    // semaphore makes those writes visible to it.
    done->release();
}
}

TEST(HttpClient, WorkerThreadCallsCompleteOnThatThread)
{
    LoopbackHttpServer server;
    server.route("GET", "/ok", HttpResponse::text(200, "hello"));
    QThread worker;
    worker.start();
    QObject context;
    // Gives the object the worker's thread affinity, so a call invoked on it is queued to the
    // worker's event loop and not run here.
    context.moveToThread(&worker);
    Outcome got;
    QThread *resumedOn = nullptr;
    QSemaphore done;
    Request request;
    request.url = QUrl(server.baseUrl() + "/ok");
    // QCoro starts a task at once and lets it run on when the returned Task is dropped, so the
    // lambda can end at the first suspension. Its captures by reference hold because this thread
    // waits below.
    QMetaObject::invokeMethod(&context, [&] { sendOnWorker(request, &got, &resumedOn, &done); });
    // The main thread handles no events while it blocks here. A client that needed the main loop
    // to finish its reply would run into the 10-second limit.
    EXPECT_TRUE(done.tryAcquire(1, 10000));
    // The worker has to end before context and worker go out of scope: destroying a running
    // QThread aborts the program.
    worker.quit();
    worker.wait();
    EXPECT_EQ(got.body, QByteArray("hello"));
    // Resuming on any other thread would run the code after co_await outside the caller's thread.
    EXPECT_EQ(resumedOn, &worker);
}
