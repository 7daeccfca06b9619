#include "ServicesFixture.h"
#include "Support/Json.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"

#include <future>

class AccountPrefsSyncTest : public ServicesTest {
protected:
    AccountPrefsSyncTest()
    {
        server.route("PUT", "/v1/account/capability-prefs", HttpResponse::json(200, R"({"ok":true})"));
        env.set("RODAZA_PUBLIC_URL", server.baseUrl() + QStringLiteral("/"));
        env.unset("DUZAVA_PUBLIC_URL");
        AccountPrefsSync::setTokenProvider([] { return QStringLiteral(" tok-1\n"); });
    }
    // Waits until every job handed to the background queue so far has run.
    static void drainQueue()
    {
        std::promise<void> done;
        AccountPrefsSync::execute([&] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    LoopbackHttpServer server;
};

TEST_F(AccountPrefsSyncTest, CanonicalPrefId)
{
    CapabilityStore::Doc doc = CapabilityStore::Doc::defaults();
    doc.personal = {{{"id", "acct-42"}, {"accountProviderId", " p-7 "}},
                    {{"id", "own"}, {"accountProviderId", ""}},
                    {{"id", "own"}, {"accountProviderId", "p-9"}}};
    ASSERT_FALSE(CapabilityStore::save(doc));
    struct Case { const char *name; QString id; QString expected; };
    const Case cases[] = {
        {"row names the account provider", "personal:acct-42", "personal:p-7"},
        {"rows with an empty provider are passed over", "personal:own", "personal:p-9"},
        {"acct- prefix without a row", "personal:acct-5", "personal:5"},
        {"other provider unchanged", "personal:chat-1", "personal:chat-1"},
        {"system unchanged", "system:llm", "system:llm"},
        {"local unchanged", "local:phone", "local:phone"},
        {"invalid unchanged", "personal:", "personal:"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountPrefsSync::canonicalPrefId(c.id), c.expected);
    }
}

TEST_F(AccountPrefsSyncTest, InlinePushSendsOneAuthorisedPut)
{
    AccountPrefsSync::pushSelection(CapabilityKind::Asr, QStringLiteral("personal:acct-42"));
    const QList<HttpRequest> requests = server.requests(); // inline: done before pushSelection returned
    ASSERT_EQ(requests.size(), 1);
    const HttpRequest &r = requests.first();
    EXPECT_EQ(r.method, QByteArray("PUT"));
    EXPECT_EQ(r.target, QByteArray("/v1/account/capability-prefs"));
    EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer tok-1"));
    EXPECT_EQ(r.header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(r.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(Json::parseObject(r.body), (QJsonObject{{"prefs", QJsonObject{{"asr", "personal:42"}}}}));
}

TEST_F(AccountPrefsSyncTest, NoTokenNoRequest)
{
    AccountPrefsSync::setTokenProvider([] { return QStringLiteral(" \n"); });
    AccountPrefsSync::pushSelection(CapabilityKind::Llm, QStringLiteral("system:llm"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AccountPrefsSyncTest, SignOutStopsAQueuedUpload)
{
    AccountPrefsSync::useBackgroundExecutor();
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    AccountPrefsSync::execute([gate] { gate.wait(); }); // holds the queue

    AccountPrefsSync::pushSelection(CapabilityKind::Llm, QStringLiteral("personal:a"));
    AccountPrefsSync::moveGenerationOn(); // the sign-out
    release.set_value();
    drainQueue();
    EXPECT_TRUE(server.requests().isEmpty());

    // The same upload after the sign-out goes through: the check is what stopped it.
    AccountPrefsSync::pushSelection(CapabilityKind::Llm, QStringLiteral("personal:a"));
    drainQueue();
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(AccountPrefsSyncTest, TokenChangeStopsAQueuedUpload)
{
    AccountPrefsSync::useBackgroundExecutor();
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    AccountPrefsSync::execute([gate] { gate.wait(); });
    AccountPrefsSync::pushSelection(CapabilityKind::Tts, QStringLiteral("local:avspeech"));
    AccountPrefsSync::setTokenProvider([] { return QStringLiteral("tok-2"); });
    release.set_value();
    drainQueue();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AccountPrefsSyncTest, QueueRunsJobsInOrder)
{
    AccountPrefsSync::useBackgroundExecutor();
    std::mutex mutex;
    QList<int> order;
    for (int i = 0; i < 20; ++i)
        AccountPrefsSync::execute([&, i] { std::lock_guard g(mutex); order.append(i); });
    drainQueue();
    QList<int> expected;
    for (int i = 0; i < 20; ++i)
        expected.append(i);
    std::lock_guard g(mutex);
    EXPECT_EQ(order, expected);
}

TEST_F(AccountPrefsSyncTest, Exchange)
{
    server.route("GET", "/v1/account/providers", HttpResponse::json(200, R"({"items":[]})"));
    server.route("GET", "/v1/missing", HttpResponse::json(404, R"({"detail":"no"})"));
    const auto ok = AccountPrefsSync::exchange({QStringLiteral("GET"), server.baseUrl() + QStringLiteral("/v1/account/providers"),
                                                std::nullopt, {{QStringLiteral("Accept"), QStringLiteral("application/json")}}});
    EXPECT_EQ(ok, (AccountPrefsSync::Reply{200, R"({"items":[]})"}));
    EXPECT_TRUE(server.requests().first().header("Content-Type").isEmpty());

    EXPECT_EQ(AccountPrefsSync::fetch(QStringLiteral("t"), QStringLiteral("GET"), QStringLiteral("/v1/missing"), std::nullopt),
              std::nullopt);
    EXPECT_EQ(AccountPrefsSync::exchange({QStringLiteral("GET"), QStringLiteral("not a url"), std::nullopt, {}}).status, 0);
    EXPECT_EQ(AccountPrefsSync::exchange({QStringLiteral("GET"), QStringLiteral("file:///etc/passwd"), std::nullopt, {}}).status, 0);

    const auto unrouted = AccountPrefsSync::exchange({QStringLiteral("GET"), server.baseUrl() + QStringLiteral("/v1/nowhere"),
                                                      std::nullopt, {}});
    EXPECT_EQ(unrouted.status, 404);
}

TEST_F(AccountPrefsSyncTest, OversizedReplyIsNoAnswer)
{
    server.route("GET", "/v1/huge", HttpResponse::json(200, QByteArray(9 * 1024 * 1024, 'a')));
    const auto reply = AccountPrefsSync::exchange({QStringLiteral("GET"), server.baseUrl() + QStringLiteral("/v1/huge"),
                                                   std::nullopt, {}});
    EXPECT_EQ(reply, AccountPrefsSync::Reply{});
}

TEST_F(AccountPrefsSyncTest, TransportReplacesTheNetwork)
{
    AccountPrefsSync::Call seen;
    AccountPrefsSync::setTransport([&](const AccountPrefsSync::Call &call) {
        seen = call;
        return AccountPrefsSync::Reply{204, {}};
    });
    EXPECT_EQ(AccountPrefsSync::fetch(QStringLiteral("tok"), QStringLiteral("PUT"), AccountPrefsSync::prefsPath,
                                      QJsonObject{{"prefs", QJsonObject{{"llm", "system:llm"}}}}),
              QByteArray());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(seen.url, server.baseUrl() + QStringLiteral("/v1/account/capability-prefs"));
    EXPECT_EQ(seen.headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer tok"));
    EXPECT_EQ(seen.body, QByteArray(R"({"prefs":{"llm":"system:llm"}})"));
}

TEST_F(AccountPrefsSyncTest, MutateHoldsTheLock)
{
    const auto freeElsewhere = [] {
        return std::async(std::launch::async, [] {
                   if (!AccountPrefsSync::lock().try_lock())
                       return false;
                   AccountPrefsSync::lock().unlock();
                   return true;
               }).get();
    };
    EXPECT_FALSE(AccountPrefsSync::mutate(freeElsewhere));
    EXPECT_TRUE(freeElsewhere());
    const qint64 g = AccountPrefsSync::generation();
    AccountPrefsSync::moveGenerationOn();
    EXPECT_EQ(AccountPrefsSync::generation(), g + 1);
}
