/*
 * Runs whole account syncs against a loopback server and checks both the requests made and the
 * local state left behind. A sync fetches the provider list, stores it, and then fetches the
 * account's choices. Depending on their date, it applies those or uploads the local picks, and at
 * the end it stores the sync time. Syncs take turns, and signing out raises a generation number
 * that makes running and waiting ones give up. The tests share the fixture's stores, so steps
 * within a test build on each other.
 */
#include "AccountSyncFixture.h"
#include "Support/Json.h"
#include "Support/Printers.h"

#include <QFile>
#include <QRegularExpression>

#include <future>

namespace {
// The two entries differ on purpose. The first has a trailing slash and is selected; the second
// has no name, no selected flag and a capability in capitals.
const QByteArray twoProviders = R"({"ok":true,"data":{"items":[
    {"id":"42","name":"深度","base_url":"https://p.example/v1/","api_key":"sk-42","model":"m42","selected":true},
    {"id":"43","base_url":"https://q.example/v1","api_key":"sk-43","model":"m43","capability":"TTS"}]}})";

QDateTime at(double seconds)
{
    // The cast drops anything below a millisecond. Fractions such as .25 and .5 are exact in
    // binary, so the test times survive unchanged.
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
}

// The wall time stands still and the second function returns a constant zero. The seconds are
// captured by value, because the clock outlives this call.
Clock fixedClock(double seconds)
{
    return {[seconds] { return at(seconds); }, [] { return qint64(0); }};
}
}

// Signs in and sets up a provider list and an accepted upload. The choices reply has no default
// here, so a test that gets that far sets it with answerChoices.
class AccountPrefsSyncRunTest : public AccountSyncTest {
protected:
    AccountPrefsSyncRunTest()
    {
        // The padding around the token lets the header checks show that it is trimmed before it is
        // sent.
        account.value = QStringLiteral(" tok-1\n");
        server.route("GET", "/v1/account/providers", HttpResponse::json(200, twoProviders));
        server.route("PUT", "/v1/account/capability-prefs", HttpResponse::json(200, R"({"ok":true})"));
    }
    // Registering the same method and path again replaces the earlier reply, so one test can
    // change the account's answer between syncs.
    void answerChoices(const QByteArray &body, int status = 200)
    {
        server.route("GET", "/v1/account/capability-prefs", HttpResponse::json(status, body));
    }
    [[nodiscard]] QList<QByteArray> requestLines() const
    {
        QList<QByteArray> lines;
        // Uses the target, not the path, so the include_secret query is part of what the tests
        // compare.
        for (const HttpRequest &r : server.requests())
            lines.append(r.method + ' ' + r.target);
        return lines;
    }
    // Searches from the newest request backwards. No upload and an unreadable body both give an
    // empty object, so compare with a filled object to prove that an upload took place.
    [[nodiscard]] QJsonObject lastPut() const
    {
        for (qsizetype i = server.requests().size() - 1; i >= 0; --i) {
            if (server.requests().at(i).method == "PUT")
                return Json::parseObject(server.requests().at(i).body).value_or(QJsonObject());
        }
        return {};
    }
    [[nodiscard]] std::optional<QString> syncedAt() const { return secret(AccountPrefsSync::syncAtAccount); }
    [[nodiscard]] QString selectedOf(CapabilityKind kind) const { return runTask(store.getSelected(kind)); }
    [[nodiscard]] bool pickedOf(CapabilityKind kind) const { return runTask(store.isPicked(kind)); }

    // It holds on to the fixture's stores and is built before the constructor body runs. The token
    // set there is still seen, because a sync reads it when it starts.
    AccountPrefsSync sync{hub, providers, account, http};
};

TEST_F(AccountPrefsSyncRunTest, WhenASyncIsDue)
{
    // The half second fits the one decimal used for the stored times below, so no rounding blurs
    // the twelve-hour limit.
    const double now = 1'800'000'000.5;
    struct Case {
        const char *name;
        std::optional<QString> stored;
        bool hasWeekKey = true;
        bool due = true;
    };
    const Case cases[] = {
        {"never synced", std::nullopt},
        {"recent", QString::number(now - 1000, 'f', 1), true, false},
        {"just now", QString::number(now, 'f', 1), true, false},
        {"twelve hours ago", QString::number(now - 43200, 'f', 1)},
        {"clock moved back", QString::number(now + 10, 'f', 1)},
        {"not a number", "soon"},
        {"leading blank is unreadable", " " + QString::number(now - 5, 'f', 1)},
        {"no weekly key syncs anyway", QString::number(now - 5, 'f', 1), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountPrefsSync::isSyncDue(at(now), c.hasWeekKey, c.stored), c.due);
    }
}

