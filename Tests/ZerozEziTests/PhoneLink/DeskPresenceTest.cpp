/*
 * Exercises both ends of a small HTTP exchange in which a desk tells a phone which other phone it
 * is using, and the phone may answer with a mode it wants. The desk side builds the probe and
 * reads the wish from the reply; the phone side reads the label and builds the reply. A Store on
 * the phone side ties them together: ask records a wish, and answer notes the probe and hands out
 * the wish. Times are passed in or come from a replaceable clock, so expiry is tested without
 * waiting.
 */
#include "PhoneLink/DeskPresence.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

// All times in these tests are offsets from one fixed instant, so results do not depend on when
// they run.
const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

QDateTime at(qint64 ms)
{
    return t0.addMSecs(ms);
}

// Cuts a request just before its blank line, the form in which Store::answer and busy receive it
// here. The last header therefore has no line break after it.
QString head(const QByteArray &request)
{
    return QString::fromUtf8(request.left(request.indexOf("\r\n\r\n")));
}

} // namespace

TEST(DeskPresence, ProbeRequestBytes)
{
    // The label travels twice, in the query and in a header, with the same escaping. A space
    // becomes %20.
    EXPECT_EQ(DeskPresence::request(QStringLiteral("mac"), QStringLiteral("iPhone 12")),
              QByteArray("GET /mode/presence?busy=iPhone%2012 HTTP/1.1\r\n"
                         "Host: phone\r\n"
                         "X-Rodaza-Mode: 1\r\n"
                         "X-Rodaza-Desk: mac\r\n"
                         "X-Rodaza-Busy: iPhone%2012\r\n"
                         "Connection: close\r\n"
                         "\r\n"));
    // Letters outside ASCII are sent as raw UTF-8 and not percent-escaped, so changing the
    // escaping changes the bytes on the wire.
    EXPECT_EQ(DeskPresence::request(QStringLiteral("mac"), QStringLiteral("小明的手机")),
              QStringLiteral("GET /mode/presence?busy=小明的手机 HTTP/1.1\r\nHost: phone\r\nX-Rodaza-Mode: 1\r\n"
                             "X-Rodaza-Desk: mac\r\nX-Rodaza-Busy: 小明的手机\r\nConnection: close\r\n\r\n")
                  .toUtf8());
    // An empty label still sends the parameter and the header, both with an empty value.
    const QByteArray empty = DeskPresence::request(QStringLiteral("mac"), QString());
    EXPECT_TRUE(empty.startsWith("GET /mode/presence?busy= HTTP/1.1\r\n"));
    EXPECT_TRUE(empty.contains("\r\nX-Rodaza-Busy: \r\n"));
    // A line break in a label cannot start a header of its own.
    EXPECT_TRUE(DeskPresence::request(QStringLiteral("mac"), QStringLiteral("a\r\nX: y")).contains("a%0D%0AX%3A%20y"));
}

TEST(DeskPresence, WantedModeOfAReply)
{
    struct Case { const char *name; QByteArray reply; std::optional<QString> want; };
    // The text is split at blank lines and the last piece is read as JSON, so a trailing "{}"
    // hides the earlier wish. The declared length plays no part: the first reply announces 41
    // bytes but carries 40. An empty or capitalised mode counts as no wish.
    const Case cases[] = {
        {"master", "HTTP/1.1 200 OK\r\nContent-Length: 41\r\n\r\n{\"ok\":true,\"presence\":1,\"want\":\"master\"}", QStringLiteral("master")},
        {"empty want", "HTTP/1.1 200 OK\r\n\r\n{\"ok\":true,\"presence\":1,\"want\":\"\"}", {}},
        {"capitalised", "HTTP/1.1 200 OK\r\n\r\n{\"want\":\"Camera\"}", {}},
        {"bare body", "{\"want\":\"camera\"}", QStringLiteral("camera")},
        {"last piece counts", "HTTP/1.1 200 OK\r\n\r\n{\"want\":\"camera\"}\r\n\r\n{}", {}},
        {"not JSON", "HTTP/1.1 200 OK\r\n\r\nwant=camera", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeskPresence::want(c.reply), c.want);
    }
}

