/*
 * Pins how a login grant is read, compared and sent between two peers, mostly with tables of
 * inputs and expected results. Raw JSON goes through acceptGrant or parsePullPayload and comes out
 * as a Grant or as nothing; decide then weighs the local token against the remote one and names an
 * action. The remaining tests cover the switch, the routes that may carry tokens, and the exact
 * HTTP requests and replies. The tests share no state, so they can run in any order.
 */
#include "PhoneLink/PeerLogin.h"
#include "Support/Printers.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using PeerLogin::Action;
using PeerLogin::Grant;

namespace {

// Malformed JSON or a top-level value that is not an object gives an empty object here, so a typo
// in a row looks like a missing token and not like a parse error.
QJsonObject obj(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

TEST(PeerLogin, AcceptGrant)
{
    // A nullopt grant means the input must be refused. Length is judged after trimming, with both
    // ends allowed: 8 and 512 pass, 7 and 513 fail. The two control-character rows have an allowed
    // length (19 and 9 once JSON escapes are decoded), so only the character inside can cause the
    // refusal. A bad issued_at merely becomes 0, and 1700000000.9 loses its fraction.
    struct Case { const char *name; QByteArray json; std::optional<Grant> grant; };
    const QString eight = QStringLiteral("abcd1234");
    const Case cases[] = {
        {"role with case and blank, 8-character token", R"({"role":"Student ","token":" abcd1234 "})",
         Grant{QStringLiteral("student"), eight, {}, 0}},
        {"no role, e-mail lower-cased", R"({"token":"abcd1234","email":" Pupil@Example.COM ","issued_at":1700000000.9})",
         Grant{QStringLiteral("student"), eight, QStringLiteral("pupil@example.com"), 1700000000}},
        {"teacher", R"({"role":"teacher","token":"abcd1234"})", std::nullopt},
        {"7 characters", R"({"token":"abcd123"})", std::nullopt},
        {"513 characters", "{\"token\":\"" + QByteArray(513, 'x') + "\"}", std::nullopt},
        {"512 characters", "{\"token\":\"" + QByteArray(512, 'x') + "\"}",
         Grant{QStringLiteral("student"), QString(512, u'x'), {}, 0}},
        {"negative issued_at", R"({"token":"abcd1234","issued_at":-5})", Grant{QStringLiteral("student"), eight, {}, 0}},
        {"issued_at as text", R"({"token":"abcd1234","issued_at":"100"})", Grant{QStringLiteral("student"), eight, {}, 0}},
        {"token not a text", R"({"token":12345678})", std::nullopt},
        {"line break inside the token", R"({"token":"abcd\r\nX-Injected: 1"})", std::nullopt},
        {"other control character inside", R"({"token":"abcd\u00071234"})", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PeerLogin::acceptGrant(obj(c.json)), c.grant);
    }
}

TEST(PeerLogin, ParsePullPayload)
{
    // Two outcomes must stay apart: Grant::empty() says the peer answered and is signed out, while
    // nullopt says the answer is unusable. A signed_in that is present but not a boolean counts as
    // signed out; a missing one makes the whole body unusable.
    struct Case { const char *name; std::optional<QByteArray> body; std::optional<Grant> grant; };
    QByteArray big = R"({"signed_in":true,"token":"abcd1234","pad":")";
    // The 2 leaves room for the closing quote and brace, so the body is exactly 5000 bytes of
    // valid JSON with a good token. Size alone can make it fail.
    big += QByteArray(5000 - big.size() - 2, 'x') + "\"}";
    const Case cases[] = {
        {"signed in", R"({"signed_in":true,"role":"student","token":"abcd1234","email":"a@b.c","issued_at":9})",
         Grant{QStringLiteral("student"), QStringLiteral("abcd1234"), QStringLiteral("a@b.c"), 9}},
        {"signed out", R"({"signed_in":false})", Grant::empty()},
        {"signed_in as text", R"({"signed_in":"true","token":"abcd1234"})", Grant::empty()},
        {"signed in with a bad token", R"({"signed_in":true,"token":"short"})", std::nullopt},
        {"empty object", "{}", std::nullopt},
        {"token without signed_in", R"({"token":"abcd1234"})", std::nullopt},
        {"5000 bytes", big, std::nullopt},
        {"a list", "[]", std::nullopt},
        {"no body", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PeerLogin::parsePullPayload(c.body), c.grant);
    }
}

TEST(PeerLogin, Decide)
{
    // Blank tokens count as absent on both sides, and an existing local token is never replaced.
    // With no local token, a hold of 100 refuses a grant issued at 100 and lets one issued at 101
    // through; with both at 0 the remote token is taken.
    struct Case { const char *local; const char *remote; qint64 holdAt; qint64 issued; Action action; };
    const Case cases[] = {
        {"tok-local", "", 0, 0, Action::Push},     {"tok-local", "tok-local", 0, 0, Action::Noop},
        {"tok-local", "tok-other", 0, 0, Action::Noop}, {"", "", 0, 0, Action::Noop},
        {"  \n", "tok-remote", 0, 0, Action::Take}, {"", "tok-remote", 100, 100, Action::Noop},
        {"", "tok-remote", 100, 101, Action::Take}, {"", " \t", 0, 0, Action::Noop},
    };
    for (const Case &c : cases) {
        // The first operand must be a std::string, because two char pointers cannot be added.
        SCOPED_TRACE(std::string(c.local) + "|" + c.remote);
        EXPECT_EQ(PeerLogin::decide(QString::fromLatin1(c.local), QString::fromLatin1(c.remote), c.holdAt, c.issued), c.action);
    }
    EXPECT_EQ(PeerLogin::toString(Action::Take), QStringLiteral("take"));
    EXPECT_EQ(PeerLogin::actionFromString(QStringLiteral("push")), Action::Push);
    EXPECT_EQ(PeerLogin::actionFromString(QStringLiteral("Push")), std::nullopt);
}

TEST(PeerLogin, SwitchLoopbackAndCableRoutes)
{
    // Only a trimmed "0" switches the feature off; the word "false" or a missing variable leaves
    // it on.
    EXPECT_FALSE(PeerLogin::enabled({{QStringLiteral("RODAZA_PEER_LOGIN"), QStringLiteral(" 0 ")}}));
    EXPECT_TRUE(PeerLogin::enabled({{QStringLiteral("RODAZA_PEER_LOGIN"), QStringLiteral("false")}}));
    EXPECT_TRUE(PeerLogin::enabled({}));

    EXPECT_TRUE(PeerLogin::isLoopbackHost(QStringLiteral(" LOCALHOST ")));
    EXPECT_TRUE(PeerLogin::isLoopbackHost(QStringLiteral("::1")));
    EXPECT_FALSE(PeerLogin::isLoopbackHost(QStringLiteral("127.0.0.2")));

    using PeerLogin::Route;
    // Usbmux needs no host, AdbForward needs a loopback host, and Wifi is refused even with one.
    EXPECT_TRUE(PeerLogin::carriesTokens(Route::Usbmux, QString()));
    EXPECT_TRUE(PeerLogin::carriesTokens(Route::AdbForward, QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(PeerLogin::carriesTokens(Route::AdbForward, QStringLiteral("192.168.1.20")));
    EXPECT_FALSE(PeerLogin::carriesTokens(Route::Wifi, QStringLiteral("127.0.0.1")));
}

TEST(PeerLogin, Requests)
{
    EXPECT_TRUE(PeerLogin::pullRequest().startsWith("GET /session/login HTTP/1.1\r\nHost: 127.0.0.1:28284\r\n"));
    // The role is always "student"; numbers stay JSON integers.
    const std::optional<QByteArray> push =
        PeerLogin::pushRequest({QStringLiteral("admin"), QStringLiteral("abcd1234"), QStringLiteral("a@b.c"), 1700000000});
    // Stops the test here on nullopt, since the lines below dereference the optional.
    ASSERT_TRUE(push);
    EXPECT_TRUE(push->startsWith("POST /session/login HTTP/1.1\r\n"));
    EXPECT_TRUE(push->contains("Content-Type: application/json\r\n"));
    EXPECT_TRUE(push->endsWith(R"({"email":"a@b.c","issued_at":1700000000,"role":"student","token":"abcd1234","v":1})"));
    EXPECT_EQ(PeerLogin::pushRequest(Grant::empty()), std::nullopt);

    // Only a boolean false or a missing reply counts as refusal; an absent or non-boolean "ok" is
    // still accepted.
    EXPECT_TRUE(PeerLogin::pushAccepted(obj(R"({"ok":true})")));
    EXPECT_TRUE(PeerLogin::pushAccepted(obj(R"({})")));
    EXPECT_TRUE(PeerLogin::pushAccepted(obj(R"({"ok":"no"})")));
    EXPECT_FALSE(PeerLogin::pushAccepted(obj(R"({"ok":false})")));
    EXPECT_FALSE(PeerLogin::pushAccepted(std::nullopt));
}
