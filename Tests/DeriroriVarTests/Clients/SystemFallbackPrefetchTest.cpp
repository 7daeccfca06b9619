/*
 * Runs the weekly key prefetch against a loopback server and checks what is reported, stored and
 * traced. A test signs in, sets the server's answer and kicks a run; the finished signal lands in
 * a list, and the key is then read back through the store or straight from the keyring. The kit's
 * clock, which tests move by hand, decides whether a stored key is still valid. A stored key also
 * has to carry the stamp of the current token and build, or the run drops it before asking the
 * service.
 */
#include "WeeklyKeyKit.h"

#include "Chat/LLMDefaults.h"
#include "Clients/AccountSession.h"
#include "Clients/SystemFallbackPrefetch.h"
#include "Support/HttpClient.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TraceLines.h"

#include <QJsonDocument>
#include <QObject>

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the global namespace
// beside SystemFallbackPrefetch. Inside the unnamed namespace below it would not be found, and
// failures would print raw bytes.
void PrintTo(const SystemFallbackPrefetch::Outcome &o, std::ostream *os)
{
    *os << "{status=" << o.status.toStdString() << " line=" << o.line.toStdString() << " has=" << o.has
        << " len=" << o.length << " network=" << o.network << '}';
}

namespace {

// Used both for the URL in the environment and for the server's route, which must agree for a
// request to be answered.
const QByteArray credentialsPath = "/v1/system/credentials";

// What one finished signal carried. A default value stands for a run that was not heard.
struct Heard {
    SystemFallbackPrefetch::Outcome outcome;
    bool showLine = false;
};

// The prefetch against a loopback credentials server, for a session object that hears its runs.
class SystemFallbackPrefetchTest : public ::testing::Test {
protected:
    SystemFallbackPrefetchTest()
    {
        // The URL has to be in the environment before makePrefetch builds its Setup from it.
        kit.env.insert(QStringLiteral("RODAZA_SYSTEM_CREDENTIALS_URL"), server.baseUrl() + credentialsPath);
        makePrefetch();
    }

    // Replaces the current prefetch, so a test can go on as another build with the same store and
    // session. The default build, 64, is the one the tests stamp keys with.
    void makePrefetch(const QString &build = QStringLiteral("64"))
    {
        prefetch = std::make_unique<SystemFallbackPrefetch>(
            *kit.store, session, http, SystemFallbackPrefetch::Setup{kit.env, build, QStringLiteral("0.8.75"), 400});
        // The connection belongs to the prefetch object and ends with it, so it is made anew for
        // each replacement.
        QObject::connect(prefetch.get(), &SystemFallbackPrefetch::finished, &listener,
                         [this](const SystemFallbackPrefetch::Outcome &o, bool showLine) { runs.append({o, showLine}); });
    }

    void signIn(const QString &token)
    {
        (void)runTask(session.saveSession(token, QStringLiteral("a@b.c"), {}, std::nullopt));
    }

    // The answer stays in place for later requests too, until the next call sets another.
    void answer(const HttpResponse &response) { server.route("POST", credentialsPath, response); }

    // One run to its end; what the session heard of it.
    Heard kick(bool force)
    {
        // Remembering the count tells a new signal from an old one: if this run stays silent, the
        // caller gets an empty Heard and not the previous run's outcome.
        const qsizetype before = runs.size();
        prefetch->kick(&listener, force);
        // An ASSERT would not compile here, because it returns without a value.
        EXPECT_TRUE(runUntil([&] { return !prefetch->isRunning(); }));
        return runs.size() > before ? runs.last() : Heard{};
    }

    WeeklyKeyPeek peek() { return runTask(kit.store->peek()); }

    WeeklyKeyKit kit; // first: the throwaway home
    LoopbackHttpServer server;
    AccountSession session{kit.secrets, kit.env};
    HttpClient http;
    // Plays the session object that asks for runs and hears them.
    QObject listener;
    QList<Heard> runs;
    // Declared last and so destroyed first, while the store, session and HTTP client it was given
    // still exist.
    std::unique_ptr<SystemFallbackPrefetch> prefetch;
};

QByteArray keyReply(const QJsonObject &data)
{
    return QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact);
}

