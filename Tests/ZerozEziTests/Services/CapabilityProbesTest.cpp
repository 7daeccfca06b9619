/*
 * Checks the probes that tell a user whether a capability works, using loopback servers in place
 * of the real services. A probe first answers what it can from the id and endpoint alone;
 * otherwise it sends one request and turns the reply into a verdict, a message and a detail. Chat
 * and speech each have their own request, and the system check asks a gateway address taken from
 * the environment. Routes must be set before the probe runs, and the requests a server recorded
 * are then read back in order.
 */
#include "AccountSyncFixture.h"
#include "Services/CapabilityProbes.h"
#include "Support/Json.h"
#include "Support/Printers.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QThread>

using Endpoint = CapabilityProbes::Endpoint;

namespace {
// Looked up in the message table, so the tests below follow a change of wording.
QString missingKey()
{
    return CapError::messages().value(QStringLiteral("missing_api_key"));
}
}

class CapabilityProbesTest : public AccountSyncTest {
protected:
    // Model and voice are left empty, so the requests show the defaults the probes fill in. The
    // suffix lets a test spoil the end of the address.
    [[nodiscard]] Endpoint endpoint(CapabilitySource source = CapabilitySource::Personal, const QString &suffix = {}) const
    {
        return {server.baseUrl() + QStringLiteral("/v1") + suffix, QStringLiteral("sk-1"), {}, {}, false,
                QStringLiteral("personal:acct-7"), source};
    }
    // The result, whether it came at once, and the thread it came on.
    struct Reported {
        CapabilityTestResult result;
        bool atOnce = false;
        QThread *thread = nullptr;
    };
    static QCoro::Task<Reported> report(QCoro::Task<CapabilityTestResult> task)
    {
        Reported reported;
        // Read this before the co_await: a QCoro task runs as soon as it is created, so being
        // ready here means that it finished without waiting for anything. After the await it would
        // be true in every case.
        reported.atOnce = task.isReady();
        reported.result = co_await task;
        // Taken after the await, this is the thread on which the caller was resumed.
        reported.thread = QThread::currentThread();
        co_return reported;
    }
    Reported test(CapabilityKind cap, const QString &id, const std::optional<Endpoint> &endpoint) const
    {
        return runTask(report(probes.test(cap, id, endpoint)));
    }
    CapabilityTestResult testSystem() const { return runTask(probes.testSystem(CapabilityKind::Asr)); }
    CapabilityProbes::SpeakOutcome speak(const QString &text, const Endpoint &endpoint) const
    {
        return runTask(probes.speak(text, endpoint));
    }
    // Real speech from espeak-ng, as a gateway would send it.
    [[nodiscard]] QByteArray espeakWav() const
    {
        const QString path = env.root() + QStringLiteral("/say.wav");
        QProcess espeak;
        // The "--" ends the options, so the text after it cannot be taken for one.
        espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("cmn"), QStringLiteral("-w"), path,
                                                  QStringLiteral("--"), QStringLiteral("试")});
        // ASSERT macros work only in functions that return void, so a failure here is recorded and
        // the function goes on; the caller has to check the bytes it gets.
        EXPECT_TRUE(espeak.waitForFinished(20000)) << "espeak-ng did not run";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    CapabilityProbes probes{http};
};

