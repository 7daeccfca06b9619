/*
 * Drives the parent pages over real HTTP, from a booted session's listener through the gate to the
 * replies a browser would see. The fixture's fetch sends well-formed requests through
 * QNetworkAccessManager, while raw writes bytes that no proper client would send. After each
 * exchange the tests compare the reply with the session's plain state, its parent view or the
 * trace. SetUp has to start the session first, because both helpers need the port that only a
 * running listener can give.
 */
#include "ParentSession.h"

#include "Mentor/ParentGate.h"
#include "Support/Json.h"
#include "Support/Printers.h"
#include "Support/TraceLines.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrlQuery>

#include <sys/socket.h>

#include <memory>

#include <gtest/gtest.h>

namespace {

// A status of 0 means that no HTTP answer came: either the wait ran out or the reply finished
// without one. Checks for 200 or 403 then fail instead of reading leftovers. The location stays
// empty unless the answer carries that header.
struct Fetched {
    int status = 0;
    QByteArray body;
    QString location;
};

// The desk's own address on the network, as a parent's phone would reach it; loopback only
// when the machine has no other.
QString lanAddress()
{
    // Loopback is among the addresses listed, so the choice is left to preferredLAN, the gate's
    // own rule; the test then asks on an address that rule would pick.
    QStringList hosts;
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            hosts << a.toString();
    return ParentGate::preferredLAN(hosts);
}

}

// The parent's road end to end: the session's listener on a real port of every address, the
// gate behind it, and a client that asks over the desk's network address.
class ParentListenerTest : public ::testing::Test, protected ParentSession {
protected:
    void SetUp() override
    {
        nam.setProxy(QNetworkProxy::NoProxy); // straight to the desk, whatever proxy the machine names
        // Written before start, so that the session boots with a token the tests know and can put
        // in their links.
        record(R"({"token":"PAIRTOKEN","phase":"lan"})");
        SessionStore::Config c = config();
        c.parentListen.loopbackOnly = false;
        // Must stay well under the 3000 ms that raw waits. With a longer limit raw would give up
        // first and return nothing, and the cases that expect a dropped connection would pass
        // without the listener having closed it.
        c.parentListen.requestTimeoutMs = 400;
        // Replaces the fixed addresses of ParentSession with the one the client really uses. It
        // has to be set before start, because the address seam may be read while the session
        // boots.
        hosts = {lanAddress()};
        start(c);
        port = gate().listenerPort();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with port
        // 0.
        ASSERT_NE(port, 0);
        ASSERT_TRUE(plain().parentListenUp);
        base = QStringLiteral("http://%1:%2").arg(lanAddress()).arg(port);
    }

    // Sends one request and waits for the reply to finish; on a timeout it returns an empty
    // Fetched.
    Fetched fetch(const QByteArray &method, const QString &target, const QByteArray &form = {})
    {
        QNetworkRequest request(QUrl(base + target));
        // Redirects are not followed, so the 303 of a successful bind and its Location stay
        // visible. Followed, it would show up only as the status of the page behind it.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        // The manager would otherwise keep the reply until its own end; the pointer frees it on
        // both ways out.
        std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(request, method, form));
        if (!runUntil([&] { return reply->isFinished(); }))
            return {};
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                QString::fromUtf8(reply->rawHeader("Location"))};
    }

    // Raw bytes to the port, and whatever comes back before the listener closes.
    QByteArray raw(const QByteArray &bytes, bool resetAfterWrite = false)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(lanAddress()), port);
        // This text is neither empty nor the start of a status line, so a failed connection cannot
        // pass for any expected outcome.
        if (!socket.waitForConnected(3000))
            return "<no connection>";
        socket.write(bytes);
        socket.waitForBytesWritten(3000);
        if (resetAfterWrite) {
            // Linger on with zero seconds makes the close send a reset instead of an orderly end.
            // It is set on the descriptor itself and must come before abort, which closes the
            // socket.
            const linger hard{1, 0};
            ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            socket.abort();
            return {};
        }
        QByteArray got;
        // These waits block without running this thread's event loop, so an answer comes only if
        // the listener works independently of it.
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(3000))
            got += socket.readAll();
        // The last bytes can arrive together with the close. The loop then ends on the state check
        // with them still buffered, and this read picks them up.
        return got + socket.readAll();
    }

    QNetworkAccessManager nam;
    QString base;
    quint16 port = 0;
};

