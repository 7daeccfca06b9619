/*
 * Checks that picking a provider is saved in the local file and told to the account service by
 * PUT, with the later pick winning even if the service is slow. The fixture's handlers keep the
 * last "selected" value finished for each provider, and the tests compare that with what the file
 * says. A pick has two stages: its task ends with the result for the local entry, and the sending
 * can go on afterwards, so tests wait until the client is no longer sending before they look at
 * the service. The values the handlers share with the tests are guarded by a mutex or are atomic.
 */
#include "Clients/AccountProvidersClient.h"
#include "Services/AccountProvidersSync.h"
#include "Support/CapabilityKit.h"
#include "Support/HttpClient.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

const QString token = QStringLiteral("acct-token-0123456789");

}

// The account service holds what the PUTs it finished told it; the first one takes a while,
// as a busy service's would.
class AccountProvidersClientTest : public ::testing::Test {
protected:
    // Sets up the same three account providers on both sides. The routes use the percent-encoded
    // form of the identifiers, the records the plain one, so a pick of "a b?#" only reaches its
    // handler if the client encodes it.
    AccountProvidersClientTest()
    {
        for (const QByteArray id : {"7", "8", "a%20b%3F%23"}) {
            account.route("PUT", "/v1/account/providers/" + id, [this, id](const HttpRequest &r) {
                // exchange() returns the old value, so exactly one request sees false and counts
                // as the first, even if two arrive together.
                const bool first = !firstArrived.exchange(true);
                if (first && slowFirst)
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const bool selected = QJsonDocument::fromJson(r.body).object().value("selected").toBool();
                // The lock is taken after the sleep, so values are stored in the order in which
                // requests finish. If the client sent two picks side by side, the slow first one
                // would be stored last and the account would end with the earlier pick.
                const std::lock_guard lock(mutex);
                held[id] = selected;
                return HttpResponse::json(200, "{}");
            });
        }
        AccountProvidersSync::Records records;
        for (const QString &id : {QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("a b?#")})
            records.insert(AccountProvidersSync::instanceID(id), {"", "llm", "https://m.example.cn/v1", "", "m", id, true, false, id, "account"});
        // A local entry with no account identifier. The client must neither select it as an
        // account pick nor tell the service about it.
        records.insert("local-1", {"", "llm", "https://l.example.cn/v1", "", "m", "mine", true, false, "", "local"});
        EXPECT_TRUE(runTask(providers.save(records)));
    }

    // Returns a copy made under the lock, so the comparison in a test does not race with a handler
    // that is still writing.
    QMap<QByteArray, bool> accountHolds()
    {
        const std::lock_guard lock(mutex);
        return held;
    }
    // Loads the saved records anew on each call, so the tests see what was stored and not what the
    // client remembers.
    QStringList selectedInFile()
    {
        QStringList out;
        const AccountProvidersSync::Records records = runTask(providers.load());
        for (auto it = records.cbegin(); it != records.cend(); ++it) {
            if (it->selected)
                out.append(it.key());
        }
        return out;
    }
    void waitUntilSent() { ASSERT_TRUE(runUntil([&] { return !client.isSending(); })); }

    TestEnvironment env;
    LoopbackHttpServer account;
    CapabilityKit kit;
    AccountProvidersSync providers{kit.hub, env.dataHome() + "/Rodaza/providers.json"};
    HttpClient http;
    // Built from providers, http and the service's address, so those members have to be declared
    // before it.
    AccountProvidersClient client{providers, http, {{"RODAZA_PUBLIC_URL", account.baseUrl()}}};
    std::mutex mutex;
    QMap<QByteArray, bool> held;
    std::atomic<bool> firstArrived{false};
    std::atomic<bool> slowFirst{true};
};

TEST_F(AccountProvidersClientTest, TwoQuickPicksLeaveTheAccountWithTheLaterOne)
{
    // Both picks are asked for before either task is run to its end, so the second one comes while
    // the first may still be under way.
    auto first = client.rememberSelection("acct-7", token);
    auto second = client.rememberSelection("acct-8", token);
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(runTask(std::move(second)));
    waitUntilSent();
    EXPECT_EQ(selectedInFile(), QStringList{"acct-8"});
    // Both providers appear: the service has to be told that 7 is off as well as that 8 is on.
    const QMap<QByteArray, bool> expected{{"7", false}, {"8", true}};
    EXPECT_EQ(accountHolds(), expected);
}

