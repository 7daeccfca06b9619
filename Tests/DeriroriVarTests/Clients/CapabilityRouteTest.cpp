/*
 * Checks which address, model and key a request for a chat, speech-to-text or speech capability
 * resolves to. Each routing test fills a ModelKit with stored choices, provider rows, a weekly key
 * or a sign-in, then compares the whole resolved route, so a wrong key or a missing error fails as
 * surely as a wrong address. The kit is stateful: within a test, later expectations build on the
 * weekly key, rows and picks set before them, so the order of the steps matters. The last test
 * instead asks whether this machine can speak Chinese by itself.
 */
#include "ModelKit.h"

#include "Chat/LLMDefaults.h"
#include "Services/SharedDefaults.h"
#include "Support/Printers.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using Endpoint = CapabilityRoute::Endpoint;

// Runs the asynchronous lookup to its end. Leaving signedIn unset lets the route find out from the
// session, while a value given here overrides it.
LLMDefaults::CallRoute resolve(ModelKit &m, const QString &base, const QString &model, const QString &key,
                               bool hasImage = false, std::optional<bool> signedIn = std::nullopt)
{
    return runTask(m.route.resolveLLM(base, model, key, hasImage, signedIn));
}

// Results are compared with this text exactly, so it has to stay equal to the gateway base the
// kit's route works with.
const QString gateway = QStringLiteral("https://gateway.invalid/v1");
// Names no base of its own, so routes using it stay on the default gateway. Tests change the kit's
// copy, never this constant.
const WeeklyKeyPeek validWeek{QStringLiteral("wk-1"), true, std::nullopt, QStringLiteral("refreshed"), QString()};

TEST(CapabilityRoute, WithTheCatalogueOffTheRequestedBaseDecides)
{
    ModelKit m;
    m.environment.set("RODAZA_CAP_HUB", QStringLiteral("0"));
    const QString dflt = SharedDefaults::defaultLLMModel();
    // On the gateway the asked model gives way to the default one and the pupil's key is dropped.
    // With no weekly key the route still names the gateway but carries an error.
    EXPECT_EQ(resolve(m, gateway, "asked", "sk-own"), (LLMDefaults::CallRoute{gateway, dflt, {}, true, LLMDefaults::chatMissing}));
    EXPECT_EQ(resolve(m, "https://api.other.cn/v1", "asked", "sk-own"),
              (LLMDefaults::CallRoute{"https://api.other.cn/v1", "asked", "sk-own", false, {}}));
    m.weekly.value = validWeek;
    EXPECT_EQ(resolve(m, gateway, "asked", "sk-own"), (LLMDefaults::CallRoute{gateway, dflt, "wk-1", true, {}}));
    // The retired service host counts as the gateway.
    EXPECT_EQ(resolve(m, SharedDefaults::legacyTamrelBase, "asked", ""), (LLMDefaults::CallRoute{gateway, dflt, "wk-1", true, {}}));
}

TEST(CapabilityRoute, TheSystemItemGoesToTheGateway)
{
    ModelKit m;
    const QString dflt = SharedDefaults::defaultLLMModel();
    // Without a weekly key the pupil's own key goes to its own vendor, never to the gateway;
    // with none, or picked by hand, the system item asks the gateway.
    EXPECT_EQ(resolve(m, "https://api.other.cn/v1", "asked", "sk-own"),
              (LLMDefaults::CallRoute{"https://api.other.cn/v1", "asked", "sk-own", false, {}}));
    // Only the missing model is filled in; the address and key of the request stay.
    EXPECT_EQ(resolve(m, "https://api.other.cn/v1", "", "sk-own"),
              (LLMDefaults::CallRoute{"https://api.other.cn/v1", dflt, "sk-own", false, {}}));
    // A key of blanks counts as no key, so the request's vendor and model are both given up for
    // the gateway.
    EXPECT_EQ(resolve(m, "https://api.other.cn/v1", "asked", " "),
              (LLMDefaults::CallRoute{gateway, dflt, {}, true, LLMDefaults::chatMissing}));
    EXPECT_EQ(resolve(m, gateway, "asked", "sk-own"), (LLMDefaults::CallRoute{gateway, dflt, {}, true, LLMDefaults::chatMissing}));
    // Without a base there is no vendor the pupil's key could belong to, so it is dropped.
    EXPECT_EQ(resolve(m, "", "asked", "sk-own"), (LLMDefaults::CallRoute{gateway, dflt, {}, true, LLMDefaults::chatMissing}));
    // The store answers with an optional error, so no value means the change was saved.
    ASSERT_FALSE(runTask(m.kit.store.setPicked(CapabilityKind::Llm, true)).has_value());
    EXPECT_EQ(resolve(m, "https://api.other.cn/v1", "asked", "sk-own"),
              (LLMDefaults::CallRoute{gateway, dflt, {}, true, LLMDefaults::chatMissing}));
    // Undone so that the next expectation shows the weekly key alone outranking the pupil's own
    // vendor.
    ASSERT_FALSE(runTask(m.kit.store.setPicked(CapabilityKind::Llm, false)).has_value());
    // The request's own base and model are not consulted while the weekly key serves.
    m.weekly.value = validWeek;
    // The retired host is recognised with the version path as well as without it.
    m.weekly.value.base = SharedDefaults::legacyTamrelBase + QStringLiteral("/v1");
    EXPECT_EQ(resolve(m, "https://api.other.cn/v1", "asked", "sk-own"), (LLMDefaults::CallRoute{gateway, dflt, "wk-1", true, {}}));
    // A base the service named is used only over https.
    m.weekly.value.base = QStringLiteral("http://gw.example.com/v1");
    // Only the address is refused here: the lookup falls back to the built-in gateway base.
    EXPECT_EQ(resolve(m, "", "", "").base, gateway);
    m.weekly.value.base = QStringLiteral("https://gw.example.com/v1");
    EXPECT_EQ(resolve(m, "", "", "").base, QStringLiteral("https://gw.example.com/v1"));
}

