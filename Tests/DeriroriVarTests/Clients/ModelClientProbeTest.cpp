/*
 * Runs ModelClient's connection tests and its one-shot completion against a loopback HTTP server,
 * checking the exact user-facing lines, the requests sent and how many there were. The pure
 * helpers are checked first through tables. The other tests build a ModelKit, register a canned
 * answer or handler on its server, drive the client's task to its end with runTask, then read the
 * recorded requests. Routes, the picked provider and time limits must be in place before the task
 * runs. A kit's request list grows over its lifetime, so later counts in a test include its
 * earlier calls.
 */
#include "ModelKit.h"

#include "Chat/LLMDefaults.h"
#include "Clients/UrlCode.h"
#include "Support/Printers.h"
#include "Support/SelfSignedHttps.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TEST(ModelClientProbe, PureRules)
{
    struct BaseCase {
        const char *name;
        QString base;
        std::optional<QString> clean;
    };
    const BaseCase bases[] = {
        {"blank", " \n", std::nullopt},
        {"no scheme, trailing slashes", " api.x.com/v1// ", "https://api.x.com/v1"},
        {"completions path in any case", "http://h/v1/Chat/Completions/", "http://h/v1"},
        {"completions path twice stays once", "http://h/chat/completions/chat/completions", "http://h/chat/completions"},
        {"a scheme anywhere is kept", "ftp://h/x://y", "ftp://h/x://y"},
    };
    for (const BaseCase &c : bases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ModelClient::cleanBase(c.base), c.clean);
    }

    // Status 0 means that no HTTP answer came, and the elapsed 5 is then left out of the line.
    EXPECT_EQ(ModelClient::probeLine(0, 5), QStringLiteral("连通失败"));
    EXPECT_EQ(ModelClient::probeLine(200, 12), QStringLiteral("连通 · 12ms · HTTP 200"));
    // A 401 or 403 proves the far side was reached, so the line blames the key and not the
    // connection.
    EXPECT_EQ(ModelClient::probeLine(403, 7), QStringLiteral("网关可达（7ms）但密钥无效 · HTTP 403"));
    EXPECT_EQ(ModelClient::probeLine(500, 9), QStringLiteral("HTTP 500（9ms）"));

    struct EmptyCase {
        const char *name;
        QByteArray body;
        // Three outcomes: nullopt when the body cannot be judged, true when it holds no reply
        // text, false when it does.
        std::optional<bool> empty;
    };
    // A missing or wrongly typed "choices" gives nullopt, while an array that yields no text gives
    // true. Reasoning alone counts as a reply, and a stray 7 among the content parts does not
    // spoil the text part beside it.
    const EmptyCase bodies[] = {
        {"not JSON", "hello", std::nullopt},
        {"no choices", "{}", std::nullopt},
        {"choices not an array", R"({"choices":{}})", std::nullopt},
        {"empty choices", R"({"choices":[]})", true},
        {"first choice not an object", R"({"choices":[1]})", true},
        {"white space only", R"({"choices":[{"message":{"content":" \n "}}]})", true},
        {"reasoning only", R"({"choices":[{"message":{"content":"","reasoning_content":"想"}}]})", false},
        {"content parts", R"({"choices":[{"message":{"content":[{"type":"text","text":"好"},7]}}]})", false},
        {"choice text", R"({"choices":[{"text":"ok"}]})", false},
    };
    for (const EmptyCase &c : bodies) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ModelClient::chatReplyEmpty(c.body), c.empty);
    }
    // A string counts as itself, an object gives its "text", and the number 3 adds nothing. Each
    // piece is trimmed before joining: trimming only the joined string would leave "a b".
    EXPECT_EQ(ModelClient::textOf(QJsonArray{" a", QJsonObject{{"text", " b "}}, 3}), QStringLiteral("ab"));
    // A cut reply says that it was cut; one of 20 characters is whole.
    EXPECT_EQ(ModelClient::firstRunReply(R"({"choices":[{"message":{"content":"一二三四五六七八九十一二三四五六七八九十ABCDE"}}]})"),
              QStringLiteral("一二三四五六七八九十一二三四五六七八九十…"));
    EXPECT_EQ(ModelClient::firstRunReply(R"({"choices":[{"message":{"content":"一二三四五六七八九十一二三四五六七八九十"}}]})"),
              QStringLiteral("一二三四五六七八九十一二三四五六七八九十"));
}

