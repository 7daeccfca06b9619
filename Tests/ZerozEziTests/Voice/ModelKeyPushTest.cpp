/*
 * Checks when a model key may be pushed to a connected peer and what exactly goes over the line.
 * The availability rule weighs the personal key, the weekly key and the language model in effect.
 * For the push itself, payload builds the object, jsonLine turns it into bytes, and attempt puts
 * the off switch, the route and the key together with a gate that holds the state of one
 * connection. The last test covers the choice of an alternate model name.
 */
#include "CatalogueFixture.h"
#include "Support/Printers.h"
#include "Voice/ModelKeyAvailability.h"
#include "Voice/ModelKeyPush.h"
#include "Voice/ModelSwitchRules.h"

#include <QJsonObject>

#include <atomic>
#include <thread>
#include <vector>

using PushRoute = PeerLogin::Route;

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class ModelKeyAvailabilityTest : public CatalogueTest {};

// A personal key that is not blank is enough by itself. Otherwise the weekly key must be valid and
// not blank, and no personal model may be in effect.
TEST_F(ModelKeyAvailabilityTest, CanSend)
{
    // The store lists this entry as "mine", while a pick names it "personal:mine".
    rows({{{"id", "mine"}, {"name", "我的模型"}}});
    struct Case {
        const char *name;
        QString personalKey;
        QString weekKey;
        bool weekValid = false;
        QString llmPick;          // empty: the system item
        const char *capHub = nullptr; // RODAZA_CAP_HUB, unset when null
        bool expected = false;
    };
    // Only the exact value "0" switches the catalogue off; "00" leaves it on, so the personal
    // model still blocks the weekly key. An id that does not resolve makes llmInEffect return
    // nothing, which is treated like the system model.
    const Case cases[] = {
        {"personal key", " sk-1 ", "", false, "", nullptr, true},
        {"personal key of blanks, no weekly key", "  \n", "", true, "", nullptr, false},
        {"weekly key not valid", "", "wk", false, "", nullptr, false},
        {"weekly key of blanks", "", " ", true, "", nullptr, false},
        {"valid weekly key, system model", "", "wk", true, "", nullptr, true},
        {"valid weekly key, personal model chosen", "", "wk", true, "personal:mine", nullptr, false},
        {"personal model chosen, catalogue switched off", "", "wk", true, "personal:mine", "0", true},
        {"personal model chosen, switch other than 0", "", "wk", true, "personal:mine", "00", false},
        {"personal model with its own key", "sk", "", false, "personal:mine", nullptr, true},
        {"unknown pick counts as no entry", "", "wk", true, "bogus-id", nullptr, true},
    };
    // All rows share one store and one environment, so each sets or clears both the pick and the
    // switch. Without the clearing branches a row would inherit the state of the one before it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.llmPick.isEmpty())
            ASSERT_FALSE(runTask(kit.store.setPicked(CapabilityKind::Llm, false)));
        else
            pick(CapabilityKind::Llm, c.llmPick);
        if (c.capHub)
            env.set("RODAZA_CAP_HUB", QString::fromUtf8(c.capHub));
        else
            env.unset("RODAZA_CAP_HUB");
        EXPECT_EQ(ModelKeyAvailability::canSend(c.personalKey, c.weekKey, c.weekValid, llmInEffect()), c.expected);
    }
}

TEST(ModelKeyPush, IsEnabled)
{
    EXPECT_TRUE(ModelKeyPush::isEnabled({}));
    EXPECT_TRUE(ModelKeyPush::isEnabled({{"RODAZA_MODEL_KEY_PUSH", ""}}));
    EXPECT_TRUE(ModelKeyPush::isEnabled({{"RODAZA_MODEL_KEY_PUSH", "1"}}));
    // The value is compared as it stands, without trimming, so a blank before the zero leaves the
    // push on.
    EXPECT_TRUE(ModelKeyPush::isEnabled({{"RODAZA_MODEL_KEY_PUSH", " 0"}}));
    EXPECT_FALSE(ModelKeyPush::isEnabled({{"RODAZA_MODEL_KEY_PUSH", "0"}}));
}

TEST(ModelKeyPush, Payload)
{
    // A key made only of blanks counts as no key, and then neither the object nor the line exists.
    EXPECT_EQ(ModelKeyPush::payload(" \n", "https://x", "m"), std::nullopt);
    EXPECT_EQ(ModelKeyPush::jsonLine(" \n", "https://x", "m"), std::nullopt);

    const auto four = ModelKeyPush::payload(" sk-a ", " https://api.example/v1 ", " deepseek-chat ");
    ASSERT_TRUE(four);
    // All three values are trimmed. Comparing the whole object also shows that "overwrite" is left
    // out unless it is asked for.
    EXPECT_EQ(*four, (QJsonObject{{"op", "model_key"}, {"key", "sk-a"}, {"base", "https://api.example/v1"},
                                  {"model", "deepseek-chat"}}));
    const auto five = ModelKeyPush::payload("sk-a", "b", "m", true);
    ASSERT_TRUE(five);
    EXPECT_EQ(five->size(), 5);
    EXPECT_EQ(five->value("overwrite"), QJsonValue(true));
    // A blank base or model is omitted rather than sent empty, which leaves just "op" and "key".
    EXPECT_EQ(ModelKeyPush::payload("sk-a", " ", "").value_or(QJsonObject()).size(), 2);
}

