/*
 * Checks how capability picks go up to the account and how its replies are read, with a loopback
 * server in place of the account service. A pick becomes a PUT with one kind and one provider id,
 * and the requests the server recorded show what was sent and in which order, or that nothing was.
 * Uploads and syncs wait for the same turn, so two tests park a sync inside its GET to examine an
 * upload queued behind it. Reading a choices reply is static and is tested without server or
 * fixture.
 */
#include "ServicesFixture.h"
#include "Services/AccountPrefsSync.h"
#include "Services/AccountProvidersSync.h"
#include "Support/FakeAccount.h"
#include "Support/HttpClient.h"
#include "Support/Json.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"

#include <future>

// sync is built from providers, account and http, so it is declared after them and destroyed
// before them; moving it up would hand it members not yet constructed.
class AccountPrefsSyncTest : public ServicesTest {
protected:
    AccountPrefsSyncTest()
    {
        server.route("PUT", "/v1/account/capability-prefs", HttpResponse::json(200, R"({"ok":true})"));
        // The added slash is part of the test data: request paths start with a slash too, yet the
        // targets asserted below have just one.
        env.set("RODAZA_PUBLIC_URL", server.baseUrl() + QStringLiteral("/"));
        env.unset("DUZAVA_PUBLIC_URL");
    }
    // Holds the account's provider list back until released, so that a sync keeps its turn.
    void holdProviders()
    {
        // share() gives the handler a copyable future that lets later requests straight through
        // once released. get_future() works once per promise, so a test can call this helper once.
        server.route("GET", "/v1/account/providers", [gate = release.get_future().share()](const HttpRequest &) {
            gate.wait();
            return HttpResponse::json(200, R"({"ok":false})");
        });
    }
    [[nodiscard]] QList<QJsonObject> uploads() const
    {
        QList<QJsonObject> bodies;
        for (const HttpRequest &r : server.requests()) {
            // The GETs of a sync are left out. A body that does not parse still adds an empty
            // object, so the count stays the number of PUTs.
            if (r.method == "PUT")
                bodies.append(Json::parseObject(r.body).value_or(QJsonObject()));
        }
        return bodies;
    }

    LoopbackHttpServer server;
    // Declared after server, so destroyed first: a promise that dies unset makes its future ready,
    // which frees a handler still waiting when a test ends early.
    std::promise<void> release;
    FakeAccount account{QStringLiteral(" tok-1\n")};
    AccountProvidersSync providers{hub, env.dataHome() + QStringLiteral("/Rodaza/providers.json")};
    HttpClient http;
    AccountPrefsSync sync{hub, providers, account, http};
};

TEST_F(AccountPrefsSyncTest, CanonicalPrefId)
{
    CapabilityStore::Doc doc = CapabilityStore::Doc::defaults();
    // The id "own" appears twice, so the lookup has to go on past the row with the empty provider
    // to reach p-9.
    doc.personal = {{{"id", "acct-42"}, {"accountProviderId", " p-7 "}},
                    {{"id", "own"}, {"accountProviderId", ""}},
                    {{"id", "own"}, {"accountProviderId", "p-9"}}};
    ASSERT_FALSE(runTask(store.save(doc)));
    struct Case { const char *name; QString id; QString expected; };
    // A row goes before the prefix rule: acct-42 has one and becomes p-7, trimmed, not 42. acct-5
    // has none, so just "acct-" is cut, which leaves 5.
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
        EXPECT_EQ(runTask(sync.canonicalPrefId(c.id)), c.expected);
    }
}