// Walks the service's possible answers through one signed-in session. A key found gives
// "refreshed"; otherwise the status follows the failure, and the line and length tell whether an
// older valid key is still in hand.
TEST_F(SystemFallbackPrefetchTest, TheServiceAnswerDecidesTheOutcome)
{
    using Outcome = SystemFallbackPrefetch::Outcome;
    // The 1 says a key is held and 12 is its length; the test keys, such as "sk-week-WXYZ", are
    // all 12 characters long so that rows can share this.
    const Outcome refreshed{"refreshed", SystemFallbackPrefetch::refreshedLine, 1, 12, true};
    struct Case {
        const char *name;
        HttpResponse response;
        bool holdingKey = false; // a valid key of this account is stored before the (forced) run
        Outcome outcome;
        QString key = {};  // in the store afterwards
        // Base and expiry are compared only in rows that expect a key. The defaults are what a key
        // gets when the service names neither: the gateway and seven days.
        QString base = WeeklyKeyKit::gateway;
        std::optional<double> expiresDays = 7;
    };
    // The row with its own expiry names midnight UTC on 3 December. The kit's clock starts at
    // 08:00+08:00 on 1 December, which is midnight UTC, so the key has exactly 2 days. The
    // trailing slash of its base is dropped.
    const Case cases[] = {
        {.name = "a key in data, padded, nothing else",
         .response = HttpResponse::json(200, keyReply({{"api_key", "  sk-week-WXYZ \n"}})),
         .outcome = refreshed, .key = "sk-week-WXYZ"},
        {.name = "data without a key, the top level with one",
         .response = HttpResponse::json(200, R"({"data":{"note":1},"apiKey":"sk-top-00001"})"),
         .outcome = refreshed, .key = "sk-top-00001"},
        {.name = "an expiry and a chat base of the service's own",
         .response = HttpResponse::json(200, keyReply({{"apiKey", "sk-week-WXYZ"},
                                                       {"expiresAt", "2026-12-03T00:00:00Z"},
                                                       {"models", QJsonObject{{"llm", QJsonObject{{"baseUrl", "https://llm.example.com/v1/"}}}}}})),
         .outcome = refreshed, .key = "sk-week-WXYZ", .base = "https://llm.example.com/v1", .expiresDays = 2},
        {.name = "200 without a key",
         .response = HttpResponse::json(200, keyReply({{"apiKey", "  "}})),
         .outcome = {"unavailable", LLMDefaults::chatMissing, 0, 0, true}, .base = {}, .expiresDays = {}},
        {.name = "200 that is no JSON",
         .response = HttpResponse::text(200, "sk-week-WXYZ"),
         .outcome = {"unavailable", LLMDefaults::chatMissing, 0, 0, true}, .base = {}, .expiresDays = {}},
        {.name = "429 with a valid key in hand", .response = HttpResponse::json(429, "{}"), .holdingKey = true,
         .outcome = {"quota", SystemFallbackPrefetch::validLine, 1, 12, true}, .key = "sk-held-0001",
         .base = "https://held.example.com/v1", .expiresDays = 3},
        {.name = "429 without a key", .response = HttpResponse::json(429, "{}"),
         .outcome = {"quota", LLMDefaults::chatMissing, 0, 0, true}, .base = {}, .expiresDays = {}},
        {.name = "401", .response = HttpResponse::json(401, "{}"),
         .outcome = {"auth_required", LLMDefaults::chatMissing, 0, 0, true}, .base = {}, .expiresDays = {}},
        {.name = "503", .response = HttpResponse::text(503, "busy"),
         .outcome = {"server_error", LLMDefaults::chatMissing, 0, 0, true}, .base = {}, .expiresDays = {}},
        {.name = "404", .response = HttpResponse::text(404, ""),
         .outcome = {"unavailable", LLMDefaults::chatMissing, 0, 0, true}, .base = {}, .expiresDays = {}},
        {.name = "a stalled service", .response = HttpResponse::stall(), .holdingKey = true,
         .outcome = {"unavailable", SystemFallbackPrefetch::validLine, 1, 12, true}, .key = "sk-held-0001",
         .base = "https://held.example.com/v1", .expiresDays = 3},
        {.name = "a dropped connection", .response = HttpResponse::close(),
         .outcome = {"unavailable", LLMDefaults::chatMissing, 0, 0, true}, .base = {}, .expiresDays = {}},
    };
    signIn(QStringLiteral("tok-1"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A key left by the row before would turn this row's unforced run into a quiet one without
        // a request.
        runTask(kit.store->clearKey());
        if (c.holdingKey) {
            // Three days and a base of its own differ from the defaults, so the checks below show
            // that a failed run left the held key's data untouched.
            ASSERT_TRUE(runTask(kit.store->remember(QStringLiteral("sk-held-0001"), kit.now.addDays(3),
                                                    QStringLiteral("refreshed"), QStringLiteral("https://held.example.com/v1"))));
            // Matches the signed-in token and the fixture's build; without the stamp the run would
            // drop the key as stale.
            kit.store->stampMint(QStringLiteral("tok-1"), QStringLiteral("64"));
        }
        answer(c.response);
        // With a valid key in hand only a forced run asks the service.
        const Heard run = kick(c.holdingKey);
        EXPECT_EQ(run.outcome, c.outcome);
        EXPECT_TRUE(run.showLine);
        EXPECT_EQ(traceLines(kit.home).last(), SystemFallbackPrefetch::traceLine(c.outcome).trimmed());

        const WeeklyKeyPeek p = peek();
        EXPECT_EQ(p.key, c.key);
        EXPECT_EQ(p.lastStatus, c.outcome.status);
        // Clearing a key keeps its old dates and base in the store, so without a key these values
        // say nothing about this row.
        if (!c.key.isEmpty()) {
            EXPECT_EQ(kit.secrets.weeklyKey(), c.key);
            EXPECT_EQ(p.base, c.base);
            EXPECT_EQ(p.expiresAt, kit.now.addSecs(qint64(*c.expiresDays * 86400)));
        }
    }
}

TEST_F(SystemFallbackPrefetchTest, TheRequestCarriesTheAccountAndTheDevice)
{
    answer(HttpResponse::json(200, keyReply({{"apiKey", "sk-week-WXYZ"}})));
    signIn(QStringLiteral("tok-1"));
    (void)kick(false);
    // The second run is sent without an account. Forcing it makes sure there is a request although
    // the first run stored a key.
    runTask(session.clearSession());
    (void)kick(true);

    const QList<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    const QString device = kit.store->deviceId();
    // The device id belongs to the installation, not to the account, so it is the same before and
    // after signing out.
    for (const HttpRequest &r : requests) {
        EXPECT_EQ(r.method, QByteArray("POST"));
        EXPECT_EQ(r.header("content-type"), QByteArray("application/json"));
        EXPECT_EQ(r.header("x-rodaza-device-id"), device.toUtf8());
    }
    EXPECT_EQ(requests.at(0).header("authorization"), QByteArray("Bearer tok-1"));
    // Comparing the whole object also catches a field that should not be sent.
    EXPECT_EQ(QJsonDocument::fromJson(requests.at(0).body).object(),
              (QJsonObject{{"deviceId", device}, {"clientIp", ""}, {"platform", "mac"}, {"appVersion", "0.8.75"},
                           {"accountToken", "tok-1"}}));
    EXPECT_FALSE(requests.at(1).headers.contains("authorization")) << "signed out";
    // A missing field and an empty one both read as an empty string, so either passes.
    EXPECT_EQ(QJsonDocument::fromJson(requests.at(1).body).object().value("accountToken").toString(), QString());
}

TEST_F(SystemFallbackPrefetchTest, AValidKeyIsNotFetchedAgainUntilItExpires)
{
    answer(HttpResponse::json(200, keyReply({{"apiKey", "sk-week-WXYZ"}})));
    signIn(QStringLiteral("tok-1"));
    ASSERT_EQ(kick(false).outcome.status, QStringLiteral("refreshed"));

    // Day 6 of 7: the key is still valid, so the run ends with "ok" and network=false, and the
    // server's count stays at one.
    kit.now = kit.start.addDays(6);
    const Heard quiet = kick(false);
    EXPECT_EQ(quiet.outcome, (SystemFallbackPrefetch::Outcome{"ok", SystemFallbackPrefetch::validLine, 1, 12, false}));
    EXPECT_FALSE(quiet.showLine) << "a quiet run leaves the status line alone";
    EXPECT_EQ(traceLines(kit.home).last(), QStringLiteral("status system-key prefetch status=ok has=1 len=12"));
    EXPECT_EQ(server.requests().size(), 1);

    // One second past the seven days is enough to make the key expired.
    kit.now = kit.start.addDays(7).addSecs(1);
    EXPECT_EQ(kick(false).outcome.status, QStringLiteral("refreshed"));
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(peek().expiresAt, kit.now.addDays(7)) << "the new week starts now";
    EXPECT_EQ(runs.size(), 3) << "every run is heard";
}

TEST_F(SystemFallbackPrefetchTest, ForcedKicksDuringARunQueueOneForcedRerun)
{
    answer(HttpResponse::json(200, keyReply({{"apiKey", "sk-week-WXYZ"}})));
    signIn(QStringLiteral("tok-1"));

    prefetch->kick(&listener, false);
    prefetch->kick(&listener, false);
    ASSERT_TRUE(runUntil([&] { return !prefetch->isRunning(); }));
    EXPECT_EQ(server.requests().size(), 1) << "a plain kick during a run is dropped";

    // Without a key the next plain kick has to go to the network, which keeps its run open while
    // the other kicks arrive.
    runTask(kit.store->clearKey());
    runs.clear();
    // Four kicks make two runs: the first starts one, the two forced ones merge into a single
    // rerun, and the last plain one is dropped. With the request from above that makes three.
    prefetch->kick(&listener, false);
    prefetch->kick(&listener, true);
    prefetch->kick(&listener, true);
    prefetch->kick(&listener, false);
    // One wait has to span both runs, so isRunning must stay true until the queued rerun is over.
    ASSERT_TRUE(runUntil([&] { return !prefetch->isRunning(); }));
    EXPECT_EQ(server.requests().size(), 3) << "the rerun asks even though the first run just stored a key";
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs.at(1).outcome.status, QStringLiteral("refreshed"));
    EXPECT_TRUE(runs.at(1).showLine);

    // Idle again: the next kick starts a run of its own.
    EXPECT_EQ(kick(false).outcome.status, QStringLiteral("ok"));
}