// One continuous story on one session: pairing link, rejected number, bind, refusals, grants,
// release. Each step relies on the state the earlier ones left, so the order matters.
TEST_F(ParentListenerTest, AParentBindsAndThenNeedsTheSecret)
{
    EXPECT_EQ(plain().parentActivePort, port);
    EXPECT_TRUE(view().parentLink().contains(QStringLiteral("token=PAIRTOKEN")));

    const Fetched health = fetch("GET", QStringLiteral("/health"));
    EXPECT_EQ(health.status, 200);
    // The whole object is compared, so an extra field in the health answer fails as well.
    EXPECT_EQ(Json::parseObject(health.body), ParentGate::healthPayload(port, false));

    const Fetched form = fetch("GET", QStringLiteral("/?token=PAIRTOKEN"));
    EXPECT_EQ(form.status, 200);
    EXPECT_TRUE(form.body.contains("action=\"/bind?token=PAIRTOKEN\""));
    EXPECT_EQ(fetch("GET", QStringLiteral("/?token=GUESSED")).status, 403);

    // A bad number is answered with 200 and a message in the page, not with an error status. It
    // leaves the pairing token valid, as the next request shows.
    const Fetched wrongNumber = fetch("POST", QStringLiteral("/bind?token=PAIRTOKEN"), "phone=12345");
    EXPECT_EQ(wrongNumber.status, 200);
    EXPECT_TRUE(QString::fromUtf8(wrongNumber.body).contains(ParentGate::phoneInvalid));
    EXPECT_FALSE(plain().parentFlow.bound());

    // In a form body %2B is a plus sign and + is a space, so the desk receives "+86
    // 138-1234-5678". The stored phone, checked further down, is 13812345678: country code, space
    // and dashes are gone.
    const Fetched bound = fetch("POST", QStringLiteral("/bind?token=PAIRTOKEN"), "phone=%2B86+138-1234-5678");
    ASSERT_EQ(bound.status, 303) << bound.body.toStdString();
    EXPECT_TRUE(plain().parentFlow.bound());
    const QString token = plain().parentFlow.token;
    const QString secret = plain().parentFlow.secret;
    // Binding replaces the token, so the pairing link stops working once it has been used.
    EXPECT_NE(token, QStringLiteral("PAIRTOKEN"));
    EXPECT_EQ(bound.location, QStringLiteral("/?token=") + token + QStringLiteral("&key=") + secret);

    // With the secret: the parent's page. Without it, or with the old link: nothing.
    const Fetched own = fetch("GET", bound.location);
    EXPECT_EQ(own.status, 200);
    EXPECT_TRUE(QString::fromUtf8(own.body).contains(QStringLiteral("已绑定 138****5678")));
    struct Case {
        const char *name;
        QByteArray method;
        QString target;
        QByteArray form;
    };
    // Each request lacks the right secret and must get 403. The grant case uses a valid value,
    // "always", so that only the missing secret can be the reason.
    const Case refused[] = {
        {"page without the secret", "GET", QStringLiteral("/?token=") + token},
        {"page with a wrong secret", "GET", QStringLiteral("/?token=") + token + QStringLiteral("&key=x")},
        {"the old link binds nobody", "POST", QStringLiteral("/bind?token=PAIRTOKEN"), "phone=13900000000"},
        {"the new token alone binds nobody", "POST", QStringLiteral("/bind?token=") + token, "phone=13900000000"},
        {"request without the secret", "GET", QStringLiteral("/pending?token=") + token},
        {"release without the secret", "POST", QStringLiteral("/release?token=") + token},
        {"grant without the secret", "POST", QStringLiteral("/grant?grant=always&token=") + token},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        const Fetched f = fetch(c.method, c.target, c.form);
        EXPECT_EQ(f.status, 403);
        // "138" opens both the full number and its masked form, so this catches a leak of either.
        EXPECT_FALSE(f.body.contains("138"));
    }
    // Two of the refused requests tried to bind 13900000000; the first number must still stand.
    EXPECT_EQ(plain().parentFlow.phone, QStringLiteral("13812345678"));

    // Starts with an ampersand, so every target it is added to needs a query already. The x=1 in
    // some of them is there only for that.
    const QString key = QStringLiteral("&token=") + token + QStringLiteral("&key=") + secret;
    const Fetched pending = fetch("GET", QStringLiteral("/pending?x=1") + key);
    EXPECT_EQ(pending.status, 200);
    const QJsonObject p = Json::parseObject(pending.body).value_or(QJsonObject());
    EXPECT_EQ(p.value(QStringLiteral("phone_mask")).toString(), QStringLiteral("138****5678"));
    EXPECT_EQ(p.value(QStringLiteral("status")).toString(), QStringLiteral("idle"));
    EXPECT_FALSE(p.contains(QStringLiteral("answer")));

    // The secret is right here, so the 400 is about the unknown grant value and not about access.
    EXPECT_EQ(fetch("POST", QStringLiteral("/grant?grant=forever") + key).status, 400);
    EXPECT_EQ(fetch("POST", QStringLiteral("/grant?grant=hour") + key).status, 200);
    // Polled, because the HTTP answer alone does not show that the session's state has changed
    // yet.
    ASSERT_TRUE(runUntil([&] { return plain().parentFlow.grant == ParentFlow::Grant::Hour; }));
    EXPECT_EQ(fetch("POST", QStringLiteral("/revoke?x=1") + key).status, 200);
    ASSERT_TRUE(runUntil([&] { return view().parentNote() == QStringLiteral("已撤销定时。下一次要等父母点给答案。"); }));

    const Fetched early = fetch("POST", QStringLiteral("/release?x=1") + key);
    EXPECT_EQ(early.status, 200);
    EXPECT_TRUE(QString::fromUtf8(early.body).contains(ParentGate::answerNotReady));

    // Neither the pairing token nor the secret reaches the trace.
    const QString trace = traceLines(kit.env).join(u'\n');
    // Proves that requests were traced at all; on an empty trace the three checks below would pass
    // for nothing.
    EXPECT_TRUE(trace.contains(QStringLiteral("status parent http ")));
    EXPECT_FALSE(trace.contains(secret));
    EXPECT_FALSE(trace.contains(token));
    EXPECT_FALSE(trace.contains(QStringLiteral("PAIRTOKEN")));
}

