/*
 * Pins the goodbye messages sent to a phone and the rules for leaving the phone board. The
 * requests are fixed bytes, and isAck judges the reply by its status code and then by the JSON
 * body after the first blank line. The exit policy is tested separately, as plain functions of
 * flags, elapsed seconds and a threshold.
 */
#include "PhoneLink/PhoneBoardExitPolicy.h"
#include "PhoneLink/PhoneBye.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(PhoneBye, FixedRequests)
{
    const QByteArray session = PhoneBye::postSessionByeRequest();
    // The checks on both ends cover 87 bytes, so the total size guards the 70 bytes between them.
    // Content-Length must stay 2 to match the "{}" body.
    EXPECT_EQ(session.size(), 157);
    EXPECT_TRUE(session.startsWith("POST /session/bye HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    EXPECT_TRUE(session.endsWith("Content-Length: 2\r\nConnection: close\r\n\r\n{}"));
    EXPECT_EQ(PhoneBye::getByeRequest(),
              QByteArray("GET /bye HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Rodaza-Desk: mac\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(PhoneBye::getByeRequest().size(), 77);
}

TEST(PhoneBye, Acknowledgement)
{
    struct Case { const char *name; QByteArray reply; bool ack; };
    // "ok" must be true or a nonzero number; the text "true" does not count. The code is read from
    // its own place, so a 200 in the reason or a port is no success. Content-Length is not
    // required, and bytes in the head that are not UTF-8 must not spoil the reply.
    const Case cases[] = {
        {"ok true", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}", true},
        {"ok one", "HTTP/1.1 200 OK\r\n\r\n{\"ok\":1}", true},
        {"ok false", "HTTP/1.1 200 OK\r\n\r\n{\"ok\":false}", false},
        {"ok zero", "HTTP/1.1 200 OK\r\n\r\n{\"ok\":0}", false},
        {"ok as text", "HTTP/1.1 200 OK\r\n\r\n{\"ok\":\"true\"}", false},
        {"empty body", "HTTP/1.1 200 OK\r\n\r\n", false},
        {"not JSON", "HTTP/1.1 200 OK\r\n\r\nbye", false},
        {"status 404", "HTTP/1.1 404 Not Found\r\n\r\n{\"ok\":true}", false},
        {"200 only in the reason", "HTTP/1.1 500 Error 200\r\n\r\n{\"ok\":true}", false},
        {"200 only in a port", "HTTP/1.1 302 Found 127.0.0.1:2000\r\n\r\n{\"ok\":true}", false},
        {"status line only", "HTTP/1.1 200 OK", false},
        {"nothing", "", false},
        {"Latin-1 head", "HTTP/1.1 200 \xe9t\xe9\r\n\r\n{\"ok\":true}", true},
        {"body holding a blank line", "HTTP/1.1 200 OK\r\n\r\n{\"ok\":\r\n\r\ntrue}", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhoneBye::isAck(c.reply), c.ack);
    }
}

TEST(PhoneBoardExitPolicy, ThresholdIncludedAndConditions)
{
    // Reaching the threshold is enough, 3.99 of 4.0 is not. A true third argument blocks the exit,
    // and a false first one does so even at 99 seconds.
    EXPECT_FALSE(PhoneBoardExitPolicy::shouldExitOnPeerDrop(true, 4.0, true, 4.0));
    EXPECT_TRUE(PhoneBoardExitPolicy::shouldExitOnPeerDrop(true, 4.0, false, 4.0));
    EXPECT_FALSE(PhoneBoardExitPolicy::shouldExitOnPeerDrop(true, 3.99, false, 4.0));
    EXPECT_FALSE(PhoneBoardExitPolicy::shouldExitOnPeerDrop(false, 99, false, 4.0));

    EXPECT_TRUE(PhoneBoardExitPolicy::shouldExitOnBoardStreamDrop(true, true, 2.5, 2.5));
    // Both flags are needed: a huge elapsed time cannot make up for a missing one.
    EXPECT_FALSE(PhoneBoardExitPolicy::shouldExitOnBoardStreamDrop(true, false, 1e9, 2.5));
    EXPECT_FALSE(PhoneBoardExitPolicy::shouldExitOnBoardStreamDrop(false, true, 1e9, 2.5));
    EXPECT_FALSE(PhoneBoardExitPolicy::shouldExitOnBoardStreamDrop(true, true, 2.4, 2.5));
}
