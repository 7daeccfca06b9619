/*
 * Runs a real page server on loopback and asks it for pages the way other local programs would,
 * through curl processes and Qt's network client. A small wrapper picks the first candidate port,
 * counts the speak callbacks and waits until the server is bound or has given up. The tests then
 * check how the port is chosen, which requests get a page and which are refused, and what a
 * narration cue needs before it is spoken. Addresses built from the bound port make sense only
 * once the wrapper's start has returned a port other than 0.
 */
#include "Lessons/AnimationCueGate.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "Transport/PageServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpServer>
#include <QUrl>

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

namespace {
// Keeps this thread's event loop turning while it waits, so work queued to this thread can still
// run. The condition is tested before the clock, so one that already holds returns at once; after
// 5 s the answer is false.
bool waitForPage(const std::function<bool()> &pred)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct Reply {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// curl as another local program would ask: status, head and body.
Reply curl(const QStringList &arguments)
{
    // Waiting for the process does not run this thread's event loop, so the server under test has
    // to answer without it.
    QProcess process;
    // The -i option puts the response head on standard output before the body. Curl gives up after
    // 10 s, inside the 15 s wait below.
    process.start(QStringLiteral("curl"), QStringList{"-s", "-i", "--max-time", "10"} + arguments);
    process.waitForFinished(15000);
    const QByteArray out = process.readAllStandardOutput();
    Reply reply;
    const qsizetype split = out.indexOf("\r\n\r\n");
    reply.head = out.left(split);
    reply.body = split < 0 ? QByteArray() : out.mid(split + 4);
    // In "HTTP/1.1 200 OK" the field at index 1 is "200". When curl printed nothing that field is
    // missing, value gives an empty array and the status becomes 0, which matches no expected
    // status.
    reply.status = reply.head.split(' ').value(1).toInt();
    return reply;
}

// A page server whose candidates start at a port found free just now.
struct Server {
    std::atomic<int> spoken{0};
    std::unique_ptr<PageServer> server;
    explicit Server(quint16 firstPort = 0)
    {
        if (firstPort == 0) {
            // Listening on port 0 lets the system choose. The probe closes at the end of this
            // block, which frees the port before the server tries it.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            firstPort = probe.serverPort();
        }
        PageServer::Config config;
        config.firstPort = firstPort;
        // Counts the call and reports success in one expression: the first call raises the count
        // to 1, and 1 > 0 is true.
        config.speak = [this](const QString &) { return ++spoken > 0; };
        server = std::make_unique<PageServer>(config);
    }
    quint16 start()
    {
        // Returns 0 when listening failed or nothing was bound within 5 s, so callers compare the
        // result with a real port.
        server->start();
        waitForPage([this] { return server->boundPort() != 0 || server->listenFailed(); });
        return server->boundPort();
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server->boundPort()); }
};
}

TEST(PageServer, TakenFirstPortMovesToTheNext)
{
    TestEnvironment env;
    QTcpServer taken;
    taken.listen(QHostAddress::LocalHost, 47213); // or someone else holds it: taken either way
    {
        // The probe has its own scope so that 47214 is released again before the server needs it.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 47214))
            GTEST_SKIP() << "47214 is busy on this machine";
    }
    Server s(47213);
    // Published before start, the page gets an address with the first candidate port, although
    // that port turns out to be taken. Only a page published after the bind carries 47214.
    const auto early = s.server->publish(QStringLiteral("<p>早</p>"));
    ASSERT_TRUE(early.has_value());
    EXPECT_TRUE(early->startsWith("http://127.0.0.1:47213/"));

    EXPECT_EQ(s.start(), 47214);
    const auto late = s.server->publish(QStringLiteral("<p>晚</p>"));
    ASSERT_TRUE(late.has_value());
    EXPECT_TRUE(late->startsWith("http://127.0.0.1:47214/"));
    const QStringList trace = traceLines(env);
    // Stops the test here when lines are missing, because the checks below index the list
    // directly.
    ASSERT_GE(trace.size(), 2);
    EXPECT_TRUE(trace[0].startsWith("status listen_fail 47213 ")) << trace[0].toStdString();
    EXPECT_EQ(trace[1], "status listen 47214 page=1");
}

// With one candidate port, held by another socket for the whole test, the server has nowhere to
// move on to. It must report the failure, and publishing must give no address.
TEST(PageServer, EveryPortBusyPublishesNothing)
{
    TestEnvironment env;
    QTcpServer first;
    ASSERT_TRUE(first.listen(QHostAddress::LocalHost, 0));
    PageServer::Config config;
    config.firstPort = first.serverPort();
    config.portCount = 1;
    PageServer server(config);
    server.start();
    ASSERT_TRUE(waitForPage([&] { return server.listenFailed(); }));
    EXPECT_FALSE(server.publish(QStringLiteral("<p>x</p>")).has_value());
    EXPECT_TRUE(traceLines(env).contains(QStringLiteral("status listen_fail %1 page exhausted").arg(first.serverPort())));
}

