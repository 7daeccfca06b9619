/*
 * Builds the app's service root against a loopback HTTP server that plays the account service,
 * then checks which stores, keys and providers it uses and which requests it sends. The fixture
 * sets the environment first, a test adds its own routes and variables, and make() then constructs
 * the services. Tasks are run to their end with runTask, and work that goes on in the background
 * is awaited before its results are read. Secrets stay reachable through a plain pointer, so a
 * test can read or plant one without going through the services.
 */
#include "Chat/LLMDefaults.h"
#include "Services/MemorySecrets.h"
#include "Session/DeskServices.h"
#include "Support/Json.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

// The root made as the app makes it, in a throwaway home, with secrets in memory.
class DeskServicesTest : public ::testing::Test {
protected:
    DeskServicesTest()
    {
        // The members env and account are built before this body runs, so the server already has
        // an address to hand out.
        env.set("RODAZA_PUBLIC_URL", account.baseUrl());
        // Values set on the developer's machine would otherwise reach the services under test.
        env.unset("DUZAVA_PUBLIC_URL");
        env.unset("RODAZA_PROVIDERS_FILE");
        account.route("PUT", "/v1/account/capability-prefs", HttpResponse::json(200, R"({"ok":true})"));
    }
    // Call it after the variables and routes are set. The returned object owns the secret store,
    // so the secrets pointer is good only while that object lives, and a second call points it at
    // a new store.
    DeskServices make()
    {
        auto memory = std::make_unique<MemorySecrets>();
        // Taken before the move, after which memory is null.
        secrets = memory.get();
        return DeskServices(std::move(memory),
                            std::make_unique<QSettings>(env.root() + QStringLiteral("/settings.ini"), QSettings::IniFormat));
    }

    TestEnvironment env;
    LoopbackHttpServer account;
    // Null until make() has run; not owned here.
    MemorySecrets *secrets = nullptr;
};

TEST_F(DeskServicesTest, EveryServiceLivesWhereTheDeskKeepsIt)
{
    DeskServices services = make();
    // Addresses are compared, not contents: the services must use the very store they were given,
    // and the hub must share the one capability store.
    EXPECT_EQ(&services.secrets(), secrets);
    EXPECT_TRUE(services.secretsKept());
    EXPECT_EQ(services.capabilityStore().path(), env.dataHome() + QStringLiteral("/Rodaza/capabilities.json"));
    EXPECT_EQ(services.providers().path(), env.dataHome() + QStringLiteral("/Rodaza/providers.json"));
    EXPECT_EQ(&services.capabilityHub().store(), &services.capabilityStore());
    EXPECT_FALSE(services.clipRecorder().stamp().appVersion.isEmpty());
}

TEST_F(DeskServicesTest, ModelCallsAreRoutedBeforeAnyKeyLeaves)
{
    DeskServices services = make();
    // No weekly key yet: the pupil's own key is not handed to the gateway.
    EXPECT_EQ(runTask(services.models().probe(QString(), QStringLiteral("sk-own"), QString())), LLMDefaults::chatMissing);
}

TEST_F(DeskServicesTest, APickIsKeptAndGoesUpForTheSignedInAccount)
{
    DeskServices services = make();
    // Signed in before the pick, so that there is an account for the upload to go to.
    services.account().setToken(QStringLiteral("tok-1"));
    ASSERT_FALSE(runTask(services.capabilityHub().select(CapabilityKind::Asr, QStringLiteral("local:phone"))));
    EXPECT_EQ(secrets->peek(CapabilityStore::secretService, QStringLiteral("picked:asr")), QStringLiteral("1"));
    // A sync takes its turn after the upload, so once it has ended the upload has too.
    (void)runTask(services.prefsSync().syncNow(QStringLiteral("tok-1")));
    ASSERT_FALSE(account.requests().isEmpty());
    const HttpRequest put = account.requests().first();
    EXPECT_EQ(put.method, QByteArray("PUT"));
    EXPECT_EQ(put.header("Authorization"), QByteArray("Bearer tok-1"));
    // Compared as parsed JSON, so spacing and key order do not matter, but a preference that was
    // not picked would fail the test.
    EXPECT_EQ(Json::parseObject(put.body), (QJsonObject{{"prefs", QJsonObject{{"asr", "local:phone"}}}}));
}