TEST(CapabilityRoute, PersonalProviders)
{
    ModelKit m;
    const QString own = QStringLiteral("https://api.mine.cn/v1");
    m.usePersonal(own, QStringLiteral("mine-chat"));
    // The three arguments of the request lose to the stored provider, whose key is the kit's
    // default one.
    EXPECT_EQ(resolve(m, "ignored", "ignored", "ignored"), (LLMDefaults::CallRoute{own, "mine-chat", "sk-own", false, {}}));
    // Without vision a picture goes to the system item; without a picture the choice stays.
    m.usePersonal(own, QStringLiteral("mine-chat"), QStringLiteral("sk-own"), CapabilityKind::Llm, false);
    EXPECT_EQ(resolve(m, "", "", "", true).base, gateway);
    EXPECT_EQ(resolve(m, "", "", "", false).base, own);
    // An empty model falls back to the default one.
    m.usePersonal(own, QString());
    EXPECT_EQ(resolve(m, "", "", "").model, SharedDefaults::defaultLLMModel());
    m.usePersonal(own, QStringLiteral("mine-chat"), QString());
    // The key in the request does not stand in for the missing personal one: the key stays empty
    // and the error is set.
    EXPECT_EQ(resolve(m, "", "", "sk-given"), (LLMDefaults::CallRoute{own, "mine-chat", {}, false, LLMDefaults::personalKeyMissing}));
    // A choice whose provider is gone (read as the account's while signed in).
    m.kit.rows({});
    // The rows are emptied but the pick remains. The route then takes the request's own values and
    // reports the lost provider beside them.
    EXPECT_EQ(resolve(m, "https://req", "req-model", "sk-given", false, true),
              (LLMDefaults::CallRoute{"https://req", "req-model", "sk-given", false, "找不到个人模型配置"}));
}

TEST(CapabilityRoute, AccountProvidersNeedASignIn)
{
    ModelKit m;
    // An account provider: its record in the providers file, its key under the item id.
    AccountProvidersSync::Records records;
    // The same id ties four places together: this record, the catalogue row, the pick and the
    // secret, the last two with "personal:" in front. A mismatch in one of them breaks the lookup.
    records.insert(QStringLiteral("acct-7"), AccountProvidersSync::Record{"custom", "llm", "https://api.acct.cn/v1", "", "acct-model",
                                                                          "Acct", true, true, "7", "account"});
    ASSERT_TRUE(runTask(m.providers.save(records)));
    m.kit.rows({{{"id", "acct-7"}, {"capability", "llm"}, {"name", "Acct"}, {"vision", "1"}}});
    m.kit.pick(CapabilityKind::Llm, QStringLiteral("personal:acct-7"));
    ASSERT_TRUE(runTask(m.kit.store.saveSecret(QStringLiteral("personal:acct-7"), QStringLiteral("sk-acct"))));

    // Signed out, the stored account pick is passed over without an error naming it.
    EXPECT_EQ(resolve(m, "", "", "").base, gateway);
    EXPECT_EQ(resolve(m, "", "", "", false, true), (LLMDefaults::CallRoute{"https://api.acct.cn/v1", "acct-model", "sk-acct", false, {}}));
    m.signIn();
    // No flag is passed this time, so the answer comes from the session itself.
    EXPECT_EQ(resolve(m, "", "", "").key, QStringLiteral("sk-acct"));
    EXPECT_TRUE(runTask(m.route.isSignedIn()));
}