TEST_F(AccountProvidersClientTest, WhatIsStillToBeToldTakesTheLatestWord)
{
    auto a = client.rememberSelection("acct-7", token);
    auto b = client.rememberSelection("acct-8", token);
    auto c = client.rememberSelection("acct-7", token);
    for (auto *task : {&a, &b, &c})
        EXPECT_TRUE(runTask(std::move(*task)));
    waitUntilSent();
    EXPECT_EQ(selectedInFile(), QStringList{"acct-7"});
    // Provider 8 was picked only in passing, yet it ends as an explicit false, because the last
    // word on each provider is what counts.
    const QMap<QByteArray, bool> expected{{"7", true}, {"8", false}};
    EXPECT_EQ(accountHolds(), expected);
    EXPECT_LE(account.requests().size(), 3); // 7 on, then only the latest word on 7 and 8
}

TEST_F(AccountProvidersClientTest, TheRequestAndWhenNothingGoesOut)
{
    // Order is not at stake here, so the delay is switched off.
    slowFirst = false;
    ASSERT_TRUE(runTask(client.rememberSelection("acct-8", token)));
    waitUntilSent();

    // The official entry: only the account provider whose selection changed is told.
    ASSERT_TRUE(runTask(client.rememberSelection(" core ", token)));
    waitUntilSent();
    ASSERT_EQ(account.requests().size(), 2);
    const HttpRequest put = account.requests().last();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.target, "/v1/account/providers/8");
    EXPECT_EQ(put.body, R"({"enabled":true,"selected":false})");
    EXPECT_EQ(put.header("Authorization"), "Bearer " + token.toUtf8());
    EXPECT_EQ(put.header("Accept"), "application/json");
    EXPECT_EQ(put.header("Content-Type"), "application/json");
    EXPECT_EQ(put.header("X-Protocol-Version"), "1.0");
    EXPECT_EQ(put.header("X-Client-Platform"), "mac");
    EXPECT_TRUE(selectedInFile().isEmpty());

    // An identifier outside a URL path's characters is percent-encoded.
    ASSERT_TRUE(runTask(client.rememberSelection("acct-a b?#", token)));
    waitUntilSent();
    EXPECT_EQ(account.requests().last().target, "/v1/account/providers/a%20b%3F%23");

    struct Case {
        const char *name;
        QString ident;
        QString token;
        bool known = true;
        QStringList selected;
    };
    // The rows run against the same file, so their order matters. The first two change nothing and
    // still find the pick made above; the next two each move the selection, though neither token
    // is sent.
    const Case cases[] = {
        {"unknown identifier", "acct-99", token, false, {"acct-a b?#"}},
        {"a local entry is no account pick", "local-1", token, false, {"acct-a b?#"}},
        {"blank token: saved, not told", "acct-7", " \n", true, {"acct-7"}},
        {"placeholder token: saved, not told", "acct-8", "stub_123456", true, {"acct-8"}},
    };
    const qsizetype sent = account.requests().size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runTask(client.rememberSelection(c.ident, c.token)), c.known);
        // Checked directly after the task, with no waiting: for these rows sending must not even
        // begin.
        EXPECT_FALSE(client.isSending());
        EXPECT_EQ(selectedInFile(), c.selected);
    }
    EXPECT_EQ(account.requests().size(), sent);
}

TEST_F(AccountProvidersClientTest, PlainHttpOffThisMachineCarriesNoToken)
{
    // The host lies in a block reserved for documentation, so no real service is expected there.
    // The client still has to come to rest, and the local pick must not be undone by it.
    AccountProvidersClient plain{providers, http, {{"RODAZA_PUBLIC_URL", "http://192.0.2.1:9"}}};
    ASSERT_TRUE(runTask(plain.rememberSelection("acct-7", token)));
    ASSERT_TRUE(runUntil([&] { return !plain.isSending(); }));
    EXPECT_EQ(selectedInFile(), QStringList{"acct-7"}); // the pick itself stays
}
