/*
 * Checks the wait for a tutor's approval: reading a status reply, the polling loop with its three
 * outcomes, and the request that carries the account token. The loop takes its fetch, its open
 * check and its sleep as functions, so most cases run on counters with no real waiting. Each round
 * sleeps first and fetches after, with the open check made before the sleep and again before the
 * fetch. The last two tests put real HTTP requests to loopback servers behind this, one for
 * redirects and one for a whole poll.
 */
#include "Mentor/AnswerQrWait.h"
#include "Mentor/MentorAnswer.h"
#include "Services/AccountGate.h"
#include "Support/HttpClient.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"

#include <QTimer>

#include <atomic>

#include <gtest/gtest.h>

using AnswerQrWait::Outcome;

TEST(AnswerQrWait, ReplyReadsOnlyTheDataObject)
{
    struct Case { const char *name; QByteArray body; AnswerQrWait::Reply expected; };
    // Blanks are kept as sent, which matters because wait() compares the status exactly. Anything
    // of the wrong shape gives an empty field instead of an error, so a broken reply reads as not
    // approved.
    const Case cases[] = {
        {"status at the top level says nothing", R"({"status":"authorized"})", {}},
        {"data strings unchanged", R"({"data":{"status":" authorized ","message":"m","mentor_name":" 王老师 "}})",
         {QStringLiteral(" authorized "), QStringLiteral("m"), QStringLiteral(" 王老师 ")}},
        {"wrong types read as empty", R"({"data":{"status":1,"message":null,"mentor_name":["x"]}})", {}},
        {"data not an object", R"({"data":"authorized"})", {}},
        {"not JSON", "<html>", {}},
        {"array", R"([{"data":{"status":"authorized"}}])", {}},
        {"empty", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnswerQrWait::reply(c.body), c.expected);
    }
}

TEST(AnswerQrWait, WaitStopsOnApprovalClosingOrTheLimit)
{
    struct Run {
        int sleeps = 0;
        int fetches = 0;
        double slept = 0;
    };
    {
        SCOPED_TRACE("closed from the start: no sleep, no fetch");
        Run run;
        // The fetch returns nullopt, which stands for a request that failed.
        EXPECT_EQ(AnswerQrWait::wait([&] { ++run.fetches; return std::optional<QString>(); }, [] { return false; },
                                     [&](double) { ++run.sleeps; }),
                  Outcome::Closed);
        EXPECT_EQ(run.sleeps + run.fetches, 0);
    }
    {
        SCOPED_TRACE("failed fetches go on until the dialog closes");
        Run run;
        // The dialog counts as open until the fifth fetch, so five rounds of one second each give
        // 5.0 slept. A failed fetch doesn't end the wait.
        EXPECT_EQ(AnswerQrWait::wait([&] { ++run.fetches; return std::optional<QString>(); },
                                     [&] { return run.fetches < 5; }, [&](double s) { ++run.sleeps; run.slept += s; }),
                  Outcome::Closed);
        EXPECT_EQ(run.fetches, 5);
        EXPECT_EQ(run.slept, 5.0);
    }
    {
        SCOPED_TRACE("closing while asleep skips the fetch");
        Run run;
        bool open = true;
        // The sleep itself closes the dialog, so only a check made between the sleep and the fetch
        // can keep fetches at 0.
        EXPECT_EQ(AnswerQrWait::wait([&] { ++run.fetches; return std::optional<QString>(); }, [&] { return open; },
                                     [&](double) { open = false; }),
                  Outcome::Closed);
        EXPECT_EQ(run.fetches, 0);
    }
    {
        SCOPED_TRACE("only the exact word approves");
        Run run;
        // Only the fourth entry matches: the second has a leading blank and the third a capital
        // letter. The list ends there, so the loop has to stop at it, as a fifth fetch would index
        // past the end.
        const QStringList statuses{QStringLiteral("pending"), QStringLiteral(" authorized"), QStringLiteral("Authorized"),
                                   QStringLiteral("authorized")};
        EXPECT_EQ(AnswerQrWait::wait([&] { return std::optional<QString>(statuses.at(run.fetches++)); }, [] { return true; },
                                     [&](double) { ++run.sleeps; }),
                  Outcome::Authorized);
        EXPECT_EQ(run.fetches, 4);
    }
    {
        SCOPED_TRACE("an unanswered request is given up after 1800 s of waiting");
        Run run;
        // The limit counts the seconds asked of the sleep function, not clock time: 1800 rounds of
        // 1 s reach it at once.
        EXPECT_EQ(AnswerQrWait::wait([&] { ++run.fetches; return std::optional<QString>(QStringLiteral("pending")); },
                                     [] { return true; }, [&](double s) { run.slept += s; }),
                  Outcome::TimedOut);
        EXPECT_EQ(run.fetches, 1800);
        EXPECT_EQ(run.slept, AnswerQrWait::limitSeconds);
    }
    {
        SCOPED_TRACE("a zero interval still sleeps and stays bounded");
        Run run;
        // The last arguments are the interval, 0, and the limit, 10. Ten fetches mean that each
        // round still counted as one second; adding 0 each time would never reach the limit.
        EXPECT_EQ(AnswerQrWait::wait([&] { ++run.fetches; return std::optional<QString>(); }, [] { return true; },
                                     [&](double s) { run.slept += s; }, 0, 10),
                  Outcome::TimedOut);
        EXPECT_EQ(run.fetches, 10);
    }
}

