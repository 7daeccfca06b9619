/*
 * Runs a small HTTP server on loopback and talks to it with Qt's network client, or with a bare
 * socket where the moment of closing matters. The handlers run on another thread than the test, so
 * the flags they share are atomic. Anything a handler or chunk condition refers to is declared
 * before the server and so destroyed after it.
 */
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"

#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

struct Got {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QByteArray> pieces; // body as it arrived, read by read
};

// read counts the pieces as they arrive, for a server waiting on them.
QCoro::Task<Got> fetch(QNetworkAccessManager &nam, QNetworkRequest request, QByteArray body = {},
                       std::atomic<int> *read = nullptr)
{
    // A null body means GET; an empty body that is not null would still be posted. nam is held by
    // reference and must outlive the task.
    std::unique_ptr<QNetworkReply> reply(body.isNull() ? nam.get(request) : nam.post(request, body));
    Got got;
    while (!reply->isFinished()) {
        // The wait also ends when its time is up, so the loop asks isFinished() again, and a wake
        // without data adds no piece.
        co_await qCoro(reply.get()).waitForReadyRead(5000);
        const QByteArray piece = reply->readAll();
        if (!piece.isEmpty())
            got.pieces.append(piece);
        if (read)
            *read = int(got.pieces.size());
    }
    // Bytes that came together with the end of the reply may still be in the buffer after the
    // loop.
    const QByteArray rest = reply->readAll();
    if (!rest.isEmpty())
        got.pieces.append(rest);
    for (const auto &p : got.pieces)
        got.body += p;
    got.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    got.error = reply->error();
    co_return got;
}

QNetworkRequest to(const LoopbackHttpServer &server, const char *path)
{
    return QNetworkRequest(QUrl(server.baseUrl() + QString::fromLatin1(path)));
}

} // namespace

TEST(LoopbackHttpServer, AnswersRoutesAndLogsRequests)
{
    LoopbackHttpServer server;
    server.route("POST", "/v1/echo", [](const HttpRequest &r) {
        return HttpResponse::json(201, "{\"got\":\"" + r.body + "\",\"auth\":\"" + r.header("Authorization") + "\"}");
    });
    QNetworkAccessManager nam;
    // The query takes no part in matching the route, but the log keeps it in target and leaves it
    // out of path().
    QNetworkRequest request = to(server, "/v1/echo?x=1");
    request.setRawHeader("Authorization", "Bearer t");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const Got got = QCoro::waitFor(fetch(nam, request, "hello"));
    EXPECT_EQ(got.status, 201);
    EXPECT_EQ(got.body, QByteArray(R"({"got":"hello","auth":"Bearer t"})"));

    const Got missing = QCoro::waitFor(fetch(nam, to(server, "/nowhere")));
    EXPECT_EQ(missing.status, 404);

    const auto log = server.requests();
    // The unrouted request was answered 404 and is logged as well.
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].method, QByteArray("POST"));
    EXPECT_EQ(log[0].target, QByteArray("/v1/echo?x=1"));
    EXPECT_EQ(log[0].path(), QByteArray("/v1/echo"));
    EXPECT_EQ(log[0].header("content-type"), QByteArray("application/json"));
}

TEST(LoopbackHttpServer, StreamsEventsInSeparateChunks)
{
    std::atomic<int> read{0}; // outlives the server that asks it
    LoopbackHttpServer server;
    HttpResponse events = HttpResponse::sse({"data: {\"a\":1}\r\n\r\n", "data: [DONE]\r\n\r\n"});
    // Holds the second chunk until the client has read the first. Otherwise both could arrive in
    // one read and pieces would hold 1 instead of 2.
    events.chunks[1].sendWhen = [&read] { return read.load() > 0; };
    server.route("GET", "/sse", events);
    QNetworkAccessManager nam;
    const Got got = QCoro::waitFor(fetch(nam, to(server, "/sse"), {}, &read));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, QByteArray("data: {\"a\":1}\r\n\r\ndata: [DONE]\r\n\r\n"));
    EXPECT_EQ(got.pieces.size(), 2); // the second is held until the first was read
}

TEST(LoopbackHttpServer, RawBytesStallAndClose)
{
    LoopbackHttpServer server;
    server.route("GET", "/raw", HttpResponse::raw({"HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nok"}));
    server.route("GET", "/close", HttpResponse::close());
    server.route("GET", "/stall", HttpResponse::stall());
    QNetworkAccessManager nam;

    EXPECT_EQ(QCoro::waitFor(fetch(nam, to(server, "/raw"))).body, QByteArray("ok"));
    EXPECT_NE(QCoro::waitFor(fetch(nam, to(server, "/close"))).error, QNetworkReply::NoError);

    QNetworkRequest stalled = to(server, "/stall");
    // The stalled route sends no answer, so the client gives up after 300 ms, which Qt reports as
    // a cancelled operation.
    stalled.setTransferTimeout(300);
    QElapsedTimer timer;
    timer.start();
    const Got got = QCoro::waitFor(fetch(nam, stalled));
    EXPECT_EQ(got.error, QNetworkReply::OperationCanceledError);
    EXPECT_TRUE(server.waitForRequests(3, 1000));
}

TEST(LoopbackHttpServer, StopEndsAStalledConnection)
{
    auto server = std::make_unique<LoopbackHttpServer>();
    server->route("GET", "/stall", HttpResponse::stall());
    QNetworkAccessManager nam;
    auto task = fetch(nam, to(*server, "/stall"));
    // The request goes out from the event loop.
    ASSERT_TRUE(runUntil([&] { return server->requests().size() == 1; }));
    server.reset(); // must not hang
    // The dropped connection must finish the reply with an error; if it stayed open, fetch would
    // go on waiting.
    const Got got = QCoro::waitFor(std::move(task));
    EXPECT_NE(got.error, QNetworkReply::NoError);
}

TEST(LoopbackHttpServer, AClientThatLeavesBeforeTheAnswerGoesOutIsCountedAsClosing)
{
    // The client hangs up while the answer is made, so the first bytes sent meet a closed end.
    std::atomic<bool> asked{false};
    std::atomic<bool> left{false};
    LoopbackHttpServer server;
    server.route("GET", "/sse", [&](const HttpRequest &) {
        asked = true;
        while (!left)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Several chunks, because a first write to a closed TCP peer can succeed; the reset it
        // brings back makes a later one fail.
        return HttpResponse::sse({"data: 1\n\n", "data: 2\n\n", "data: 3\n\n"}, 0);
    });
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(server.port());
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at), 0);
    const QByteArray ask = "GET /sse HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE that would
    // end the test program.
    ASSERT_EQ(::send(fd, ask.constData(), size_t(ask.size()), MSG_NOSIGNAL), ask.size());
    // The close has to wait until the handler runs, or the server might see the hang-up before it
    // has taken the request.
    while (!asked)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::close(fd);
    // Set after the close, so the handler cannot answer a client that is still connected.
    left = true;
    EXPECT_TRUE(server.waitForClientCloses(1, 2000));
}