TEST_F(AccountPrefsSyncTest, PushSendsOneAuthorisedPut)
{
    EXPECT_TRUE(runTask(sync.pushSelection(CapabilityKind::Asr, QStringLiteral("personal:acct-42"))));
    const QList<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    const HttpRequest &r = requests.first();
    EXPECT_EQ(r.method, QByteArray("PUT"));
    EXPECT_EQ(r.target, QByteArray("/v1/account/capability-prefs"));
    EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer tok-1"));
    EXPECT_EQ(r.header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(r.header("Content-Type"), QByteArray("application/json"));
    // This test saves no row for acct-42, so the prefix rule applies and 42 goes up. The body
    // names the picked kind alone, not the other choices.
    EXPECT_EQ(Json::parseObject(r.body), (QJsonObject{{"prefs", QJsonObject{{"asr", "personal:42"}}}}));
}

// No push is called here: selecting on the hub must start the upload by itself.
TEST_F(AccountPrefsSyncTest, APickOnTheHubGoesUp)
{
    ASSERT_FALSE(runTask(hub.select(CapabilityKind::Tts, QStringLiteral("local:avspeech"))));
    // A sync takes its turn after the upload, so once it has ended the upload has too.
    (void)runTask(sync.syncNow(QStringLiteral("tok-1")));
    EXPECT_EQ(uploads(), (QList<QJsonObject>{{{"prefs", QJsonObject{{"tts", "local:avspeech"}}}}}));
}

TEST_F(AccountPrefsSyncTest, NoTokenNoRequest)
{
    // The token is blank once trimmed, which counts as signed out: the push reports false before
    // anything is sent.
    account.value = QStringLiteral(" \n");
    EXPECT_FALSE(runTask(sync.pushSelection(CapabilityKind::Llm, QStringLiteral("system:llm"))));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AccountPrefsSyncTest, SignOutStopsAWaitingUpload)
{
    holdProviders();
    // A QCoro task starts running when it is called, so the sync has taken its turn before the
    // push below asks for one.
    auto syncing = sync.syncNow(QStringLiteral("tok-1")); // keeps its turn while the list is held
    auto pushing = sync.pushSelection(CapabilityKind::Llm, QStringLiteral("personal:a"));
    // Has to come before the release, or the upload could get its turn while its generation is
    // still the current one.
    sync.moveGenerationOn(); // the sign-out
    release.set_value();
    EXPECT_FALSE(runTask(std::move(syncing)));
    EXPECT_FALSE(runTask(std::move(pushing)));
    EXPECT_TRUE(uploads().isEmpty());

    // The same upload after the sign-out goes through: the check is what stopped it.
    EXPECT_TRUE(runTask(sync.pushSelection(CapabilityKind::Llm, QStringLiteral("personal:a"))));
    EXPECT_EQ(uploads().size(), 1);
}

TEST_F(AccountPrefsSyncTest, TokenChangeStopsAWaitingUpload)
{
    holdProviders();
    auto syncing = sync.syncNow(QStringLiteral("tok-1"));
    auto pushing = sync.pushSelection(CapabilityKind::Tts, QStringLiteral("local:avspeech"));
    // The generation stays the same here; what differs is the token, tok-1 when the push was asked
    // for and tok-2 when its turn comes.
    account.value = QStringLiteral("tok-2");
    release.set_value();
    (void)runTask(std::move(syncing));
    EXPECT_FALSE(runTask(std::move(pushing)));
    EXPECT_TRUE(uploads().isEmpty());
}

// Were two uploads of one kind to swap places, the account would end up with the older pick.
TEST_F(AccountPrefsSyncTest, UploadsGoInTheOrderAskedFor)
{
    std::vector<QCoro::Task<bool>> pushes;
    // All twelve are started before one is awaited. Kinds repeat every three and ids do not: i = 4
    // sends the second kind with local:e4, so a swap shows in the bodies.
    for (int i = 0; i < 12; ++i)
        pushes.push_back(sync.pushSelection(CapabilityKinds::all().at(i % 3), QStringLiteral("local:e%1").arg(i)));
    for (QCoro::Task<bool> &push : pushes)
        EXPECT_TRUE(runTask(std::move(push)));
    const QList<QJsonObject> bodies = uploads();
    ASSERT_EQ(bodies.size(), 12);
    for (int i = 0; i < 12; ++i) {
        const QString kind = CapabilityKinds::toString(CapabilityKinds::all().at(i % 3));
        EXPECT_EQ(bodies.at(i), (QJsonObject{{"prefs", QJsonObject{{kind, QStringLiteral("local:e%1").arg(i)}}}}));
    }
}

// exchange hands back whatever status the server gave, with 0 for no HTTP answer at all; fetch
// sits above it and turns a refusal such as 404 into nullopt, even when it has a body.
TEST_F(AccountPrefsSyncTest, Exchange)
{
    server.route("GET", "/v1/account/providers", HttpResponse::json(200, R"({"items":[]})"));
    server.route("GET", "/v1/missing", HttpResponse::json(404, R"({"detail":"no"})"));
    const auto ok = runTask(sync.exchange({QStringLiteral("GET"), server.baseUrl() + QStringLiteral("/v1/account/providers"),
                                           std::nullopt, {{QStringLiteral("Accept"), QStringLiteral("application/json")}}}));
    EXPECT_EQ(ok, (AccountPrefsSync::Reply{200, R"({"items":[]})"}));
    // A request without a body must not announce a content type.
    EXPECT_TRUE(server.requests().first().header("Content-Type").isEmpty());

    EXPECT_EQ(runTask(sync.fetch(QStringLiteral("t"), QStringLiteral("GET"), QStringLiteral("/v1/missing"), std::nullopt)),
              std::nullopt);
    EXPECT_EQ(runTask(sync.exchange({QStringLiteral("GET"), QStringLiteral("not a url"), std::nullopt, {}})).status, 0);
    // This one is a well-formed URL, so the scheme has to be checked as well; otherwise a local
    // file could be read as a reply.
    EXPECT_EQ(runTask(sync.exchange({QStringLiteral("GET"), QStringLiteral("file:///etc/passwd"), std::nullopt, {}})).status, 0);

    const auto unrouted = runTask(sync.exchange({QStringLiteral("GET"), server.baseUrl() + QStringLiteral("/v1/nowhere"),
                                                 std::nullopt, {}}));
    EXPECT_EQ(unrouted.status, 404);
}

TEST_F(AccountPrefsSyncTest, OversizedReplyIsNoAnswer)
{
    server.route("GET", "/v1/huge", HttpResponse::json(200, QByteArray(9 * 1024 * 1024, 'a')));
    const auto reply = runTask(sync.exchange({QStringLiteral("GET"), server.baseUrl() + QStringLiteral("/v1/huge"),
                                              std::nullopt, {}}));
    // The server did send 200, but an oversized reply loses its status along with its body, so no
    // caller can take a cut-off body for a full one.
    EXPECT_EQ(reply, AccountPrefsSync::Reply{});
}

TEST_F(AccountPrefsSyncTest, FetchJoinsTheAccountBaseAndAnEmptyBodyIsAnAnswer)
{
    server.route("PUT", "/v1/account/capability-prefs", HttpResponse::text(204, ""));
    // An empty QByteArray is not nullopt: a 204 means the account accepted the upload, and a
    // caller must be able to tell that from a failure.
    EXPECT_EQ(runTask(sync.fetch(QStringLiteral("tok"), QStringLiteral("PUT"), AccountPrefsSync::prefsPath,
                                 QJsonObject{{"prefs", QJsonObject{{"llm", "system:llm"}}}})),
              QByteArray());
    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest seen = server.requests().first();
    EXPECT_EQ(seen.target, QByteArray("/v1/account/capability-prefs")) << "the base's trailing slash is dropped";
    EXPECT_EQ(seen.header("Authorization"), QByteArray("Bearer tok"));
    EXPECT_EQ(seen.body, QByteArray(R"({"prefs":{"llm":"system:llm"}})"));
}

TEST_F(AccountPrefsSyncTest, GenerationMovesOnAtSignOut)
{
    const qint64 g = sync.generation();
    runTask(sync.onLogout());
    // Sign-out moves the same counter that moveGenerationOn() moves in SignOutStopsAWaitingUpload,
    // and by exactly one step.
    EXPECT_EQ(sync.generation(), g + 1);
}

TEST(AccountPrefsSyncChoices, HowAChoicesReplyReads)
{
    using Choices = AccountPrefsSync::Choices;
    using Prefs = QMap<CapabilityKind, QString>;
    // nullopt means the reply could not be used; an empty Choices means the account answered and
    // has nothing chosen.
    struct Case {
        const char *name;
        QByteArray body;
        std::optional<Choices> expected;
    };
    // A false "ok" outweighs the prefs beside it, while a missing "ok" is accepted. In the long
    // case " personal:42 " is trimmed, 5 becomes "5", the blank asr and the unknown kind ocr are
    // left out, and "+17" reads as 17.
    const Case cases[] = {
        {"not JSON", "<html>", std::nullopt},
        {"refused", R"({"ok":false,"data":{"prefs":{"llm":"x"}}})", std::nullopt},
        {"no data", R"({"ok":true})", Choices{}},
        {"empty data", R"({"data":{}})", Choices{}},
        {"ids trimmed, numbers as text, blanks left out",
         R"({"data":{"prefs":{"llm":" personal:42 ","asr":" ","tts":5,"ocr":"x"},"updated_at":"+17"}})",
         Choices{Prefs{{CapabilityKind::Llm, "personal:42"}, {CapabilityKind::Tts, "5"}}, 17}},
        {"an updated time that is no integer is 0", R"({"data":{"prefs":{},"updated_at":"1.5"}})", Choices{Prefs{}, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountPrefsSync::readChoices(c.body), c.expected);
    }
}