TEST(DeskPresence, PhoneSideTexts)
{
    EXPECT_EQ(DeskPresence::replyJSON(QStringLiteral("camera")), QByteArray("{\"ok\":true,\"presence\":1,\"want\":\"camera\"}"));
    EXPECT_EQ(DeskPresence::replyJSON(QString()), QByteArray("{\"ok\":true,\"presence\":1,\"want\":\"\"}"));
    // Whatever was asked, the reply stays one valid JSON object.
    EXPECT_EQ(DeskPresence::replyJSON(QStringLiteral("a\",\"ok\":false,\"x\":\"")),
              QByteArray(R"({"ok":true,"presence":1,"want":"a\",\"ok\":false,\"x\":\""})"));
    // Without a name the brackets disappear and a space stands before the dot, so the two texts
    // are not one pattern with an empty slot.
    EXPECT_EQ(DeskPresence::hint(QString()), QStringLiteral("电脑在用另一台手机 · 点这里换成这台"));
    EXPECT_EQ(DeskPresence::hint(QStringLiteral("小明")), QStringLiteral("电脑在用另一台手机（小明）· 点这里换成这台"));

    // Round trip: %20 turns back into a space and the raw UTF-8 letters pass through.
    EXPECT_EQ(DeskPresence::busy(head(DeskPresence::request(QStringLiteral("mac"), QStringLiteral("iPhone 12 小明")))),
              QStringLiteral("iPhone 12 小明"));
    // "%of" is not a valid escape, so the label is kept as it came instead of being lost. The
    // header name matches in lower case too.
    EXPECT_EQ(DeskPresence::busy(QStringLiteral("GET / HTTP/1.1\r\nx-rodaza-busy: 50%off")), QStringLiteral("50%off"));
    // %FF would decode to a byte that is not valid UTF-8, so the undecoded text is returned.
    EXPECT_EQ(DeskPresence::busy(QStringLiteral("GET / HTTP/1.1\r\nX-Rodaza-Busy: %FF")), QStringLiteral("%FF"));
    EXPECT_EQ(DeskPresence::busy(QStringLiteral("GET / HTTP/1.1\r\nHost: phone")), QString());
}

TEST(DeskPresence, StoreHandsAWishToOneProbe)
{
    DeskPresence::Store store;
    const QString probe = head(DeskPresence::request(QStringLiteral("mac"), QStringLiteral("A")));
    store.ask(QStringLiteral("camera"), at(0));
    EXPECT_EQ(DeskPresence::want(store.answer(probe, at(5000))), QStringLiteral("camera"));
    // The probe one millisecond earlier took the wish, so this one gets an empty want. A wish is
    // delivered once.
    EXPECT_EQ(store.answer(probe, at(5001)), DeskPresence::replyJSON(QString()));

    store.ask(QStringLiteral("master"), at(10'000));
    // The wish is 25 seconds old by now and has lapsed, so even the first probe after it gets
    // nothing.
    EXPECT_EQ(store.answer(probe, at(35'000)), DeskPresence::replyJSON(QString()));
    EXPECT_EQ(store.answer(probe, at(35'001)), DeskPresence::replyJSON(QString()));
}

TEST(DeskPresence, StoreFreshnessLimitsAreStrict)
{
    DeskPresence::Store store;
    EXPECT_FALSE(store.seen(at(0)));
    (void)store.answer(head(DeskPresence::request(QStringLiteral("mac"), QStringLiteral("小明"))), at(0));
    // A probe counts for less than 10 seconds: 9999 ms is still fresh, 10 000 ms is not. The busy
    // label lapses at the same moment.
    EXPECT_TRUE(store.seen(at(9999)));
    EXPECT_EQ(store.busyNow(at(9999)), QStringLiteral("小明"));
    EXPECT_FALSE(store.seen(at(10'000)));
    EXPECT_EQ(store.busyNow(at(10'000)), std::nullopt);

    (void)store.answer(QStringLiteral("GET /mode/presence HTTP/1.1\r\nHost: phone"), at(20'000));
    // A probe without a busy header still proves the desk is there, but leaves no label to report.
    EXPECT_TRUE(store.seen(at(20'000)));
    EXPECT_EQ(store.busyNow(at(20'000)), std::nullopt);
}

// Each owner's store is its own: a second one has seen no probe and holds no wish.
TEST(DeskPresence, StoresShareNothing)
{
    const QString probe = head(DeskPresence::request(QStringLiteral("mac"), QStringLiteral("A")));
    DeskPresence::Store first;
    DeskPresence::Store second;
    first.ask(QStringLiteral("camera"), at(0));
    (void)first.answer(probe, at(1));
    first.ask(QStringLiteral("master"), at(2));
    EXPECT_FALSE(second.seen(at(3)));
    // The first store holds "master" at this moment. The second must neither hand it out nor use
    // it up, as the next line confirms.
    EXPECT_EQ(second.answer(probe, at(3)), DeskPresence::replyJSON(QString()));
    EXPECT_EQ(DeskPresence::want(first.answer(probe, at(4))), QStringLiteral("master"));
}

TEST(DeskPresence, AskingFollowsTheStoreClock)
{
    qint64 nowMs = 0;
    // The lambdas capture nowMs by reference, so assigning to it moves the store's clock. Both
    // clock functions follow the same number, and the result does not depend on which one isAsking
    // reads.
    DeskPresence::Store store(Clock{[&] { return at(nowMs); }, [&] { return nowMs; }});
    EXPECT_FALSE(store.isAsking());
    store.ask(QStringLiteral("camera"), at(0));
    nowMs = 19'999;
    EXPECT_TRUE(store.isAsking());
    // The limit is exclusive: a wish made at 0 is pending at 19 999 ms and over at 20 000 ms.
    nowMs = 20'000;
    EXPECT_FALSE(store.isAsking());
}