TEST(CapabilityRoute, ALocalModelIsNotWiredIn)
{
    ModelKit m;
    m.kit.pick(CapabilityKind::Llm, QStringLiteral("local:llama"));
    // The local pick is not replaced by the pupil's vendor: the system route comes back with an
    // error and without the own key.
    EXPECT_EQ(resolve(m, "https://api.other.cn/v1", "x", "sk-own"),
              (LLMDefaults::CallRoute{gateway, SharedDefaults::defaultLLMModel(), {}, true, "本地大模型未接入"}));
}

TEST(CapabilityRoute, Endpoints)
{
    ModelKit m;
    // An empty or unknown item id gives no endpoint at all instead of falling back to the system
    // one.
    EXPECT_EQ(runTask(m.route.endpoint(CapabilityKind::Tts, QString())), std::nullopt);
    EXPECT_EQ(runTask(m.route.endpoint(CapabilityKind::Tts, QStringLiteral("bogus"))), std::nullopt);
    // A missing weekly key shows only as an empty key; address, model and item id are filled in
    // regardless.
    const Endpoint noKey{gateway, {}, SharedDefaults::defaultTTSModel(), {}, false, "system:tts", CapabilitySource::System};
    EXPECT_EQ(runTask(m.route.endpoint(CapabilityKind::Tts, QStringLiteral("system:tts"))), noKey);
    m.weekly.value = validWeek;
    Endpoint keyed = noKey;
    keyed.key = QStringLiteral("wk-1");
    EXPECT_EQ(runTask(m.route.endpoint(CapabilityKind::Tts, QStringLiteral("system:tts"))), keyed);
    // The key text is still there, but the flag decides, so it must not be handed out.
    m.weekly.value.valid = false;
    EXPECT_EQ(runTask(m.route.systemEndpoint(CapabilityKind::Tts)), noKey);
    // The system endpoint claims no vision, though the system item does.
    m.weekly.value = validWeek;
    EXPECT_FALSE(runTask(m.route.systemEndpoint(CapabilityKind::Llm)).vision);
    EXPECT_EQ(runTask(m.route.systemEndpoint(CapabilityKind::Asr)).model, SharedDefaults::defaultASRModel());

    // A local engine has nothing to call, so only its id and source are set.
    EXPECT_EQ(runTask(m.route.endpoint(CapabilityKind::Asr, QStringLiteral("local:apple-speech"))),
              (Endpoint{{}, {}, {}, {}, false, "local:apple-speech", CapabilitySource::Local}));
}

TEST(CapabilityRoute, SpeechChoices)
{
    ModelKit m;
    using Kind = CapabilityRoute::SpeechChoice::Kind;
    // Nothing picked: the gateway, or the desk's own engine when it can serve.
    EXPECT_EQ(runTask(m.route.speechChoice(CapabilityKind::Asr, false)).kind, Kind::Gateway);
    EXPECT_EQ(runTask(m.route.speechChoice(CapabilityKind::Asr, true)).kind, Kind::Local);
    m.usePersonal(QStringLiteral("https://asr.mine.cn/v1"), QStringLiteral("whisper-1"), QStringLiteral("sk-asr"), CapabilityKind::Asr);
    // The desk's engine is reported ready here too, yet the personal pick wins.
    EXPECT_EQ(runTask(m.route.speechChoice(CapabilityKind::Asr, true)),
              (CapabilityRoute::SpeechChoice{Kind::Personal, Endpoint{"https://asr.mine.cn/v1", "sk-asr", "whisper-1", {}, false,
                                                                       "personal:mine", CapabilitySource::Personal}}));
    // A personal choice without a usable provider stays personal, with nothing to call.
    m.kit.rows({});
    EXPECT_EQ(runTask(m.route.speechChoice(CapabilityKind::Asr, true)),
              (CapabilityRoute::SpeechChoice{Kind::Personal, Endpoint{{}, {}, {}, {}, false, "personal:mine", CapabilitySource::Personal}}));
}

}

namespace {

TEST(CapabilityRoute, TheDesksOwnVoiceNeedsChineseData)
{
    TestEnvironment env;
    // The expected answer depends on the machine, since the program must be on the PATH. Where it
    // is missing, the data alone must not make the voice ready.
    const bool speaks = !QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty();
    env.writeFile(QStringLiteral("voices/cmn_dict"), "dict");
    // The first folder does not exist, so the search has to go on to the second.
    EXPECT_EQ(CapabilityRoute::ttsLocalReady({env.root() + QStringLiteral("/none"), env.root() + QStringLiteral("/voices")}), speaks);
    // False on every machine, as no folder given holds the Chinese dictionary.
    EXPECT_FALSE(CapabilityRoute::ttsLocalReady({env.root() + QStringLiteral("/none")}));
}

}