TEST(ModelClientProbe, AChatProbeAsksForFourTokens)
{
    ModelKit m;
    // The probe below is given just a base; the model and the key seen in the request come from
    // the provider picked here, whose key defaults to sk-own.
    m.usePersonal(m.ownBase(), QStringLiteral("qwen-plus"));
    m.server.route("POST", "/v1/chat/completions", HttpResponse::json(200, R"({"choices":[{"message":{"content":"pong"}}]})"));
    expectLine(runTask(m.client.probe(m.ownBase(), {}, {})), QStringLiteral("连通 · \\d+ms · HTTP 200"));
    const HttpRequest sent = m.server.requests().first();
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-own");
    // The whole object is compared, so an additional field in the request fails the test too. The
    // extra parentheses keep the macro from splitting the initializer at its commas.
    EXPECT_EQ(bodyOf(sent), (QJsonObject{{"model", "qwen-plus"}, {"stream", false}, {"max_tokens", 4},
                                         {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", "ping"}}}}}));
}

TEST(ModelClientProbe, AnswersOfTheProvider)
{
    struct Case {
        const char *name;
        HttpResponse chat;
        // Without a value the /v1/models route is not registered, and the server answers such a
        // request with 404.
        std::optional<HttpResponse> models;
        QString line; // a pattern
        // The exact number of requests expected; a negative value leaves the count unchecked.
        int requests = 1;
    };
    // A 404 or 405 from the chat path leads to a second request, to /models. A 401 does not: its
    // row offers a working model list, yet one request is expected, so a refused key is final. The
    // plain "pong" body gets no empty-reply note, in line with chatReplyEmpty giving nullopt for
    // what is not JSON.
    const Case cases[] = {
        {"405 then the model list", HttpResponse::json(405, R"({"error":"method"})"),
         HttpResponse::json(200, R"({"data":[{"id":"qwen-plus"}]})"), "连通 · \\d+ms · HTTP 200", 2},
        {"404 twice", HttpResponse::json(404, R"({"error":{"message":"not found"}})"), std::nullopt,
         "chat/completions HTTP 404，改测 /models：HTTP 404（\\d+ms）", 2},
        {"401", HttpResponse::json(401, R"({"error":{"message":"Incorrect API key provided."}})"),
         HttpResponse::json(200, "{}"), "网关可达（\\d+ms）但密钥无效 · HTTP 401"},
        {"500", HttpResponse::json(500, "{}"), std::nullopt, "HTTP 500（\\d+ms）"},
        {"empty choices", HttpResponse::json(200, R"({"choices":[]})"), std::nullopt, "连通 · \\d+ms · HTTP 200 · 空回复"},
        {"blank content", HttpResponse::json(200, R"({"choices":[{"message":{"content":"  "}}]})"), std::nullopt,
         "连通 · \\d+ms · HTTP 200 · 空回复"},
        {"not JSON", HttpResponse::text(200, "pong"), std::nullopt, "连通 · \\d+ms · HTTP 200"},
        // Qt itself sends a request once more when the connection closes before any answer.
        {"no answer at all", HttpResponse::close(), std::nullopt, "连通失败", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new kit for each row starts the request count at zero and keeps one row's routes out
        // of the next.
        ModelKit m;
        m.usePersonal(m.ownBase(), QStringLiteral("qwen-plus"));
        m.server.route("POST", "/v1/chat/completions", c.chat);
        if (c.models)
            m.server.route("GET", "/v1/models", *c.models);
        expectLine(runTask(m.client.probe(m.ownBase(), {}, {})), c.line);
        if (c.requests >= 0) {
            EXPECT_EQ(m.server.requests().size(), c.requests);
        }
        // Two requests mean the model list was asked. That GET has no body, so the model name
        // travels in the x-model header, with the same key as the chat request.
        if (c.requests == 2) {
            const HttpRequest list = m.server.requests().last();
            EXPECT_EQ(list.method, "GET");
            EXPECT_EQ(list.header("x-model"), "qwen-plus");
            EXPECT_EQ(list.header("authorization"), "Bearer sk-own");
            EXPECT_TRUE(list.body.isEmpty());
        }
    }
}

TEST(ModelClientProbe, TimeOutsAndRouteErrors)
{
    ModelClient::Limits limits;
    // The limit goes in through the kit's constructor, which hands it to the client; 300 ms keeps
    // the wait on the stalled answer short.
    limits.probeMs = 300;
    ModelKit m(limits);
    m.usePersonal(m.ownBase(), QStringLiteral("qwen-plus"));
    m.server.route("POST", "/v1/chat/completions", HttpResponse::stall());
    EXPECT_EQ(runTask(m.client.probe(m.ownBase(), {}, {})), QStringLiteral("连通失败（超时）"));

    // The empty key also removes the sk-own stored by the earlier call, so the probe ends with the
    // missing-key line.
    m.usePersonal(m.ownBase(), QStringLiteral("qwen-plus"), QString());
    EXPECT_EQ(runTask(m.client.probe(m.ownBase(), {}, {})), LLMDefaults::personalKeyMissing);
    // The blank base sits in the picked provider's row. The probe still receives a good base as
    // its argument, so the complaint comes from the row.
    m.usePersonal(QStringLiteral(" "), QStringLiteral("qwen-plus"));
    EXPECT_EQ(runTask(m.client.probe(m.ownBase(), {}, {})), QStringLiteral("缺少 Base URL"));
    // The one request is the stalled one; both route errors end before anything is sent.
    EXPECT_EQ(m.server.requests().size(), 1);
}

TEST(ModelClientProbe, FirstRunKeyTest)
{
    ModelKit m;
    // /first is the base of the preset that ModelKit gives its client. The handler accepts only
    // the exact header, so the blank and line break around the pasted key must be gone before
    // sending.
    m.server.route("POST", "/first/chat/completions", [](const HttpRequest &r) {
        if (r.header("authorization") != "Bearer sk-good")
            return HttpResponse::json(401, R"({"error":{"message":"Authentication Fails"}})");
        return HttpResponse::json(200, R"({"choices":[{"message":{"content":"好的，我在这里，随时可以帮你解答问题，请说吧。"}}]})");
    });
    const ModelClient::FirstRun ok = runTask(m.client.probeFirstRunKey(QStringLiteral(" sk-good\n")));
    EXPECT_TRUE(ok.ok);
    // The reply has 23 characters; the first 20, up to 请, are kept and an ellipsis marks the cut.
    // The handler answers a streamed request with plain JSON, and the client reads that as well.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^连接成功（first-model，\\d+ ms）：好的，我在这里，随时可以帮你解答问题，请…$"))
                    .match(ok.message).hasMatch())
        << ok.message.toStdString();
    // Asked as a boxed question is: streamed, under a system line, with a picture.
    const QJsonObject sent = bodyOf(m.server.requests().first());
    EXPECT_EQ(sent.value("model"), QJsonValue("first-model"));
    EXPECT_EQ(sent.value("stream"), QJsonValue(true));
    EXPECT_EQ(sent.value("max_tokens"), QJsonValue(5));
    const QJsonArray messages = sent.value("messages").toArray();
    // Stops the test here on a wrong size, since the lines below index into the array.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value("role"), QJsonValue("system"));
    const QJsonArray parts = messages[1].toObject().value("content").toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].toObject(), (QJsonObject{{"type", "text"}, {"text", "回复：好"}}));
    EXPECT_TRUE(parts[1].toObject().value("image_url").toObject().value("url").toString().startsWith("data:image/jpeg;base64,"));
    EXPECT_EQ(runTask(m.client.probeDeepSeekKey(QStringLiteral("sk-good"))), QStringLiteral("连通 · 0ms · HTTP 200"));
    // The server's own "Authentication Fails" does not appear; the client puts its own words to
    // the status.
    EXPECT_EQ(runTask(m.client.probeFirstRunKey(QStringLiteral("sk-bad"))),
              (ModelClient::FirstRun{false, "失败：HTTP 401 Key 无效或已失效"}));
    EXPECT_EQ(runTask(m.client.probeDeepSeekKey(QStringLiteral("sk-bad"))), QStringLiteral("失败：HTTP 401 Key 无效或已失效"));
    EXPECT_EQ(runTask(m.client.probeFirstRunKey(QStringLiteral(" \n"))), (ModelClient::FirstRun{false, "状态：请先粘贴 Key"}));
    // Two calls with sk-good and two with sk-bad make four; the blank key sent nothing.
    EXPECT_EQ(m.server.requests().size(), 4);

    // A pasted key is the pupil's own: never tried on the gateway, nor without a base.
    const QString gateway = m.env.value(QStringLiteral("RODAZA_GATEWAY_BASE"));
    // These clients share the kit's HTTP client, route and environment and differ in the first-run
    // preset. Here the preset's base equals the gateway base in that environment, which must make
    // the trial fail.
    ModelClient atGateway(m.http, m.route, {}, {}, ModelPreset{"deepseek", "DeepSeek", gateway, "m"}, Clock::system(), m.env);
    EXPECT_FALSE(runTask(atGateway.probeFirstRunKey(QStringLiteral("sk-good"))).ok);
    ModelClient noBase(m.http, m.route, {}, {}, ModelPreset{"deepseek", "DeepSeek", " ", "m"}, Clock::system(), m.env);
    EXPECT_EQ(runTask(noBase.probeFirstRunKey(QStringLiteral("sk-good"))),
              (ModelClient::FirstRun{false, "失败：网络不可达（缺少 Base URL）"}));
    ModelClient noPreset(m.http, m.route, {}, {}, std::nullopt, Clock::system(), m.env);
    EXPECT_EQ(runTask(noPreset.probeDeepSeekKey(QStringLiteral("sk-good"))), QStringLiteral("没有写入：找不到 DeepSeek 预置"));
    EXPECT_EQ(m.server.requests().size(), 4);
    // The built-in first-run target is the vendor's own address, never the gateway.
    ASSERT_TRUE(ModelClient::defaultFirstRun());
    EXPECT_EQ(ModelClient::defaultFirstRun()->base, QStringLiteral("https://") + LLMDefaults::deepSeekHost);
}

// The pupil's own key tried at its vendor: the failure lines are this desk's own words, with
// no error number of another platform in them.
TEST(ModelClientProbe, OwnKeyTrialFailuresReadPlainly)
{
    ModelKit m;
    LoopbackHttpServer gone;
    // The address is taken while the server runs; stopping it then leaves a port where nothing
    // listens.
    const QString closed = gone.baseUrl() + QStringLiteral("/v1");
    gone.stop();
    // Two rows below use this server, but the key with a line break must be refused before
    // sending, so only the busy-vendor row reaches it.
    m.server.route("POST", "/v1/chat/completions", HttpResponse::json(429, "{}"));
    SelfSignedHttps school;
    ASSERT_TRUE(school.isReady());
    struct Case {
        const char *name;
        QString base;
        ModelClient::FirstRun result;
        QString key = QStringLiteral("sk-own");
    };
    // Blanks at the ends of a key are tolerated, but the \r\n inside " sk-o\r\nwn\n" is reported
    // and not silently joined into sk-own. The gateway row uses the address ModelKit puts in the
    // environment. That name never resolves, so its distinct message shows that the address was
    // recognised before any connection was tried.
    const Case cases[] = {
        {"nothing listens there", closed, {false, "失败：网络不可达"}},
        {"a certificate nobody trusts", school.baseUrl() + QStringLiteral("/v1"),
         {false, "失败：服务商的 HTTPS 证书不受信任，没有连上，Key 没有发出"}},
        {"a line break inside the key", m.ownBase(), {false, "失败：Key 中间有换行，没有发出。请重新复制 Key，粘贴成一行"},
         QStringLiteral(" sk-o\r\nwn\n")},
        {"the vendor is busy", m.ownBase(), {false, "失败：HTTP 429 请求过于频繁/额度用尽"}},
        {"the gateway never gets it", QStringLiteral("https://gateway.invalid/v1"),
         {false, "没有发送：个人 Key 只发给它自己的服务商，不发给网关"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelClient vendor(m.http, m.route, {}, {}, ModelPreset{"deepseek", "DeepSeek", c.base, "loop-model"},
                           Clock::system(), m.env);
        EXPECT_EQ(runTask(vendor.probeFirstRunKey(c.key)), c.result);
    }
    EXPECT_EQ(m.server.requests().size(), 1) << "only the busy vendor was asked";
    // The TLS handshake fails before an HTTP request can go out, which is why the line may say
    // that the key was not sent.
    EXPECT_EQ(school.requests(), 0);
}

TEST(ModelClientProbe, OneShotCompletion)
{
    ModelKit m;
    m.usePersonal(m.ownBase(), QStringLiteral("qwen-plus"));
    m.server.route("POST", "/v1/chat/completions", [](const HttpRequest &r) {
        // The user text is the second message, after the system one, and picks which answer the
        // handler gives.
        const QString user = bodyOf(r).value("messages").toArray()[1].toObject().value("content").toString();
        if (user == u"500")
            return HttpResponse::json(500, "{}");
        if (user == u"empty")
            return HttpResponse::json(200, R"({"choices":[{"message":{"content":7}}]})");
        if (user == u"broken")
            return HttpResponse::json(200, "{\"choices\":");
        return HttpResponse::json(200, R"({"choices":[{"message":{"content":"  Hello. \n"}}]})");
    });
    // The key and the default model carry outer blanks on purpose; the authorization header
    // checked below shows the key trimmed. The last two arguments are the time limit and
    // max_tokens.
    const auto complete = [&](const QString &user, const QString &model = QStringLiteral(" qwen-plus ")) {
        return runTask(m.client.completeOnce(m.ownBase(), QStringLiteral(" sk-own "), model, QStringLiteral("Translate."), user, 12, 400));
    };
    EXPECT_EQ(complete(QStringLiteral("你好")), ModelClient::Completion(QStringLiteral("Hello.")));
    const QJsonObject body = bodyOf(m.server.requests().first());
    EXPECT_EQ(body.value("temperature").toDouble(), 0.1);
    EXPECT_EQ(body.value("max_tokens").toInt(), 400);
    EXPECT_EQ(body.value("stream"), QJsonValue(false));
    EXPECT_EQ(body.value("messages").toArray()[0].toObject(), (QJsonObject{{"role", "system"}, {"content", "Translate."}}));
    EXPECT_EQ(m.server.requests().first().header("authorization"), "Bearer sk-own");

    // An HTTP failure keeps its status as the code. A 200 without usable text, here a content of
    // 7, gives code 2, and JSON that breaks off has a code of its own.
    EXPECT_EQ(complete(QStringLiteral("500")).error(), (Failure<int>{500, "翻译没有成功"}));
    EXPECT_EQ(complete(QStringLiteral("empty")).error(), (Failure<int>{2, "翻译没有成功"}));
    EXPECT_EQ(complete(QStringLiteral("broken")).error().code, ModelClient::jsonErrorCode);
    // Remembered because earlier calls already filled the list; a blank model must fail with code
    // 1 and leave the count as it was.
    const qsizetype sent = m.server.requests().size();
    EXPECT_EQ(complete(QStringLiteral("你好"), QStringLiteral("  ")).error(), (Failure<int>{1, "没有可用的文本模型"}));
    EXPECT_EQ(m.server.requests().size(), sent);

    // Registering the same path again takes the place of the handler above, so the 0.3 limit runs
    // out.
    m.server.route("POST", "/v1/chat/completions", HttpResponse::stall());
    const auto slow = runTask(m.client.completeOnce(m.ownBase(), "k", "m", "s", "u", 0.3, 10));
    EXPECT_EQ(slow.error().code, UrlCode::timedOut);
}

}

// A key test passes only where questions will pass: it asks as a boxed question does, streamed
// and with a picture. A vendor that answers only plain asks fails it; a model that takes no
// pictures passes on typed words and says so; an address one level too high gets its hint.
TEST(ModelClientProbe, TheKeyTestAsksAsQuestionsDo)
{
    const QByteArray noPictures =
        R"({"error":{"message":"image_url is only supported by certain models","type":"invalid_request_error"}})";
    // One streamed piece and the end marker. The handlers below capture this list and noPictures
    // by reference, so both must outlive the loop.
    const QList<QByteArray> streamedYes{sseText(QStringLiteral("好")), "data: [DONE]\n\n"};
    struct Case {
        const char *name;
        LoopbackHttpServer::Handler vendor;
        QString path; // the base's path
        bool ok;
        QString message; // a pattern
        int asked;
        bool vendorsOwnBase = false; // the base is the first-run vendor's, not one the pupil typed
    };
    // A refused stream is not tried again as a plain ask: that vendor would answer one, yet it is
    // asked once and fails. The picture refusal is tried again: the first ask contains image_url
    // and gets 400, the second goes without it and gets 好, hence two requests. With an empty path
    // the client posts to /chat/completions, where no route exists, and the 404 brings the /v1
    // hint.
    const Case cases[] = {
        {"a vendor that answers as questions are answered",
         [&](const HttpRequest &) { return HttpResponse::sse(streamedYes); }, QStringLiteral("/v1"), true,
         QStringLiteral("^连接成功（loop-model，\\d+ ms）：好$"), 1},
        {"a vendor that answers a plain ask and refuses a streamed one",
         [](const HttpRequest &r) {
             if (bodyOf(r).value("stream").toBool())
                 return HttpResponse::json(400, R"({"error":{"message":"stream is not supported"}})");
             return HttpResponse::json(200, R"({"choices":[{"message":{"content":"好"}}]})");
         },
         QStringLiteral("/v1"), false, QStringLiteral("^失败：HTTP 400 服务不接受这个请求$"), 1},
        {"a model that takes no pictures",
         [&](const HttpRequest &r) {
             if (r.body.contains("image_url"))
                 return HttpResponse::json(400, noPictures);
             return HttpResponse::sse(streamedYes);
         },
         QStringLiteral("/v1"), true,
         QStringLiteral("^连接成功（loop-model，\\d+ ms）：好。但这个模型不能看图片：打字提问可以，框住的题发不过去；要框题，请换一个能看图片的模型$"),
         2},
        {"a base without its /v1", [&](const HttpRequest &) { return HttpResponse::sse(streamedYes); }, QString(), false,
         QStringLiteral("^失败：HTTP 404 找不到这个地址或模型。接口地址（Base URL）可能少了结尾的 /v1$"), 1},
        {"the first-run vendor's own base, which has no /v1", [&](const HttpRequest &) { return HttpResponse::sse(streamedYes); },
         QString(), false, QStringLiteral("^失败：HTTP 404 找不到这个地址或模型$"), 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelKit m;
        m.server.route("POST", "/v1/chat/completions", c.vendor);
        // The built-in preset's base has no /v1, so the hint would mislead there. Making the
        // tested base the first-run vendor's own must suppress it, and this has to be set before
        // the probe runs.
        if (c.vendorsOwnBase) {
            ModelPreset vendor = *ModelClient::defaultFirstRun();
            vendor.base = m.server.baseUrl() + c.path;
            m.client.setFirstRun(vendor);
        }
        // Base, key and model are passed in directly, so no provider has to be picked in the kit
        // first.
        const ModelClient::FirstRun tried =
            runTask(m.client.probeOwnKey(m.server.baseUrl() + c.path, QStringLiteral("sk-own"), QStringLiteral("loop-model")));
        EXPECT_EQ(tried.ok, c.ok) << tried.message.toStdString();
        EXPECT_TRUE(QRegularExpression(c.message).match(tried.message).hasMatch()) << tried.message.toStdString();
        EXPECT_EQ(m.server.requests().size(), c.asked);
    }
}
