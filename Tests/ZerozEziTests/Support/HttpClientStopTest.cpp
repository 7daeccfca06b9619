/*
 * Runs an HTTP client against a loopback server to check the order of its callbacks and how an
 * exchange is ended from outside. The head callback and the body sink write into one list, so that
 * list shows their order. The stop test shares one stopper between the request and a timer, then
 * reuses it once it has fired.
 */
#include "Support/HttpClient.h"

#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

HttpClient::Request get(const QString &url)
{
    HttpClient::Request r;
    r.url = QUrl(url);
    return r;
}

// A streaming reader learns the answer's status before any of its body, once, and after
// any redirect; it can end the exchange from outside.
TEST(HttpClientStop, TheHeadComesFirstAndOnce)
{
    LoopbackHttpServer server;
    HttpResponse moved = HttpResponse::text(302, "");
    moved.headers.append({"Location", (server.baseUrl() + "/there").toUtf8()});
    server.route("GET", "/here", moved);
    server.route("GET", "/there", HttpResponse::sse({"data: 1\n\n", "data: 2\n\n"}, 20));
    server.route("GET", "/gone", HttpResponse::json(404, R"({"error":"gone"})"));

    QStringList seen;
    HttpClient::Request r = get(server.baseUrl() + "/here");
    r.onHead = [&seen](int status) { seen.append(QStringLiteral("head %1").arg(status)); };
    r.sink = [&seen](const QByteArray &piece) {
        seen.append(QString::fromUtf8(piece));
        return true;
    };
    const HttpClient::Outcome streamed = runTask(HttpClient().send(r));
    EXPECT_EQ(streamed.status, 200);
    EXPECT_EQ(seen.value(0), QStringLiteral("head 200"));
    // Pieces are joined before comparing because the network may split or merge what the server
    // sent; only the head's place in front is fixed.
    EXPECT_EQ(seen.mid(1).join(QString()), QStringLiteral("data: 1\n\ndata: 2\n\n"));

    // The same callbacks stay set on r, so a list holding just the head shows that a 404 body
    // never goes to the sink.
    seen.clear();
    r.url = QUrl(server.baseUrl() + "/gone");
    EXPECT_EQ(runTask(HttpClient().send(r)).status, 404);
    EXPECT_EQ(seen, QStringList{QStringLiteral("head 404")});
}

TEST(HttpClientStop, AStopperEndsTheExchange)
{
    LoopbackHttpServer server;
    server.route("GET", "/slow", HttpResponse::sse({"data: 1\n\n", "data: 2\n\n"}, 3000));
    HttpClient::Request r = get(server.baseUrl() + "/slow");
    r.stopper = std::make_shared<HttpClient::Stopper>();
    // The timer's lambda holds its own reference, so the stopper stays alive until the timer
    // fires, whatever happens to the request.
    const auto stopper = r.stopper;
    QTimer::singleShot(100, [stopper] { stopper->stop(); });
    const HttpClient::Outcome stopped = runTask(HttpClient().send(r));
    EXPECT_EQ(stopped.error, HttpClient::Error::Stopped);
    EXPECT_FALSE(stopped.status.has_value());

    // Stopped before it starts: nothing reaches the wire.
    r.url = QUrl(server.baseUrl() + "/other");
    EXPECT_EQ(runTask(HttpClient().send(r)).error, HttpClient::Error::Stopped);
    // The single recorded request is the earlier one to /slow.
    EXPECT_EQ(server.requests().size(), 1);
}

}