TEST_F(AccountPrefsSyncRunTest, StartSyncsOnlyWhenDueAndSignedIn)
{
    // The date 1 marks the choices as set by the account, so this sync has nothing to upload and
    // ends after two requests.
    answerChoices(R"({"ok":true,"data":{"prefs":{},"updated_at":1}})");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Writes the time as a sync would, sixty seconds back and well inside the twelve hours.
    ASSERT_TRUE(runTask(secrets.write(CapabilityStore::secretService, AccountPrefsSync::syncAtAccount,
                                      QString::number(double(now.toMSecsSinceEpoch()) / 1000.0 - 60, 'f', 1))));
    EXPECT_FALSE(runTask(sync.start(now, true))) << "synced a minute ago";
    // The due check comes first: neither a request nor a new key is made when it says no.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(account.reminted, 0);

    EXPECT_TRUE(runTask(sync.start(now, false))) << "no weekly key: due";
    EXPECT_EQ(account.reminted, 1);
    EXPECT_EQ(requestLines(), (QList<QByteArray>{"GET /v1/account/providers?include_secret=1", "GET /v1/account/capability-prefs"}));

    // A blank token is refused even though the missing weekly key makes a sync due. The request
    // count stays at the two from before.
    account.value = QStringLiteral(" ");
    EXPECT_FALSE(runTask(sync.start(now, false))) << "no token, no sync";
    EXPECT_EQ(server.requests().size(), 2);
}

// Lines up three syncs while the first is held inside its request, then makes each of the other
// two outdated in a different way before its turn comes.
TEST_F(AccountPrefsSyncRunTest, AJobStopsWhenSignedOutOrTheTokenChanged)
{
    answerChoices(R"({"ok":true,"data":{"prefs":{},"updated_at":1}})");
    std::promise<void> release;
    // A promise can be waited on once through a plain future; share() gives a copyable gate that
    // the stored handler can keep and that stays open after the release.
    server.route("GET", "/v1/account/providers", [gate = release.get_future().share()](const HttpRequest &) {
        gate.wait();
        return HttpResponse::json(200, twoProviders);
    });
    auto holding = sync.syncNow(QStringLiteral("tok-1")); // keeps its turn while the list is held
    // Waits behind the held sync with the current generation, which the sign-out on the next line
    // ends.
    auto signedOut = sync.start(at(0), false);
    runTask(sync.onLogout());
    // Started after the sign-out, so its generation is valid. What stops it is that the account
    // token changes before its turn.
    auto otherToken = sync.start(at(0), false);
    account.value = QStringLiteral("tok-2");
    // Release only after all changes are in place; earlier, a waiting sync could run with a token
    // and generation that still match.
    release.set_value();
    // The held sync gets a good reply, yet the sign-out happened while it waited, so the reply is
    // dropped.
    EXPECT_FALSE(runTask(std::move(holding)));
    EXPECT_FALSE(runTask(std::move(signedOut)));
    EXPECT_FALSE(runTask(std::move(otherToken)));
    EXPECT_EQ(requestLines(), QList<QByteArray>{"GET /v1/account/providers?include_secret=1"}) << "only the held one";
    // A waiting sync checks its generation and token before it asks for a new key, so neither of
    // the two got that far.
    EXPECT_EQ(account.reminted, 0);

    // Neither the sign-out nor the dropped syncs block later ones. The handler's gate is already
    // open, so this one runs straight through with the new token.
    EXPECT_TRUE(runTask(sync.start(at(0), false)));
    EXPECT_EQ(account.reminted, 1);
    EXPECT_EQ(requestLines().mid(1),
              (QList<QByteArray>{"GET /v1/account/providers?include_secret=1", "GET /v1/account/capability-prefs"}));
    EXPECT_EQ(server.requests().last().header("Authorization"), QByteArray("Bearer tok-2"));
}