TEST_F(CapabilityProbesTest, AnswersWithoutARequest)
{
    // Changes only key and base, and returns an optional because a table row may also have no
    // endpoint at all.
    const auto withBase = [&](const QString &key, const QString &base) {
        Endpoint e = endpoint();
        e.key = key;
        e.base = base;
        return std::optional<Endpoint>(e);
    };
    struct Case {
        const char *name;
        CapabilityKind cap;
        QString id;
        std::optional<Endpoint> endpoint;
        CapabilityTestResult expected;
    };
    // A local engine is fine whatever the endpoint says, even with the base "::". A system item
    // without a base reports that its key is still being fetched, but with a base and no key it
    // reports the missing key, as a personal item without an endpoint does. A recogniser with base
    // and key is judged by its settings alone.
    const Case cases[] = {
        {"local engine", CapabilityKind::Asr, "local:apple-speech", {}, {true, "本地引擎可用", "apple-speech"}},
        {"local engine ignores a broken endpoint", CapabilityKind::Tts, "local:avspeech", withBase("", "::"), {true, "本地引擎可用", "avspeech"}},
        {"unusable id", CapabilityKind::Llm, "personal:", {}, {false, "无效能力项", ""}},
        {"system without endpoint", CapabilityKind::Llm, "system:llm", {}, {false, "还没有系统周密钥，正在领取…", ""}},
        {"system with an empty base", CapabilityKind::Tts, "system:tts", withBase("k", ""), {false, "还没有系统周密钥，正在领取…", ""}},
        {"personal without endpoint", CapabilityKind::Llm, "personal:acct-7", {}, {false, missingKey(), ""}},
        {"system with base but no key", CapabilityKind::Llm, "system:llm", withBase("", "http://127.0.0.1:9"), {false, missingKey(), ""}},
        {"recogniser with base and key", CapabilityKind::Asr, "personal:acct-7", withBase("k", "http://asr.example/v1"),
         {true, "识别通道已配置", "http://asr.example/v1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Reported reported = test(c.cap, c.id, c.endpoint);
        EXPECT_EQ(reported.result, c.expected);
        // These answers need no waiting, so the task must be complete when the call returns.
        EXPECT_TRUE(reported.atOnce) << "answered at once";
    }
    // Checked once after the loop: none of the rows may have reached the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(CapabilityProbesTest, ChatProbeRequestAndVerdicts)
{
    // The body is deliberately not JSON: a 200 status is enough for the chat probe to report
    // success.
    server.route("POST", "/v1/chat/completions", HttpResponse::json(200, "not even json"));
    server.route("POST", "/personal/chat/completions", HttpResponse::json(401, R"({"detail":"invalid_api_key"})"));
    server.route("POST", "/gateway/chat/completions", HttpResponse::json(401, "{}"));
    server.route("POST", "/broke/chat/completions", HttpResponse::json(503, "{}"));

    // The suffix makes the base end in "/v1//", which must still lead to "/v1/chat/completions".
    const Reported ok = test(CapabilityKind::Llm, QStringLiteral("personal:acct-7"), endpoint(CapabilitySource::Personal, QStringLiteral("//")));
    EXPECT_EQ(ok.result, (CapabilityTestResult{true, "连通", "HTTP 200"}));
    // The counterpart of the answers given at once: a real request has to wait for the network.
    EXPECT_FALSE(ok.atOnce);
    EXPECT_EQ(ok.thread, QThread::currentThread()) << "completes on the awaiting thread";
    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest sent = server.requests().first();
    EXPECT_EQ(sent.target, QByteArray("/v1/chat/completions")) << "two trailing slashes leave exactly one";
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer sk-1"));
    EXPECT_EQ(sent.header("Content-Type"), QByteArray("application/json"));
    // With no model in the endpoint the default name is sent. The cap of 4 tokens keeps the
    // probe's reply short.
    const QJsonObject body{{"model", "deepseek-flash"},
                           {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", "ping"}}}},
                           {"max_tokens", 4}};
    EXPECT_EQ(Json::parseObject(sent.body), body);

    struct Case {
        const char *name;
        QString base;
        CapabilitySource source;
        CapabilityTestResult expected;
    };
    const QString root = server.baseUrl();
    // The same 401 blames the key for a personal source but the service for the system source.
    // With nobody listening there is no status, so the detail is empty. A base that is blank or
    // not a web address gets its own message.
    const Case cases[] = {
        {"personal key refused", root + "/personal", CapabilitySource::Personal, {false, "接口密钥无效，请检查后重试", "HTTP 401"}},
        {"gateway refusal is the service's error", root + "/gateway", CapabilitySource::System,
         {false, "服务返回错误（HTTP 401），请稍后重试", "HTTP 401"}},
        {"server failure", root + "/broke", CapabilitySource::Personal, {false, "服务返回错误（HTTP 503），请稍后重试", "HTTP 503"}},
        {"nobody listens", "http://127.0.0.1:1/v1", CapabilitySource::Personal, {false, "网络不通，请检查网络后重试", ""}},
        {"blanks only", "   ", CapabilitySource::Personal, {false, "地址无效", ""}},
        {"not the web", "file:///etc", CapabilitySource::Personal, {false, "地址无效", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Endpoint e = endpoint(c.source);
        e.base = c.base;
        e.model = QStringLiteral("m-9");
        EXPECT_EQ(test(CapabilityKind::Llm, QStringLiteral("personal:acct-7"), e).result, c.expected);
    }
    // Index 0 is the successful probe above, so index 1 is the first row of the table, sent with
    // the model set in the loop.
    EXPECT_EQ(Json::parseObject(server.requests().at(1).body)->value("model"), QJsonValue("m-9"));
}

TEST_F(CapabilityProbesTest, ARouteThatNeverAnswersTimesOut)
{
    // The server takes these requests but does not reply, so only the probe's own limit can end
    // the wait.
    server.route("POST", "/v1/chat/completions", HttpResponse::stall());
    server.route("POST", "/v1/audio/speech", HttpResponse::stall());
    server.route("GET", "/v1/models", HttpResponse::stall());
    // A separate object with small limits keeps the test short; the fixture's probes keep their
    // usual ones.
    const CapabilityProbes quick(http, CapabilityProbes::Limits{300, 300, 300});
    const QString timeout = CapError::messages().value(QStringLiteral("timeout"));

    // All three probes show the same message but differ in the detail: empty for chat, the error
    // code for speech, and the transport's text in lower case for the system check.
    EXPECT_EQ(runTask(quick.test(CapabilityKind::Llm, QStringLiteral("personal:acct-7"), endpoint())),
              (CapabilityTestResult{false, timeout, ""}));
    EXPECT_EQ(runTask(quick.test(CapabilityKind::Tts, QStringLiteral("personal:acct-7"), endpoint())),
              (CapabilityTestResult{false, timeout, "timeout"}));
    EXPECT_EQ(runTask(quick.testSystem(CapabilityKind::Asr)), (CapabilityTestResult{false, timeout, "request timeout"}));
}

TEST_F(CapabilityProbesTest, SpeakFetchesGatewayAudio)
{
    const QByteArray wav = espeakWav();
    // A WAV file starts with RIFF and has WAVE at bytes 8 to 11. The test stops here if espeak-ng
    // gave nothing usable, before the bytes serve as the expected reply.
    ASSERT_TRUE(wav.startsWith("RIFF") && wav.mid(8, 4) == "WAVE");
    server.route("POST", "/v1/audio/speech", HttpResponse::text(200, wav, "audio/wav"));

    // The outcome holds either the audio bytes or a CapError, so check which one it is before
    // reading it.
    const auto outcome = speak(QStringLiteral("一加一等于二"), endpoint());
    ASSERT_TRUE(std::holds_alternative<QByteArray>(outcome));
    EXPECT_EQ(std::get<QByteArray>(outcome), wav);
    const HttpRequest sent = server.requests().first();
    EXPECT_EQ(sent.method, QByteArray("POST"));
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer sk-1"));
    // Model and voice were left empty in the endpoint, so these are the defaults; wav is asked for
    // in each case.
    EXPECT_EQ(Json::parseObject(sent.body), (QJsonObject{{"model", "verorezari"}, {"input", "一加一等于二"},
                                                         {"voice", "clone"}, {"response_format", "wav"}}));

    Endpoint chosen = endpoint();
    chosen.model = QStringLiteral("tts-2");
    chosen.voice = QStringLiteral("alloy");
    // speak sends the request even without a key, unlike test, which answers with the missing key
    // message before sending.
    chosen.key.clear();
    (void)speak(QStringLiteral("好"), chosen);
    const HttpRequest second = server.requests().at(1);
    EXPECT_EQ(second.header("Authorization"), QByteArray("Bearer")) << "sent even without a key (the trailing blank is header padding)";
    EXPECT_EQ(Json::parseObject(second.body)->value("voice"), QJsonValue("alloy"));
    EXPECT_EQ(Json::parseObject(second.body)->value("model"), QJsonValue("tts-2"));

    // For speech the detail gives the size of the audio instead of the HTTP status.
    EXPECT_EQ(test(CapabilityKind::Tts, QStringLiteral("personal:acct-7"), endpoint()).result,
              (CapabilityTestResult{true, "连通", QStringLiteral("bytes=%1").arg(wav.size())}));
    // The probe speaks a fixed text of one character, which keeps the audio short.
    EXPECT_EQ(Json::parseObject(server.requests().last().body)->value("input"), QJsonValue("试"));
}

TEST_F(CapabilityProbesTest, SpeakFailures)
{
    server.route("POST", "/empty/audio/speech", HttpResponse::text(200, ""));
    server.route("POST", "/refused/audio/speech", HttpResponse::json(401, R"({"detail":"invalid_api_key"})"));
    server.route("POST", "/gone/audio/speech", HttpResponse::json(500, "{}"));
    const QString root = server.baseUrl();
    const auto at = [&](const QString &base, CapabilitySource source = CapabilitySource::Personal) {
        // Only source and base vary. The item id stays personal:acct-7 even for a system source,
        // which is why the rows below all expect the same id.
        Endpoint e = endpoint(source);
        e.base = base;
        return e;
    };

    // An empty body with status 200 is no error for speak, which hands back zero bytes. test is
    // stricter and calls the same reply a failure.
    const auto empty = speak(QStringLiteral("x"), at(root + "/empty"));
    ASSERT_TRUE(std::holds_alternative<QByteArray>(empty));
    EXPECT_TRUE(std::get<QByteArray>(empty).isEmpty());
    EXPECT_EQ(test(CapabilityKind::Tts, QStringLiteral("system:tts"), at(root + "/empty")).result,
              (CapabilityTestResult{false, "空音频", "bytes=0"}));

    struct Case {
        const char *name;
        Endpoint endpoint;
        CapError expected;
    };
    const QString item = QStringLiteral("personal:acct-7");
    // Both refusals get the same body, and its detail does not change the result: the source alone
    // decides between invalid_api_key and vendor_http_401. The empty message in the personal row
    // lets make take the text from the table. The bad address has no status, since no request was
    // made.
    const Case cases[] = {
        {"bad address", at("ftp://x"), CapError::make("network", "朗读地址无效", "tts", item)},
        {"personal refusal, body not read", at(root + "/refused"), CapError::make("invalid_api_key", {}, "tts", item, 401)},
        {"system refusal", at(root + "/refused", CapabilitySource::System),
         CapError::make("vendor_http_401", "服务返回错误（HTTP 401），请稍后重试", "tts", item, 401)},
        {"server failure", at(root + "/gone"), CapError::make("vendor_http_500", "服务返回错误（HTTP 500），请稍后重试", "tts", item, 500)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = speak(QStringLiteral("x"), c.endpoint);
        ASSERT_TRUE(std::holds_alternative<CapError>(outcome));
        EXPECT_EQ(std::get<CapError>(outcome), c.expected);
    }
    // The speech probe puts the error code in the detail, where the chat probe has "HTTP 500"
    // style text.
    EXPECT_EQ(test(CapabilityKind::Tts, item, at(root + "/gone")).result,
              (CapabilityTestResult{false, "服务返回错误（HTTP 500），请稍后重试", "vendor_http_500"}));
}

TEST_F(CapabilityProbesTest, SystemGatewayCheck)
{
    struct Case {
        const char *name;
        int status;
        CapabilityTestResult expected;
    };
    // The check asks whether the gateway answers, not whether it accepts the caller, so 401, 404
    // and even 499 pass while 503 fails.
    const Case cases[] = {
        {"answers", 200, {true, "系统通道可达", "HTTP 200"}},
        {"unauthorised still reachable", 401, {true, "系统通道可达", "HTTP 401"}},
        {"missing still reachable", 404, {true, "系统通道可达", "HTTP 404"}},
        {"last reachable status", 499, {true, "系统通道可达", "HTTP 499"}},
        {"unavailable", 503, {false, "系统通道不可用", "HTTP 503"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each row starts with no recorded requests, so the count of one below
        // holds for that row alone.
        LoopbackHttpServer gateway;
        gateway.route("GET", "/api/v1/models", HttpResponse::json(c.status, "{}"));
        // The variable is set after the probes object was built, so the address has to be read
        // when the check runs. The trailing slash must not end up doubled before "models".
        env.set("RODAZA_GATEWAY_BASE", gateway.baseUrl() + QStringLiteral("/api/v1/"));
        EXPECT_EQ(testSystem(), c.expected);
        ASSERT_EQ(gateway.requests().size(), 1);
        // The check sends no key, which is why a 401 is an acceptable answer.
        EXPECT_TRUE(gateway.requests().first().header("Authorization").isEmpty());
    }
    env.set("RODAZA_GATEWAY_BASE", QStringLiteral("http://127.0.0.1:1/v1"));
    const CapabilityTestResult refused = testSystem();
    EXPECT_EQ(refused.message, CapError::messages().value(QStringLiteral("network")));
    // The detail's wording is not pinned, only that there is one.
    EXPECT_FALSE(refused.detail.isEmpty());
}

TEST_F(CapabilityProbesTest, ProbeAddress)
{
    struct Case {
        const char *name;
        QString base;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"plain", "https://api.example/v1", "https://api.example/v1/models"},
        {"trailing slashes", "https://api.example/v1//", "https://api.example/v1/models"},
        {"leading slash lost", "/https://api.example/v1", "https://api.example/v1/models"},
        {"blanks kept, so invalid", " https://api.example/v1", std::nullopt},
        {"no host", "https:///v1", std::nullopt},
        {"not the web", "file:///tmp", std::nullopt},
        {"relative", "api.example/v1", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CapabilityProbes::probeAddress(c.base, QStringLiteral("/models")), c.expected);
    }
}

// A probed key stays on the provider's origin: neither the chat nor the speech probe follows a
// redirect to another one.
TEST_F(CapabilityProbesTest, AKeyNeverFollowsARedirectToAnotherOrigin)
{
    LoopbackHttpServer elsewhere;
    // The star accepts any method, so a redirect followed with GET instead of POST would be
    // noticed too. Both routes answer with success, which would make the probes pass if they got
    // here.
    elsewhere.route("*", "/v1/chat/completions", HttpResponse::json(200, "{}"));
    elsewhere.route("*", "/v1/audio/speech", HttpResponse::text(200, "RIFF", "audio/wav"));
    // Status 307 tells a client to repeat the same method and body at the new address. The other
    // server has its own port, and that alone makes it another origin.
    for (const QByteArray path : {"/v1/chat/completions", "/v1/audio/speech"})
        server.route("POST", path, HttpResponse::redirect(elsewhere.baseUrl() + QString::fromLatin1(path), 307));

    EXPECT_FALSE(test(CapabilityKind::Llm, QStringLiteral("personal:acct-7"), endpoint()).result.ok);
    EXPECT_FALSE(test(CapabilityKind::Tts, QStringLiteral("personal:acct-7"), endpoint()).result.ok);
    EXPECT_FALSE(std::holds_alternative<QByteArray>(speak(QStringLiteral("好"), endpoint())));
    // Three calls, three requests: each probe stops at the redirect and does not try again.
    ASSERT_EQ(server.requests().size(), 3);
    // The key did go out with each request to the first server, so the empty list below really
    // shows that it stayed there.
    for (const HttpRequest &r : server.requests())
        EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer sk-1"));
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}