TEST_F(SystemFallbackPrefetchTest, AKeyOfAnotherAccountOrBuildGoesBeforeTheRequest)
{
    struct Case {
        const char *name;
        QString token;
        QString build;
    };
    // The key is stamped for tok-1 and build 64, and a row changes one of the two.
    const Case cases[] = {
        {"another account", QStringLiteral("tok-2"), QStringLiteral("64")},
        {"another build", QStringLiteral("tok-1"), QStringLiteral("65")},
    };
    // With the connection closed no new key can arrive, so an empty keyring at the end shows that
    // the old key was dropped and not replaced.
    answer(HttpResponse::close());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runTask(kit.store->remember(QStringLiteral("sk-week-WXYZ"), kit.now.addDays(7),
                                                QStringLiteral("refreshed"), {})));
        kit.store->stampMint(QStringLiteral("tok-1"), QStringLiteral("64"));
        signIn(c.token);
        makePrefetch(c.build);
        const Heard run = kick(false);
        EXPECT_EQ(run.outcome, (SystemFallbackPrefetch::Outcome{"unavailable", LLMDefaults::chatMissing, 0, 0, true}));
        EXPECT_EQ(kit.secrets.weeklyKey(), std::nullopt);
    }
}

TEST_F(SystemFallbackPrefetchTest, ARunWhoseSessionWentAwayStillStoresTheKey)
{
    answer(HttpResponse::json(200, keyReply({{"apiKey", "sk-week-WXYZ"}})));
    auto *gone = new QObject;
    prefetch->kick(gone, false);
    // Deleted before the event loop has turned again, so the answer arrives when nobody is left to
    // tell.
    delete gone;
    ASSERT_TRUE(runUntil([&] { return !prefetch->isRunning(); }));
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_EQ(kit.secrets.weeklyKey(), QStringLiteral("sk-week-WXYZ"));
    EXPECT_EQ(traceLines(kit.home).last(), QStringLiteral("status system-key prefetch status=refreshed has=1 len=12"));

    // A forced kick of the session during a run nobody hears is heard.
    runTask(kit.store->clearKey());
    // A null receiver starts a run that nobody hears. The forced kick queues a rerun for the
    // listener, so exactly one signal is expected out of two runs.
    prefetch->kick(nullptr, false);
    prefetch->kick(&listener, true);
    ASSERT_TRUE(runUntil([&] { return !prefetch->isRunning(); }));
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(runs.at(0).showLine);
}

}