TEST_F(ParentListenerTest, RequestsAreCappedTimedAndTracedAsOneCleanLine)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QByteArray statusLine; // empty: dropped without an answer
    };
    // The second case announces 100000 bytes and sends none, so the 413 has to come from the
    // header alone. The last two withhold the end of the head or of the body, and must be dropped
    // once the 400 ms request timeout has passed.
    const Case cases[] = {
        {"a head past its cap", "GET /" + QByteArray(9000, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 413"},
        {"a body past its cap, refused unread", "POST /bind?token=PAIRTOKEN HTTP/1.1\r\nContent-Length: 100000\r\n\r\n",
         "HTTP/1.1 413"},
        {"two lengths", "POST /bind HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", "HTTP/1.1 400"},
        {"no request line", "hello\r\n\r\n", "HTTP/1.1 400"},
        {"a head that never ends", "GET / HTTP/1.1\r\nHost: x\r\n", ""},
        {"a body that never comes", "POST /bind HTTP/1.1\r\nContent-Length: 10\r\n\r\nab", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray got = raw(c.bytes);
        if (c.statusLine.isEmpty())
            EXPECT_TRUE(got.isEmpty()) << got.toStdString();
        else
            EXPECT_TRUE(got.startsWith(c.statusLine)) << got.left(80).toStdString();
    }

    // A client that resets before reading its answer costs its connection, nothing more.
    for (int i = 0; i < 3; ++i)
        (void)raw("GET /?token=PAIRTOKEN HTTP/1.1\r\n\r\n", true);
    // After three resets in a row the listener must still serve an ordinary request.
    EXPECT_EQ(fetch("GET", QStringLiteral("/health")).status, 200);

    (void)raw("GET /a\rb\x01\x1b[31mc\xe2\x80\xa8" "d?token=PAIRTOKEN HTTP/1.1\r\nHost: " + lanAddress().toUtf8() + ':'
              + QByteArray::number(port) + "\r\n\r\n");
    const QStringList lines = traceLines(kit.env);
    const auto hit = std::find_if(lines.cbegin(), lines.cend(), [](const QString &l) { return l.contains(QStringLiteral("path=/a")); });
    ASSERT_NE(hit, lines.cend());
    // The path held a carriage return, the bytes 0x01 and 0x1b, and the line separator U+2028.
    // Each becomes one space, which gives "/a b  [31mc d" with two spaces where two control bytes
    // met. The query with the token is cut off. An unreplaced line break could split the entry,
    // and this ending would not match.
    EXPECT_TRUE(hit->endsWith(QStringLiteral("path=/a b  [31mc d code=404"))) << hit->toStdString();
}