TEST_F(DeskServicesTest, AnAccountProviderCountsOnlyWhileSignedIn)
{
    DeskServices services = make();
    CapabilityStore::Doc doc = runTask(services.capabilityStore().load());
    // The id is stored bare, and the selection puts personal: in front of it, so acct-7 is chosen
    // as personal:acct-7.
    doc.personal = {{{"id", "acct-7"}}};
    ASSERT_FALSE(runTask(services.capabilityStore().save(doc)));
    ASSERT_FALSE(runTask(services.capabilityStore().setSelected(CapabilityKind::Llm, QStringLiteral("personal:acct-7"))));
    // The selection is written to the store directly, so the picked mark has to be set by hand as
    // well; hub.select() leaves that mark itself.
    ASSERT_FALSE(runTask(services.capabilityStore().setPicked(CapabilityKind::Llm, true)));

    EXPECT_EQ(runTask(services.capabilityHub().effectiveId(CapabilityKind::Llm)), QStringLiteral("personal:acct-7"))
        << "before the session tells the token";
    // A token of nothing but white space counts as signed out, so the system provider takes over.
    services.account().setToken(QStringLiteral(" \n"));
    EXPECT_EQ(runTask(services.capabilityHub().effectiveId(CapabilityKind::Llm)), QStringLiteral("system:llm"));
    // The choice was passed over, not erased: a real token brings it back without another
    // selection.
    services.account().setToken(QStringLiteral("tok-1"));
    EXPECT_EQ(runTask(services.capabilityHub().effectiveId(CapabilityKind::Llm)), QStringLiteral("personal:acct-7"));
}

TEST_F(DeskServicesTest, TheWeeklyKeyIsFetchedForTheSyncAndServesTheGateway)
{
    env.set("RODAZA_SYSTEM_CREDENTIALS_URL", account.baseUrl() + QStringLiteral("/v1/system/credentials"));
    account.route("POST", "/v1/system/credentials", HttpResponse::json(200, R"({"data":{"apiKey":"sk-week-WXYZ"}})"));
    DeskServices services = make();
    // Read once before the fetch, to show that the key found later was not there from the start.
    EXPECT_EQ(runTask(services.route().systemEndpoint(CapabilityKind::Llm)).key, QString());

    runTask(services.account().remintCredentials());
    // The fetch can outlast the call that set it off, so the secret is read after the prefetch has
    // stopped.
    ASSERT_TRUE(runUntil([&] { return !services.weeklyPrefetch().isRunning(); }));
    EXPECT_EQ(secrets->peek(SystemFallbackStore::service, SystemFallbackStore::account), QStringLiteral("sk-week-WXYZ"));
    EXPECT_EQ(runTask(services.route().systemEndpoint(CapabilityKind::Llm)).key, QStringLiteral("sk-week-WXYZ"));
}

TEST_F(DeskServicesTest, SigningOutDropsTheWeeklyKeyAndProviderPicksNotYetToldToTheAccount)
{
    HttpResponse slow = HttpResponse::json(200, "{}");
    // The streamed reply keeps the request for provider 7 open, which leaves the one for provider
    // 8 still queued when sign-out comes. With an immediate reply both could be sent before it.
    slow.kind = HttpResponse::Kind::Stream;
    slow.chunks = {{slow.body, 300}};
    account.route("PUT", "/v1/account/providers/7", slow);
    account.route("PUT", "/v1/account/providers/8", HttpResponse::json(200, "{}"));
    DeskServices services = make();
    AccountProvidersSync::Records records;
    for (const QString &id : {QStringLiteral("7"), QStringLiteral("8")})
        records.insert("acct-" + id, {"", "llm", "https://m.example.cn/v1", "", "m", id, true, false, id, "account"});
    // True means saved here, the opposite of capabilityStore().save(), whose result tests false on
    // success.
    ASSERT_TRUE(runTask(services.providers().save(records)));
    const QString token = QStringLiteral("acct-token-0123456789");
    services.account().setToken(token);
    // Planted directly, so that its absence after sign-out can only come from being dropped.
    ASSERT_TRUE(runTask(secrets->write(SystemFallbackStore::service, SystemFallbackStore::account, "sk-week-WXYZ")));

    ASSERT_TRUE(runTask(services.providerPicks().rememberSelection("acct-7", token))); // on its way
    ASSERT_TRUE(runTask(services.providerPicks().rememberSelection("acct-8", token))); // waits its turn
    runTask(services.signOut());
    EXPECT_FALSE(services.account().isSignedIn());
    EXPECT_EQ(secrets->peek(SystemFallbackStore::service, SystemFallbackStore::account), std::nullopt);
    // Until sending has stopped, a missing request for provider 8 could simply be one that is
    // still to come.
    ASSERT_TRUE(runUntil([&] { return !services.providerPicks().isSending(); }));
    QByteArrayList told;
    for (const HttpRequest &r : account.requests())
        told << r.target;
    // The request already on its way is not called back, the queued one is never sent, and the
    // exact list also rules out a repeat of the first.
    EXPECT_EQ(told, QByteArrayList{"/v1/account/providers/7"});
}