TEST_F(AccountPrefsSyncRunTest, AccountChoicesWin)
{
    // A local pick that the account must override. Without it the test could not tell applied
    // choices from defaults.
    pick(CapabilityKind::Asr, QStringLiteral("local:phone"));
    // The date is text with blanks and a plus sign and still counts as 17, above zero, so the
    // account's choices win. The tts value is a number and cannot name an item.
    answerChoices(R"({"ok":true,"data":{"prefs":{"llm":"personal:42","asr":"system:asr","tts":5},"updated_at":" +17 "}})");

    EXPECT_TRUE(runTask(sync.syncNow(QStringLiteral(" tok-1 "), fixedClock(1'800'000'000.25))));
    EXPECT_EQ(requestLines(), (QList<QByteArray>{"GET /v1/account/providers?include_secret=1", "GET /v1/account/capability-prefs"}));
    for (const HttpRequest &r : server.requests()) {
        EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer tok-1"));
        EXPECT_EQ(r.header("Accept"), QByteArray("application/json"));
    }

    // The providers file, keys in the keyring only.
    QFile file(providersPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Loading the records below does give the key back, so it was joined in from the keyring and
    // not read from this file.
    EXPECT_FALSE(bytes.contains("sk-42"));
    const auto records = runTask(providers.load());
    EXPECT_EQ(records.keys(), (QStringList{"acct-42", "acct-43"}));
    EXPECT_EQ(records["acct-42"].apiKey, QStringLiteral("sk-42"));
    // The trailing slash of the account's address is removed on the way in.
    EXPECT_EQ(records["acct-42"].baseUrl, QStringLiteral("https://p.example/v1"));
    EXPECT_TRUE(records["acct-42"].selected);

    // The catalogue rows, and the account's choices applied.
    EXPECT_EQ(runTask(store.load()).personal.size(), 2);
    // The account says personal:42, while the local catalogue files that provider as acct-42; the
    // choice is translated before it is stored.
    EXPECT_EQ(selectedOf(CapabilityKind::Llm), QStringLiteral("personal:acct-42"));
    EXPECT_TRUE(pickedOf(CapabilityKind::Llm));
    EXPECT_EQ(selectedOf(CapabilityKind::Asr), QStringLiteral("system:asr"));
    // The earlier pick of local:phone is gone, and choosing a system item does not count as a
    // pick.
    EXPECT_FALSE(pickedOf(CapabilityKind::Asr));
    EXPECT_EQ(selectedOf(CapabilityKind::Tts), QStringLiteral("system:tts")) << "5 names no item";
    EXPECT_FALSE(pickedOf(CapabilityKind::Tts));
    EXPECT_EQ(runTask(hub.effectiveId(CapabilityKind::Llm)), QStringLiteral("personal:acct-42"));

    EXPECT_EQ(syncedAt(), QStringLiteral("1800000000.25"));
    // The stored text must read back to the same number, as the next due check computes with it.
    EXPECT_EQ(syncedAt()->toDouble(), 1'800'000'000.25);
}

TEST_F(AccountPrefsSyncRunTest, AnAccountWithoutChoicesGetsTheLocalPicks)
{
    // Two local choices are set up, of which this one is a pick and the next is not; only picks
    // may be uploaded.
    pick(CapabilityKind::Asr, QStringLiteral("local:phone"));
    ASSERT_FALSE(runTask(store.setSelected(CapabilityKind::Tts, QStringLiteral("local:avspeech")))); // chosen, not picked
    // A date of "0" means the account has no choices yet, so the prefs in this reply are not
    // applied, whatever they hold.
    answerChoices(R"({"data":{"prefs":{"llm":"system:llm","asr":" ","tts":5},"updated_at":"0"}})");

    EXPECT_TRUE(runTask(sync.syncNow(QStringLiteral("tok-1"), fixedClock(10))));
    // tts is missing because local:avspeech was not picked, and llm because it still has its
    // default.
    EXPECT_EQ(lastPut(), (QJsonObject{{"prefs", QJsonObject{{"asr", "local:phone"}}}}));
    EXPECT_EQ(selectedOf(CapabilityKind::Llm), QStringLiteral("system:llm"));
    EXPECT_EQ(selectedOf(CapabilityKind::Asr), QStringLiteral("local:phone"));
    // Whole seconds are stored without a decimal point, unlike the 1800000000.25 of the previous
    // test.
    EXPECT_EQ(syncedAt(), QStringLiteral("10"));

    // A picked account provider goes up under the account's own id.
    pick(CapabilityKind::Llm, QStringLiteral("personal:acct-42"));
    // A null date is treated like "0", so the local picks go up again.
    answerChoices(R"({"data":{"prefs":{},"updated_at":null}})");
    EXPECT_TRUE(runTask(sync.syncNow(QStringLiteral("tok-1"), fixedClock(11))));
    EXPECT_EQ(lastPut(), (QJsonObject{{"prefs", QJsonObject{{"llm", "personal:42"}, {"asr", "local:phone"}}}}));
}

// Separates replies that fail the sync from replies that just hold no choices. The second kind
// completes and stores the time, but neither kind changes the selection.
TEST_F(AccountPrefsSyncRunTest, ChoicesRepliesThatAreNotAccepted)
{
    struct Case {
        const char *name;
        QByteArray body;
        int status = 200;
        bool completes = false; // and stores the time
    };
    const Case cases[] = {
        {"not json", "<html>"},
        {"ok false", R"({"ok":false,"data":{"prefs":{"llm":"system:llm"},"updated_at":5}})"},
        {"error status", R"({"ok":true})", 503},
        {"no data still completes", R"({"ok":true})", 200, true},
        {"data without prefs still completes", R"({"data":{"updated_at":5}})", 200, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the time a completed case may have stored, or a failing case after it would seem
        // to have stored one.
        runTask(secrets.remove(CapabilityStore::secretService, AccountPrefsSync::syncAtAccount));
        // A picked item would be uploaded if missing data were taken for a date of zero, which the
        // check after the loop rules out.
        pick(CapabilityKind::Llm, QStringLiteral("local:x"));
        answerChoices(c.body, c.status);
        EXPECT_EQ(runTask(sync.syncNow(QStringLiteral("tok-1"), fixedClock(7))), c.completes);
        EXPECT_EQ(syncedAt().has_value(), c.completes);
        EXPECT_EQ(selectedOf(CapabilityKind::Llm), QStringLiteral("local:x")) << "nothing applied";
    }
    for (const HttpRequest &r : server.requests())
        EXPECT_NE(r.method, QByteArray("PUT")) << "nothing uploaded";
}

TEST_F(AccountPrefsSyncRunTest, ProviderReplyWithoutAList)
{
    // The status is 200 but there is no list. The sync ends here, before the choices are asked for
    // and before the providers file is written.
    server.route("GET", "/v1/account/providers", HttpResponse::json(200, R"({"ok":false})"));
    answerChoices(R"({"ok":true})");
    EXPECT_FALSE(runTask(sync.syncNow(QStringLiteral("tok-1"))));
    EXPECT_EQ(requestLines(), (QList<QByteArray>{"GET /v1/account/providers?include_secret=1"}));
    EXPECT_FALSE(QFile::exists(providersPath()));
    EXPECT_FALSE(runTask(sync.syncNow(QStringLiteral(" \n"))));
    EXPECT_EQ(server.requests().size(), 1) << "no token, no request";
}

TEST_F(AccountPrefsSyncRunTest, AnAccountThatNeverAnswers)
{
    server.route("GET", "/v1/account/providers", HttpResponse::stall());
    // A second sync object on the same stores with short limits, so the stalled reply ends the
    // sync soon instead of holding up the test run.
    AccountPrefsSync impatient(hub, providers, account, http, AccountPrefsSync::TimeLimits{200, 300});
    EXPECT_FALSE(runTask(impatient.syncNow(QStringLiteral("tok-1"))));
    // No time is stored after a failure, so the next start still finds the sync due.
    EXPECT_EQ(syncedAt(), std::nullopt);
    EXPECT_FALSE(QFile::exists(providersPath()));
}

// Stops a sync at each of its two reads by holding the server's reply, signs out, and lets the
// reply go. The reply that then arrives must change nothing.
TEST_F(AccountPrefsSyncRunTest, SignOutInTheMiddleOfASync)
{
    struct Case {
        const char *name;
        QByteArray heldPath;
        bool providersWritten;
    };
    const Case cases[] = {
        {"while the providers come", "/v1/account/providers", false},
        {"while the choices come", "/v1/account/capability-prefs", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer accountService;
        // Points the sync at this case's own server, so its request count starts at zero.
        env.set("RODAZA_PUBLIC_URL", accountService.baseUrl());
        // One promise says that the request has arrived, the other lets it go. They are made anew
        // for each case because a promise can be set only once.
        std::promise<void> release, held;
        std::shared_future<void> gate = release.get_future().share();
        std::future<void> heldNow = held.get_future();
        // Blocks the handler until the test body releases it, so handlers must run on a thread
        // other than the test's. A second request to the held path would throw at set_value.
        const auto hold = [&](const QByteArray &path) {
            if (c.heldPath != path)
                return;
            held.set_value();
            gate.wait();
        };
        const QByteArray choices = R"({"data":{"prefs":{"llm":"personal:42"},"updated_at":3}})";
        accountService.route("GET", "/v1/account/providers", [&](const HttpRequest &) {
            hold("/v1/account/providers");
            return HttpResponse::json(200, twoProviders);
        });
        accountService.route("GET", "/v1/account/capability-prefs", [&](const HttpRequest &) {
            hold("/v1/account/capability-prefs");
            return HttpResponse::json(200, choices);
        });
        // The previous case may have left the file, which would spoil the check on
        // providersWritten.
        QFile::remove(providersPath());
        auto syncing = sync.syncNow(QStringLiteral("tok-1"));
        // The held request itself counts: it is the first one for the providers and the second one
        // for the choices.
        const qsizetype before = c.heldPath == "/v1/account/providers" ? 1 : 2;
        // A zero wait just looks whether the signal is there, so runUntil can keep checking.
        // Signing out before the request arrived would test a different moment.
        ASSERT_TRUE(runUntil([&] { return heldNow.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        runTask(sync.onLogout());
        release.set_value();
        EXPECT_FALSE(runTask(std::move(syncing)));
        EXPECT_EQ(accountService.requests().size(), before) << "no further request";
        // The providers are written before the choices are requested, so in the second case the
        // file is already there at sign-out.
        EXPECT_EQ(QFile::exists(providersPath()), c.providersWritten);
        EXPECT_EQ(syncedAt(), std::nullopt);
        EXPECT_EQ(selectedOf(CapabilityKind::Llm), QStringLiteral("system:llm"));
        EXPECT_FALSE(pickedOf(CapabilityKind::Llm));
        // The catalogue is empty in both cases, including the one where the provider list had
        // already been taken over.
        EXPECT_TRUE(runTask(store.load()).personal.isEmpty());
    }
}

// Sets up state from the account next to state the user made, signs out, and checks that the
// account's part goes while the user's own provider record stays whole.
TEST_F(AccountPrefsSyncRunTest, SignOutClearsTheAccountsState)
{
    answerChoices(R"({"data":{"prefs":{"llm":"personal:42"},"updated_at":3}})");
    ASSERT_TRUE(runTask(sync.syncNow(QStringLiteral("tok-1"))));
    AccountProvidersSync::Records records = runTask(providers.load());
    // A record of the user's own, selected and with a key, to show that the clean-up does not
    // reach past the account's records.
    records.insert("mine", {"openai-compatible", "llm", "https://own/v1", "sk-own", "m", "m", true, true, "mine", "local"});
    runTask(providers.save(records));
    pick(CapabilityKind::Tts, QStringLiteral("local:avspeech"));
    CapabilityStore::Doc withOdd = runTask(store.load());
    // This row's id lacks the "personal:" prefix that the synced rows' keys are filed under, so
    // its key sits in the keyring as plain odd:1 and needs its own removal.
    withOdd.personal.append({{"id", "odd:1"}, {"apiKey", "sk-odd"}});
    ASSERT_FALSE(runTask(store.save(withOdd)));
    ASSERT_EQ(secret(QStringLiteral("odd:1")), QStringLiteral("sk-odd"));
    ASSERT_EQ(secret(QStringLiteral("personal:acct-42")), QStringLiteral("sk-42"));
    const qint64 generation = sync.generation();

    runTask(sync.onLogout());
    // One sign-out raises the number by exactly one; syncs that started under the old number see
    // the difference and stop.
    EXPECT_EQ(sync.generation(), generation + 1);
    const CapabilityStore::Doc doc = runTask(store.load());
    EXPECT_TRUE(doc.personal.isEmpty());
    EXPECT_TRUE(doc.personalSyncedAt.isEmpty());
    // Each kind falls back to its system item, including tts, whose local choice had nothing to do
    // with the account.
    EXPECT_EQ(doc.selected, (QMap<QString, QString>{{"llm", "system:llm"}, {"asr", "system:asr"}, {"tts", "system:tts"}}));
    for (CapabilityKind kind : CapabilityKinds::all())
        EXPECT_FALSE(pickedOf(kind));
    EXPECT_EQ(secret(QStringLiteral("personal:acct-42")), std::nullopt);
    EXPECT_EQ(secret(QStringLiteral("personal:acct-43")), std::nullopt);
    EXPECT_EQ(secret(QStringLiteral("odd:1")), std::nullopt) << "filed under its own id";

    const AccountProvidersSync::Records after = runTask(providers.load());
    // The account's records stay in the providers file; what they lose is their key and their
    // selected flag.
    EXPECT_EQ(after.keys(), (QStringList{"acct-42", "acct-43", "mine"}));
    EXPECT_FALSE(after["acct-42"].selected);
    EXPECT_EQ(after["acct-42"].apiKey, QString()) << "the account's keys leave with it";
    EXPECT_EQ(after["acct-43"].apiKey, QString());
    EXPECT_EQ(after["mine"].apiKey, QStringLiteral("sk-own"));
    EXPECT_TRUE(after["mine"].selected) << "only account records are touched";
}

TEST_F(AccountPrefsSyncRunTest, ClearPersonalKeepsTheChoiceWhenAsked)
{
    answerChoices(R"({"data":{"prefs":{"llm":"personal:42"},"updated_at":3}})");
    ASSERT_TRUE(runTask(sync.syncNow(QStringLiteral("tok-1"))));
    // With false, the rows and their keys go but the selection is left alone. It then names a row
    // that is no longer in the catalogue, and the pick mark stays too.
    runTask(sync.clearPersonal(false));
    EXPECT_TRUE(runTask(store.load()).personal.isEmpty());
    EXPECT_EQ(selectedOf(CapabilityKind::Llm), QStringLiteral("personal:acct-42"));
    EXPECT_TRUE(pickedOf(CapabilityKind::Llm));
    EXPECT_EQ(secret(QStringLiteral("personal:acct-42")), std::nullopt);
}

// Translates an id as the account writes it into the id of a local catalogue row. An empty result
// means that this desk has no such item for the kind.
TEST_F(AccountPrefsSyncRunTest, ResolveCatalogId)
{
    CapabilityStore::Doc doc = CapabilityStore::Doc::defaults();
    doc.personal = {{{"id", "acct-42"}, {"accountProviderId", "42"}, {"capability", "llm"}},
                    {{"id", "own"}, {"accountProviderId", "p-7"}},
                    {{"id", "acct-9"}, {"accountProviderId", "9"}, {"capability", "tts"}}};
    ASSERT_FALSE(runTask(store.save(doc)));
    struct Case {
        const char *name;
        CapabilityKind kind;
        QString cloudId;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"account id", CapabilityKind::Llm, "personal:42", "personal:acct-42"},
        {"instance id", CapabilityKind::Llm, "personal:acct-42", "personal:acct-42"},
        {"row found by its provider id", CapabilityKind::Llm, "personal:p-7", "personal:own"},
        {"other kind's row", CapabilityKind::Llm, "personal:9", std::nullopt},
        {"its own kind", CapabilityKind::Tts, "personal:9", "personal:acct-9"},
        {"local item held", CapabilityKind::Asr, "local:phone", "local:phone"},
        {"local item not held", CapabilityKind::Llm, "local:phone", std::nullopt},
        {"unknown provider", CapabilityKind::Llm, "personal:77", std::nullopt},
        {"system id", CapabilityKind::Llm, "system:llm", "system:llm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runTask(sync.resolveCatalogId(c.kind, c.cloudId)), c.expected);
    }
}

TEST_F(AccountPrefsSyncRunTest, SyncNow)
{
    answerChoices(R"({"data":{"prefs":{},"updated_at":3}})");
    auto none = sync.syncNow(QStringLiteral(" "));
    // The answer is there before anything has run, so a blank token does not wait for its turn
    // behind other syncs.
    EXPECT_TRUE(none.isReady()) << "a blank token answers at once";
    EXPECT_FALSE(runTask(std::move(none)));
    EXPECT_TRUE(server.requests().isEmpty());

    EXPECT_TRUE(runTask(sync.syncNow(QStringLiteral(" tok-1 "))));
    EXPECT_EQ(server.requests().first().header("Authorization"), QByteArray("Bearer tok-1"));
}

// A stored weekly key is tied to the token's hash and the build that made it; a difference in
// either one drops it.
TEST_F(AccountPrefsSyncRunTest, WeeklyKeyDropRule)
{
    const QString hash = AccountPrefsSync::tokenHash(QStringLiteral("tok"));
    // The token is trimmed before hashing, so a stray line end does not look like another account.
    EXPECT_EQ(AccountPrefsSync::tokenHash(QStringLiteral("  tok\n")), hash);
    EXPECT_EQ(hash, QStringLiteral("1a7674eb4ee78df7e1ac439a93c3fa8e3c945784d4dec9fd8e3011738b2f1d62"));
    EXPECT_EQ(AccountPrefsSync::tokenHash(QString()),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    // The form is part of the rule: 64 lowercase hex digits. Hashes are compared as text, so
    // capitals would count as a different token.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(hash).hasMatch());

    struct Case { const char *name; QString storedHash, storedBuild; bool drop; };
    const Case cases[] = {
        {"same token and build", hash, "64", false},
        {"other build", hash, "63", true},
        {"empty stored build", hash, "", true},
        {"other token", AccountPrefsSync::tokenHash(QStringLiteral("tok-2")), "64", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountPrefsSync::shouldDropWeekKey(c.storedHash, c.storedBuild, hash, QStringLiteral("64")), c.drop);
    }
}

// The account token stays on the account service's origin: a redirect to another one is not
// followed, for every request a sync makes.
TEST_F(AccountPrefsSyncRunTest, TheTokenNeverFollowsARedirectToAnotherOrigin)
{
    LoopbackHttpServer elsewhere;
    // The other server would give usable replies. If a redirect were followed, the request would
    // show up here and not just fail unnoticed.
    elsewhere.route("*", "/v1/account/providers", HttpResponse::json(200, twoProviders));
    elsewhere.route("*", "/v1/account/capability-prefs", HttpResponse::json(200, R"({"ok":true})"));
    pick(CapabilityKind::Asr, QStringLiteral("local:phone")); // so the sync writes the choices back
    struct Case {
        const char *name;
        QByteArray method;
        QByteArray path;
        // True for the upload alone: both reads must succeed for a sync to complete, while a
        // failed write-back still lets it finish.
        bool synced = false; // the write-back's answer does not decide the verdict
    };
    const Case cases[] = {
        {"the provider list with its secrets", "GET", "/v1/account/providers"},
        {"the account's choices", "GET", "/v1/account/capability-prefs"},
        {"the desk's choices written back", "PUT", "/v1/account/capability-prefs", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer service;
        service.route("GET", "/v1/account/providers", HttpResponse::json(200, twoProviders));
        // The date "0" makes the sync upload the picked asr item, which the third case needs for
        // its PUT.
        service.route("GET", "/v1/account/capability-prefs", HttpResponse::json(200, R"({"data":{"prefs":{},"updated_at":"0"}})"));
        service.route("PUT", "/v1/account/capability-prefs", HttpResponse::json(200, R"({"ok":true})"));
        // Replaces one of the three replies above. Status 307 tells a client to repeat the same
        // method and body, so a followed PUT would carry the choices along with it.
        service.route(c.method, c.path, HttpResponse::redirect(elsewhere.baseUrl() + QString::fromLatin1(c.path), 307));
        env.set("RODAZA_PUBLIC_URL", service.baseUrl());

        EXPECT_EQ(runTask(sync.syncNow(QStringLiteral("tok-1"))), c.synced);
        const QList<HttpRequest> asked = service.requests();
        ASSERT_FALSE(asked.isEmpty());
        // The redirected request must also be the last one, which shows that the sync did not go
        // on or try again on this server.
        EXPECT_EQ(asked.last().method + ' ' + asked.last().path(), c.method + ' ' + c.path) << "the redirected request was made";
        EXPECT_EQ(asked.last().header("Authorization"), QByteArray("Bearer tok-1"));
    }
    // Checked once after the loop, as this server is shared by the three cases and would have kept
    // a request from any of them.
    EXPECT_TRUE(elsewhere.requests().isEmpty()) << "the token never reached the other origin";
}