// The service request's account token stays on the answer service's origin.
TEST(AnswerQrWait, TheTokenNeverFollowsARedirectToAnotherOrigin)
{
    LoopbackHttpServer elsewhere;
    // This server would approve, and it takes any method, so a followed redirect would show up
    // both in the outcome and in its request list.
    elsewhere.route("*", "/requests/status", HttpResponse::json(200, R"({"data":{"status":"authorized"}})"));
    LoopbackHttpServer service;
    service.route("GET", "/requests/status", HttpResponse::redirect(elsewhere.baseUrl() + "/requests/status", 307));
    const EnvMap env{{QStringLiteral("RODAZA_H5_AUTH_BASE"), service.baseUrl()}};
    const QUrl url(AccountGate::h5AuthStatusURL(QStringLiteral("req-1"), env));
    const HttpClient::Outcome got = runTask(HttpClient().send(MentorAnswer::serviceRequest(url, QStringLiteral("tok-secret"))));
    EXPECT_EQ(got.error, HttpClient::Error::RefusedRedirect);
    ASSERT_EQ(service.requests().size(), 1);
    // Shows that the token was really sent to the service, so the empty list below isn't just the
    // result of a request without one.
    EXPECT_EQ(service.requests().first().header("authorization"), QByteArray("Bearer tok-secret"));
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// The status page of a loopback service, polled with the service request and read with reply().
TEST(AnswerQrWait, PollsTheStatusPageUntilTheTutorApproves)
{
    LoopbackHttpServer server;
    std::atomic<int> calls{0};
    server.route("GET", "/requests/status", [&](const HttpRequest &) {
        // The replies by call number: 1 pending, 2 a 502, 3 pending, 4 authorized.
        const int n = ++calls;
        if (n == 2)
            return HttpResponse::text(502, "bad gateway");
        if (n < 4)
            return HttpResponse::json(200, R"({"data":{"status":"pending","mentor_name":"王老师"}})");
        return HttpResponse::json(200, R"({"data":{"status":"authorized"}})");
    });
    const EnvMap env{{QStringLiteral("RODAZA_H5_AUTH_BASE"), server.baseUrl()}};
    const QUrl url(AccountGate::h5AuthStatusURL(QStringLiteral("req 1"), env));
    const HttpClient http;
    const auto fetch = [&]() -> std::optional<QString> {
        const HttpClient::Outcome got = runTask(http.send(MentorAnswer::serviceRequest(url, QStringLiteral("tok-secret"))));
        // No status at all and any status outside 200 to 299 both become nullopt, so the 502 costs
        // one round and the polling goes on.
        if (!got.status || *got.status < 200 || *got.status > 299)
            return std::nullopt;
        return AnswerQrWait::reply(got.body).status;
    };
    QList<double> sleeps;
    EXPECT_EQ(AnswerQrWait::wait(fetch, [] { return true; }, [&](double s) { sleeps.append(s); }), Outcome::Authorized);
    // One sleep comes before each of the four fetches, the first included.
    EXPECT_EQ(sleeps, (QList<double>{1.0, 1.0, 1.0, 1.0}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4);
    for (const HttpRequest &r : requests) {
        // The blank in the id is percent-encoded, and the token goes with every poll, not just the
        // first.
        EXPECT_EQ(r.target, QByteArray("/requests/status?id=req%201"));
        EXPECT_EQ(r.header("authorization"), QByteArray("Bearer tok-secret"));
    }
}