TEST(ModelKeyPush, JsonLineIsSortedCompactWithEscapedSlashes)
{
    // The bytes are compared exactly, including the final newline. QJsonDocument does not escape
    // slashes by itself, so the escaped form has to be produced on purpose. Text outside ASCII
    // stays as plain UTF-8.
    EXPECT_EQ(ModelKeyPush::jsonLine("sk-a", "https://api.example/v1", "m", true),
              QByteArray(R"({"base":"https:\/\/api.example\/v1","key":"sk-a","model":"m","op":"model_key","overwrite":true})"
                         "\n"));
    EXPECT_EQ(ModelKeyPush::jsonLine("密钥", "", ""), QByteArray(R"({"key":"密钥","op":"model_key"})"
                                                                 "\n"));
    EXPECT_EQ(ModelKeyPush::sentLog(), QStringLiteral("model_key sent=1"));
    EXPECT_EQ(ModelKeyPush::skipLog("no_key"), QStringLiteral("model_key skip reason=no_key"));
}

// Each claim succeeds once until reset. A successful send also uses up the skip trace: after the
// first reset claimSkipLog fails although no skip was logged since. A further reset opens both
// again.
TEST(ModelKeyPushGate, OnePushPerConnectionAndNoSkipLinesAfterIt)
{
    ModelKeyPushGate gate;
    EXPECT_FALSE(gate.alreadySent());
    EXPECT_TRUE(gate.claimSkipLog());
    EXPECT_FALSE(gate.claimSkipLog());
    EXPECT_TRUE(gate.claimSend());
    EXPECT_TRUE(gate.alreadySent());
    EXPECT_FALSE(gate.claimSend());
    gate.reset();
    EXPECT_TRUE(gate.claimSend());
    EXPECT_FALSE(gate.claimSkipLog());
    gate.reset();
    EXPECT_TRUE(gate.claimSkipLog());
}

// Checking and setting the flag must be one atomic step. If they were separate, two threads could
// both find it clear and both send.
TEST(ModelKeyPushGate, ExactlyOneOfManyThreadsWins)
{
    ModelKeyPushGate gate;
    std::atomic<int> wins = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { wins += gate.claimSend() ? 1 : 0; });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(wins.load(), 1);
}

TEST(ModelKeyPush, AttemptSendsOnlyOverACable)
{
    // The dereference relies on "sk" not being blank, as jsonLine returns nothing otherwise.
    const QByteArray line = *ModelKeyPush::jsonLine("sk", "", "");
    struct Case {
        const char *name;
        PushRoute route;
        QString host;
        QString key = "sk";
        EnvMap env = {};
        ModelKeyPush::Attempt expected;
    };
    const Case cases[] = {
        {"usbmuxd", PushRoute::Usbmux, "", "sk", {}, {line, "model_key sent=1"}},
        {"adb forward on loopback", PushRoute::AdbForward, "127.0.0.1", "sk", {}, {line, "model_key sent=1"}},
        {"adb forward elsewhere", PushRoute::AdbForward, "192.168.1.7", "sk", {}, {std::nullopt, "model_key skip reason=wifi"}},
        {"wi-fi", PushRoute::Wifi, "127.0.0.1", "sk", {}, {std::nullopt, "model_key skip reason=wifi"}},
        {"no key", PushRoute::Usbmux, "", " ", {}, {std::nullopt, "model_key skip reason=no_key"}},
        {"switched off", PushRoute::Usbmux, "", "sk", {{"RODAZA_MODEL_KEY_PUSH", "0"}},
         {std::nullopt, "model_key skip reason=disabled"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new gate for each row stands for a new connection.
        ModelKeyPushGate gate;
        EXPECT_EQ(ModelKeyPush::attempt(gate, c.route, c.host, c.key, "", "", c.env), c.expected);
        // the second try on the same connection neither sends nor traces
        EXPECT_EQ(ModelKeyPush::attempt(gate, c.route, c.host, c.key, "", "", c.env), ModelKeyPush::Attempt());
    }
}

TEST(ModelKeyPush, TraceLinesNeverHoldTheKey)
{
    ModelKeyPushGate gate;
    const auto sent = ModelKeyPush::attempt(gate, PushRoute::Usbmux, "", "sk-secret-1234", "", "", {});
    EXPECT_FALSE(sent.trace.contains(QStringLiteral("sk-secret")));
    // Without this reset the second attempt would return an empty trace, and the check below would
    // pass without testing anything.
    gate.reset();
    const auto skipped = ModelKeyPush::attempt(gate, PushRoute::Wifi, "", "sk-secret-1234", "", "", {});
    EXPECT_FALSE(skipped.trace.contains(QStringLiteral("sk-secret")));
}

// A name that contains "deepseek", in any case and at any position, switches to the other model;
// the empty name and that other model both lead to deepseek-chat.
TEST(ModelSwitchRules, NextAlternateModel)
{
    EXPECT_EQ(ModelSwitchRules::nextAlternateModel(" DeepSeek-Chat \n"), QStringLiteral("verivazu-9b"));
    EXPECT_EQ(ModelSwitchRules::nextAlternateModel("my-deepseek"), QStringLiteral("verivazu-9b"));
    EXPECT_EQ(ModelSwitchRules::nextAlternateModel(""), QStringLiteral("deepseek-chat"));
    EXPECT_EQ(ModelSwitchRules::nextAlternateModel("verivazu-9b"), QStringLiteral("deepseek-chat"));
}