TEST(PageServer, ServesPagesOnlyUnderTheRunPathToItsOwnHostAndOrigin)
{
    TestEnvironment env;
    Server s;
    ASSERT_NE(s.start(), 0);
    // An empty page gets no address.
    EXPECT_FALSE(s.server->publish(QString()).has_value());
    const QString address = *s.server->publish(QStringLiteral("<html><head></head><body>勾股定理</body></html>"));
    const QUrl url(address);
    // The path has the form /run/id, which splits into an empty part, the run part and the id, so
    // section 2 is the id.
    const QString pageId = url.path().section(u'/', 2);
    ASSERT_EQ(pageId.size(), 36);
    EXPECT_EQ(pageId, pageId.toUpper());

    const Reply page = curl({address});
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("勾股定理"));
    EXPECT_TRUE(page.body.contains(s.server->cueToken().toUtf8())); // the narration script finds it
    EXPECT_TRUE(page.head.contains("Content-Security-Policy: default-src 'none';"));
    EXPECT_TRUE(page.head.contains("Connection: close"));

    const QString missing = QStringLiteral("<p>这一页已经不在了。</p>");
    struct Case {
        const char *name;
        QStringList arguments;
        int status;
        QString body; // empty: not checked
    };
    const QString base = s.origin();
    // An unknown path is answered 200 with the "missing" text, so status alone cannot tell it from
    // a real page. The Host and Origin cases still connect to the loopback address and change only
    // a header. The last case declares 99999999 bytes but sends one, so the 413 has to come from
    // the declared length.
    const Case cases[] = {
        {"trailing slash", {address + u'/'}, 200, QString()},
        {"with a query", {address + QStringLiteral("?x=1")}, 200, missing},
        {"the id without the run path", {base + u'/' + pageId}, 200, missing},
        {"a GET of the cue path", {base + QStringLiteral("/anim-cue")}, 200, missing},
        {"another host name", {"-H", "Host: evil.example:80", address}, 421, QString()},
        {"another origin", {"-H", "Origin: http://evil.example", address}, 403, QString()},
        {"a body over the cap", {"-X", "POST", "-H", "Content-Length: 99999999", "--data-binary", "x", address}, 413,
         QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = curl(c.arguments);
        EXPECT_EQ(reply.status, c.status);
        if (!c.body.isEmpty())
            EXPECT_EQ(QString::fromUtf8(reply.body), c.body);
    }
    // The table compares whole bodies, so the slash form, which must return the real page, is
    // checked here by a piece of its text.
    const Reply slash = curl({address + u'/'});
    EXPECT_TRUE(slash.body.contains("勾股定理"));
}

TEST(PageServer, CuesNeedTheRunTokenAndAreRecordedAndSpoken)
{
    TestEnvironment env;
    // Puts the vault inside the throwaway root, where the records are counted at the end.
    env.set("RODAZA_VAULT", env.root() + QStringLiteral("/vault"));
    env.unset("RODAZA_FORCE_MUTE");
    Server s;
    ASSERT_NE(s.start(), 0);
    QNetworkAccessManager manager;
    // Sends one cue and blocks in a local event loop until the reply finishes. An empty token or
    // origin leaves that header out altogether.
    const auto post = [&](const QByteArray &token, const QByteArray &origin, const QByteArray &body) {
        QNetworkRequest request(QUrl(s.origin() + QStringLiteral("/anim-cue?from=page")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!token.isEmpty())
            request.setRawHeader(AnimationCueGate::tokenHeader, token);
        if (!origin.isEmpty())
            request.setRawHeader("Origin", origin);
        std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        return std::pair{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    };
    const QByteArray token = s.server->cueToken().toUtf8();
    const QByteArray own = s.origin().toUtf8();
    const QByteArray speak = R"({"index":0,"speech":"直角三角形","action":"speak","title":"勾股"})";

    // No token, a wrong token, and the right token from a foreign origin: each is refused, and the
    // count below shows that none reached the speak callback.
    EXPECT_EQ(post({}, own, speak).first, 403);
    EXPECT_EQ(post("0123456789abcdef0123456789abcdef", own, speak).first, 403);
    EXPECT_EQ(post(token, "http://evil.example", speak).first, 403);
    EXPECT_EQ(s.spoken.load(), 0);

    const auto [status, answer] = post(token, own, speak);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(answer.contains("\"spoken\":true")) << answer.toStdString();
    EXPECT_EQ(s.spoken.load(), 1);
    // A "next" cue is accepted but not spoken, so the count stays at 1. The two accepted cues
    // leave a single file in the records folder.
    const auto next = post(token, own, R"({"index":1,"speech":"下一页","action":"next"})");
    EXPECT_TRUE(next.second.contains("\"spoken\":false"));
    EXPECT_EQ(s.spoken.load(), 1);
    const QStringList records = QDir(env.root() + QStringLiteral("/vault/动画讲解")).entryList(QDir::Files);
    EXPECT_EQ(records.size(), 1);

    // A curl without the page's token is refused as well.
    const Reply bare = curl({"-X", "POST", "--data-binary", QString::fromUtf8(speak), s.origin() + "/anim-cue"});
    EXPECT_EQ(bare.status, 403) << bare.head.toStdString() << bare.body.toStdString();
}
