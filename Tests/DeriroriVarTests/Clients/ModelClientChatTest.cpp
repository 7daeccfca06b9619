/*
 * Drives a whole chat call against a local test server: the request that goes out, the pieces of
 * text handed on while the reply streams in, and the final reply. Most tests pick a personal
 * provider that points at the server, script the server's answer, run the call with a recording
 * callback, and then compare the reply, the shown texts and the trace. Shown text and reply text
 * are checked apart, because some failures throw away text the pupil has already seen while others
 * keep it with an error line. Replies compare text, error and model together, so a partial answer
 * cannot pass for a finished one.
 */
#include "ModelKit.h"

#include "Chat/ChatPlain.h"
#include "Chat/LLMDefaults.h"
#include "Services/SharedDefaults.h"
#include "Support/ChatRoute.h"
#include "Support/Printers.h"

#include <QTimer>

#include <atomic>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Watchdog limits short enough to run, far apart enough to tell which one fired.
ModelClient::Limits quick()
{
    ModelClient::Limits l;
    l.firstToken = 300ms;
    l.stall = 500ms;
    l.tick = 20ms;
    return l;
}

// Records what a call hands on. The callback keeps a pointer to this object, so it has to outlive
// the call.
struct Seen {
    QStringList texts;
    std::atomic<int> handed = 0; // the texts so far, for the server's thread
    ModelClient::Delta callback()
    {
        return [this](const QString &text, const QString &reasoning) {
            texts.append(text);
            // Raised after the append, so a server waiting on the count releases its next piece
            // only once this text is recorded.
            ++handed;
            // Holds for every test using this callback, including those whose stream carries
            // reasoning.
            EXPECT_TRUE(reasoning.isEmpty());
        };
    }
};

// Leaves the key empty and asks for a model the tests' personal providers do not use, so a request
// that shows the provider's model and key proves the stored choice was taken.
ModelClient::ChatRequest ask(ModelKit &m, Seen &seen)
{
    ModelClient::ChatRequest r;
    r.base = m.ownBase();
    r.model = QStringLiteral("asked-model");
    r.system = QStringLiteral("你是老师");
    r.user = QStringLiteral("1+1=?");
    r.onDelta = seen.callback();
    return r;
}

TEST(ModelClientChat, StreamsTheWholeVisibleTextAfterEveryPiece)
{
    ModelKit m;
    m.usePersonal(m.ownBase(), QStringLiteral("qwen-plus"));
    // The keep-alive, the reasoning and the event with no choices yield no text of their own and
    // must not disturb the pieces around them.
    HttpResponse stream = HttpResponse::sse({": keep-alive\n\n", sseReasoning("想一想"), sseText("先看", "qwen-a"),
                                             sseText("题目👍🏽。"), "data: {\"choices\":[]}\n\n",
                                             sseText("\n答案是 2。", "qwen-b"), "data: [DONE]\n\n"});
    // Each piece of text goes out once the text before it was handed on: pieces that arrive
    // in one read are handed on once, as one.
    Seen seen;
    // Indexes count every chunk, not just text: 3 is the second piece of text and 5 the third.
    // Inserting a chunk before them means moving these numbers.
    stream.chunks[3].sendWhen = [&seen] { return seen.handed >= 1; };
    stream.chunks[5].sendWhen = [&seen] { return seen.handed >= 2; };
    m.server.route("POST", "/v1/chat/completions", stream);
    const ModelClient::Reply reply = runTask(m.client.chat(ask(m, seen)));

    // The stream names qwen-a first and qwen-b later; the later name ends up in the reply.
    EXPECT_EQ(reply, (ModelClient::Reply{"先看题目👍🏽。\n答案是 2。", "", "", "qwen-b"}));
    // Each call carries the whole text so far, not the new part. The last entry repeats because
    // the full text is handed on once more when the stream ends.
    EXPECT_EQ(seen.texts, (QStringList{"先看", "先看题目👍🏽。", "先看题目👍🏽。\n答案是 2。", "先看题目👍🏽。\n答案是 2。"}));

    ASSERT_EQ(m.server.requests().size(), 1);
    const HttpRequest sent = m.server.requests().first();
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-own");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_FALSE(sent.headers.contains("x-rodaza-model"));
    EXPECT_FALSE(sent.headers.contains("accept"));
    const QJsonObject body = bodyOf(sent);
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("qwen-plus"));
    EXPECT_EQ(body.value("stream"), QJsonValue(true));
    // No limit was set in the request, so the field is left out instead of being sent as a zero.
    EXPECT_FALSE(body.contains("max_tokens"));
    EXPECT_FALSE(body.contains("thinking"));
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject(), (QJsonObject{{"role", "system"}, {"content", "你是老师"}}));
    const QJsonArray parts = messages[1].toObject().value("content").toArray();
    // The user's message is a list of parts even when it holds only text.
    EXPECT_EQ(parts, (QJsonArray{QJsonObject{{"type", "text"}, {"text", "1+1=?"}}}));
    EXPECT_TRUE(m.trace().contains(QStringLiteral("status llm post url=%1/chat/completions model=qwen-plus header=\n").arg(m.ownBase())));
}

TEST(ModelClientChat, ARatingTagSplitAcrossPiecesIsNeverShownAndRecordedOnce)
{
    ModelKit m;
    m.usePersonal(m.ownBase(), QStringLiteral("qwen-plus"));
    // Joined, the pieces after the answer read "\n<<crop q=0.9 complete=1 issues=none>>". The cuts
    // fall inside the opening brackets, the word, the number and the closing brackets, so a lone
    // "<" already has to be held back.
    m.server.route("POST", "/v1/chat/completions",
                   HttpResponse::sse({sseText("答案是 4。"), sseText("\n<"), sseText("<cr"), sseText("op q=0."),
                                      sseText("9 complete=1 iss"), sseText("ues=none>"), sseText(">"), streamDone}));
    Seen seen;
    ModelClient::ChatRequest r = ask(m, seen);
    r.scoreCrop = true;
    const ModelClient::Reply reply = runTask(m.client.chat(r));

    EXPECT_EQ(reply.text, QStringLiteral("答案是 4。"));
    EXPECT_EQ(reply.error, QString());
    // Also rules out a trailing newline: the line break before the tag must not show either.
    for (const QString &shown : seen.texts)
        EXPECT_EQ(shown, QStringLiteral("答案是 4。"));
    ASSERT_EQ(m.ratings.size(), 1);
    // From the tag, q=0.9 becomes 0.9, complete=1 becomes true and issues=none a list of one word.
    EXPECT_EQ(m.ratings.first().first, (CropqLLM{0.9, true, {"none"}, "ok"}));
    EXPECT_EQ(m.ratings.first().second, QStringLiteral("qwen-plus"));
    const QString system = bodyOf(m.server.requests().first()).value("messages").toArray()[0].toObject().value("content").toString();
    // Asking for the score adds the line that requests the tag below the caller's own system text.
    EXPECT_EQ(system, QStringLiteral("你是老师\n") + CropqTag::promptLine);
}

TEST(ModelClientChat, ErrorStatusesGiveTheirLinesAfterTheBodyIsRead)
{
    struct Case {
        const char *name;
        HttpResponse response;
        QString error;
    };
    const QByteArray jsonError = R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","code":"invalid_api_key"}})";
    // The provider's message never reaches the reply; the status picks the line. A status without
    // a line of its own, such as 201, gives just its number, and text streamed under 503 or 201 is
    // not taken as an answer.
    const Case cases[] = {
        {"401 with a JSON error", HttpResponse::json(401, jsonError), "密钥无效或没有权限（HTTP 401）。"},
        {"403", HttpResponse::json(403, jsonError), "密钥无效或没有权限（HTTP 403）。"},
        {"402", HttpResponse::json(402, R"({"error":{"message":"Insufficient Balance"}})"), "账户余额不足（HTTP 402）。"},
        {"404", HttpResponse::json(404, R"({"error":{"message":"model not found"}})"), "找不到这个模型或地址（HTTP 404）。"},
        {"429", HttpResponse::json(429, R"({"error":{"message":"rate limit"}})"), "请求太频繁，被限流了（HTTP 429）。"},
        {"500", HttpResponse::json(500, R"({"error":{"message":"internal"}})"), "服务暂时不可用，可能正忙（HTTP 500）。"},
        {"503 streamed", HttpResponse{HttpResponse::Kind::Stream, 503, {}, {}, {{sseText("忙"), 0}}}, "服务暂时不可用，可能正忙（HTTP 503）。"},
        {"201 with a stream is no answer", HttpResponse{HttpResponse::Kind::Stream, 201, {}, {}, {{sseText("不算"), 0}}}, "HTTP 201"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new kit for each case, so that no route or setting carries over from the one before.
        ModelKit m;
        m.usePersonal(m.ownBase(), QStringLiteral("qwen-plus"));
        m.server.route("POST", "/v1/chat/completions", c.response);
        Seen seen;
        EXPECT_EQ(runTask(m.client.chat(ask(m, seen))), (ModelClient::Reply{"", "", c.error, ""}));
        EXPECT_TRUE(seen.texts.isEmpty());
    }
}

TEST(ModelClientChat, AServerThatClosesMidStreamGivesTheNetworkLineAndNoText)
{
    ModelKit m;
    m.usePersonal(m.ownBase(), QStringLiteral("qwen-plus"));
    // The head promises more than ever comes.
    m.server.route("POST", "/v1/chat/completions",
                   HttpResponse::raw({"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 4000\r\n\r\n",
                                      sseText("先看题目"), sseText("，再")}, 20));
    // The body ends far short of the 4000 bytes promised, which is a failed transfer and not
    // merely an unfinished answer.
    Seen seen;
    const ModelClient::Reply reply = runTask(m.client.chat(ask(m, seen)));
    // The partial text is dropped from the reply although it was shown, so a caller cannot rely on
    // the last shown text matching the reply.
    EXPECT_EQ(reply, (ModelClient::Reply{"", "", ChatPlain::networkFailedLine, ""}));
    // value() gives an empty string for an index out of range, so a run without any text fails the
    // comparison instead of crashing.
    EXPECT_EQ(seen.texts.value(seen.texts.size() - 1), QStringLiteral("先看题目，再"));
}

TEST(ModelClientChat, NoTextBeforeTheFirstTokenLimitIsABusyModel)
{
    ModelKit m(quick());
    m.usePersonal(m.ownBase(), QStringLiteral("qwen-plus"));
    // Reasoning and keep-alives are no progress.
    QList<QByteArray> pieces;
    // Forty pieces 30 ms apart last about 1.2 s, well past the 300 ms limit, while data keeps
    // arriving all the time. A watchdog that counted bytes as progress would not fire.
    for (int i = 0; i < 40; ++i)
        pieces.append(i % 2 ? sseReasoning("嗯") : QByteArray(": ping\n\n"));
    m.server.route("POST", "/v1/chat/completions", HttpResponse::sse(pieces, 30));
    Seen seen;
    const ModelClient::Reply reply = runTask(m.client.chat(ask(m, seen)));
    EXPECT_EQ(reply, (ModelClient::Reply{"", "", ChatPlain::modelBusyLine, ""}));
    EXPECT_TRUE(seen.texts.isEmpty());
    // first=1 marks the limit for the first text, which tells it from a stall later on.
    EXPECT_TRUE(m.trace().endsWith(QStringLiteral("status chat stall first=1\n")));
}

TEST(ModelClientChat, AStallAfterTextKeepsTheTextAndNamesTheRoutedModel)
{
    ModelKit m(quick());
    m.usePersonal(m.ownBase(), QStringLiteral("qwen-plus"));
    // The next text is due after 3 s, far beyond the 500 ms stall limit, so it must not appear in
    // the reply.
    m.server.route("POST", "/v1/chat/completions",
                   HttpResponse{HttpResponse::Kind::Stream, 200, {{"Content-Type", "text/event-stream"}}, {},
                                {{sseText("先看题目👍🏽", "other-model"), 0}, {": ping\n\n", 200}, {sseText("太晚了"), 3000}}});
    Seen seen;
    const ModelClient::Reply reply = runTask(m.client.chat(ask(m, seen)));
    // Kept, and not taken for a finished answer.
    EXPECT_EQ(reply, (ModelClient::Reply{"先看题目👍🏽", "", ChatPlain::cutOffLine, "qwen-plus"}));
    EXPECT_EQ(seen.texts, (QStringList{"先看题目👍🏽", "先看题目👍🏽"}));
    // The count is in characters as a reader sees them: four Chinese ones and a thumb with its
    // skin tone make 5, where UTF-16 units would make 8.
    EXPECT_TRUE(m.trace().endsWith(QStringLiteral("status chat stall first=0 chars=5\n")));
}

TEST(ModelClientChat, EveryWayA200ReplyEndsIsToldApart)
{
    // Resets the connection after the last piece, to show that after whole lines a reset is
    // treated like an ordinary close.
    const auto resetAfter = [](const QList<QByteArray> &pieces) {
        HttpResponse r = HttpResponse::sse(pieces);
        r.resetAtEnd = true;
        return r;
    };
    struct Case {
        const char *name;
        HttpResponse response;
        ModelClient::Reply reply;
        QString traced; // a line the trace ends with; empty: not checked
    };
    const QByteArray done = "data: [DONE]\n\n";
    // The raw literal cannot hold escapes, so the line breaks that end the event come from the
    // ordinary literal joined to it.
    const QByteArray lengthEnd = R"(data: {"choices":[{"delta":{},"finish_reason":"length"}]})" "\n\n";
    const QByteArray stopEnd = R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}]})" "\n\n";
    const QByteArray errorEvent = R"(data: {"error":{"message":"upstream overloaded","code":"busy"}})" "\n\n";
    // Without text the reply is an error line alone. With text, a finish reason or the end marker
    // is enough for a finished answer; lacking both, the text is kept with the cut-off line. A
    // token limit is no error but sets the reply's last flag. An error event outweighs a later end
    // marker, its wording goes only to the trace, and a half-received line adds nothing, so "先看"
    // stays without the "题" that was cut.
    const Case cases[] = {
        {"an empty body is no answer", HttpResponse::sse({}), {"", "", ChatPlain::emptyModelLine, ""},
         "status chat empty bytes=0\n"},
        {"keep-alives and the end marker only", HttpResponse::sse({": ping\n\n", done}),
         {"", "", ChatPlain::emptyModelLine, ""}, {}},
        {"a plain JSON error object, told in the pupil's words", HttpResponse::json(200, R"({"error":{"message":"Model is overloaded"}})"),
         {"", "", QStringLiteral("服务暂时不可用，可能正忙。"), ""},
         "status chat cut reason=error message=Model is overloaded\n"},
        {"JSON that is not a reply", HttpResponse::json(200, R"({"id":"x","object":"chat.completion"})"),
         {"", "", ChatPlain::emptyModelLine, ""}, {}},
        {"a plain completion is read", HttpResponse::json(200, R"({"model":"qwen-x","choices":[{"message":{"content":"答案是 2。"}}]})"),
         {"答案是 2。", "", "", "qwen-x"}, {}},
        {"an error event after text keeps the text", HttpResponse::sse({sseText("先看题目"), errorEvent, done}),
         {"先看题目", "", ChatPlain::cutOffLine, "qwen-plus"},
         "status chat cut reason=error message=upstream overloaded\n"},
        {"an error event before any text, told in the pupil's words", HttpResponse::sse({errorEvent}),
         {"", "", QStringLiteral("服务暂时不可用，可能正忙。"), ""}, "status chat cut reason=error message=upstream overloaded\n"},
        {"cut in the middle of a line", HttpResponse::sse({sseText("先看"), R"(data: {"choices":[{"delta":{"content":"题)"}),
         {"先看", "", ChatPlain::cutOffLine, "qwen-plus"}, "status chat cut reason=line\n"},
        {"the token limit", HttpResponse::sse({sseText("一二三"), lengthEnd, done}),
         {"一二三", "", "", "qwen-plus", true}, "status chat cut reason=length\n"},
        {"an ordinary stop", HttpResponse::sse({sseText("一二三"), stopEnd, done}), {"一二三", "", "", "qwen-plus"}, {}},
        {"a finish reason without the end marker", HttpResponse::sse({sseText("一二三"), stopEnd}),
         {"一二三", "", "", "qwen-plus"}, {}},
        {"the end marker without a finish reason", HttpResponse::sse({sseText("一二三"), done}),
         {"一二三", "", "", "qwen-plus"}, {}},
        {"whole lines, then a close without either", HttpResponse::sse({sseText("先看题目"), sseText("，再算")}),
         {"先看题目，再算", "", ChatPlain::cutOffLine, "qwen-plus"}, "status chat cut reason=end\n"},
        {"whole lines, then a reset", resetAfter({sseText("先看题目"), sseText("，再算")}),
         {"先看题目，再算", "", ChatPlain::cutOffLine, "qwen-plus"}, "status chat cut reason=end\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelKit m;
        m.usePersonal(m.ownBase(), QStringLiteral("qwen-plus"));
        m.server.route("POST", "/v1/chat/completions", c.response);
        Seen seen;
        EXPECT_EQ(runTask(m.client.chat(ask(m, seen))), c.reply);
        if (!c.traced.isEmpty()) {
            // A failure prints the end of the trace, where the mismatch lies.
            EXPECT_TRUE(m.trace().endsWith(c.traced)) << m.trace().right(200).toStdString();
        }
    }
}

TEST(ModelClientChat, AShortTimeOutBoundsTheWholeAnswer)
{
    ModelKit m;
    m.usePersonal(m.ownBase(), QStringLiteral("qwen-plus"));
    QList<QByteArray> pieces;
    // Thirty pieces 40 ms apart need about 1.2 s. Text never pauses for long, so only a limit on
    // the whole call can end it.
    for (int i = 0; i < 30; ++i)
        pieces.append(sseText("字"));
    m.server.route("POST", "/v1/chat/completions", HttpResponse::sse(pieces, 40));
    Seen seen;
    ModelClient::ChatRequest r = ask(m, seen);
    // In seconds, unlike the watchdog limits: 0.4 s leaves room for some pieces but not for all
    // thirty.
    r.timeout = 0.4;
    EXPECT_EQ(runTask(m.client.chat(r)), (ModelClient::Reply{"", "", ChatPlain::timedOutLine, ""}));
    // Text was shown before the limit struck, yet the reply above holds none of it.
    EXPECT_FALSE(seen.texts.isEmpty());
}

TEST(ModelClientChat, StoppingTheCallAbortsTheTransfer)
{
    ModelKit m;
    m.usePersonal(m.ownBase(), QStringLiteral("qwen-plus"));
    // The pieces lie 2 s apart, so the stop after 100 ms falls into the wait between them.
    m.server.route("POST", "/v1/chat/completions", HttpResponse::sse({sseText("一"), sseText("二")}, 2000));
    Seen seen;
    ModelClient::ChatRequest r = ask(m, seen);
    r.stopper = std::make_shared<HttpClient::Stopper>();
    // The timer's lambda holds its own share of the stopper, so it stays valid whatever happens to
    // the request.
    const auto stopper = r.stopper;
    // Armed before the call starts, because the timer can fire only while the event loop runs
    // inside runTask.
    QTimer::singleShot(100, [stopper] { stopper->stop(); });
    // A stopped call has no error line of its own; it reads like an empty answer.
    EXPECT_EQ(runTask(m.client.chat(r)), (ModelClient::Reply{"", "", ChatPlain::emptyModelLine, ""}));
}

TEST(ModelClientChat, ARouteErrorSendsNothing)
{
    ModelKit m;
    m.usePersonal(m.ownBase(), QStringLiteral("qwen-plus"), QString());
    Seen seen;
    EXPECT_EQ(runTask(m.client.chat(ask(m, seen))), (ModelClient::Reply{"", "", LLMDefaults::personalKeyMissing, ""}));
    // A base of blanks counts as missing. The key is back at the kit's default, so this error can
    // only come from the address.
    m.usePersonal(QStringLiteral("  "), QStringLiteral("qwen-plus"));
    EXPECT_EQ(runTask(m.client.chat(ask(m, seen))), (ModelClient::Reply{"", "", "缺少 Base URL", ""}));
    // Covers both calls above, as does the trace check after it.
    EXPECT_TRUE(m.server.requests().isEmpty());
    EXPECT_FALSE(m.trace().contains(QStringLiteral("llm post")));
    EXPECT_TRUE(seen.texts.isEmpty());
}

TEST(ModelClientChat, AKeyGoesOverPlainHttpOnlyOnThisMachine)
{
    ModelKit m;
    m.usePersonal(QStringLiteral("http://user:pw@api.mine.example/v1"), QStringLiteral("qwen-plus"));
    Seen seen;
    EXPECT_EQ(runTask(m.client.chat(ask(m, seen))), (ModelClient::Reply{"", "", ChatPlain::networkFailedLine, ""}));
    // The user name and password in the base are cut from the traced address, which is written
    // even though the call fails.
    EXPECT_TRUE(m.trace().contains(QStringLiteral("url=http://api.mine.example/v1/chat/completions ")));
    EXPECT_FALSE(m.trace().contains(QStringLiteral("pw")));
}

TEST(ModelClientChat, PicturesTokensHeaderModelAndTheThinkingSwitch)
{
    ModelKit m;
    // A base that already ends in the endpoint path, in other letter case and with extra slashes,
    // must not get the path twice; the server only knows the plain one.
    m.usePersonal(m.ownBase() + QStringLiteral("/Chat/Completions//"), QStringLiteral("qwen-plus"));
    m.server.route("POST", "/v1/chat/completions", HttpResponse::sse({sseText("好"), streamDone}));
    Seen seen;
    ModelClient::ChatRequest r = ask(m, seen);
    // The lengths are given by hand and count the two marker bytes: 2 + 3 = 5 here, 2 + 5 = 7 for
    // the last picture.
    r.jpeg = QByteArray("\xff\xd8one", 5);
    r.jpegs = QList<QByteArray>{QByteArray("\xff\xd8two", 5), QByteArray("\xff\xd8three", 7)};
    r.maxTokens = 1;
    // Trimmed before use, since a line break must not end up in a header. It then replaces the
    // routed model in the header, the body and the reply.
    r.headerModel = QStringLiteral("  deepseek-v4 \n");
    EXPECT_EQ(runTask(m.client.chat(r)), (ModelClient::Reply{"好", "", "", "deepseek-v4"}));

    const HttpRequest sent = m.server.requests().first();
    EXPECT_EQ(sent.header("x-rodaza-model"), "deepseek-v4");
    const QJsonObject body = bodyOf(sent);
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("deepseek-v4"));
    EXPECT_EQ(body.value("max_tokens").toInt(), 1);
    // The switch follows the routed model, not the header's.
    EXPECT_FALSE(body.contains("thinking"));
    const QJsonArray parts = body.value("messages").toArray()[1].toObject().value("content").toArray();
    // One text and two pictures: when the list has entries, the single picture is left out.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[1].toObject().value("image_url").toObject().value("url").toString(),
              QStringLiteral("data:image/jpeg;base64,") + QByteArray("\xff\xd8two", 5).toBase64());
    EXPECT_EQ(parts[2].toObject().value("image_url").toObject().value("url").toString(),
              QStringLiteral("data:image/jpeg;base64,") + QByteArray("\xff\xd8three", 7).toBase64());
    EXPECT_TRUE(m.trace().contains(QStringLiteral(" model=deepseek-v4 header=deepseek-v4\n")));

    m.usePersonal(m.ownBase(), QStringLiteral("deepseek-chat"));
    // Blanks count as no header model, so the routed one is used and the header is not sent.
    r.headerModel = QStringLiteral("   ");
    r.maxTokens = 0;
    // An empty list falls back to the single picture still set in the request, which gives the two
    // parts checked below.
    r.jpegs = QList<QByteArray>{};
    EXPECT_EQ(runTask(m.client.chat(r)).model, QStringLiteral("deepseek-chat"));
    const QJsonObject second = bodyOf(m.server.requests().last());
    // Now the route itself chose a deepseek model, so the switch is sent; earlier the same family
    // named only in the header did not bring it.
    EXPECT_EQ(second.value("thinking").toObject(), (QJsonObject{{"type", "disabled"}}));
    EXPECT_FALSE(second.contains("max_tokens"));
    EXPECT_EQ(second.value("messages").toArray()[1].toObject().value("content").toArray().size(), 2);
    EXPECT_FALSE(m.server.requests().last().headers.contains("x-rodaza-model"));
}

TEST(ModelClientChat, TheGatewayGetsTheWeeklyKeyAndNeverThePupilsOwn)
{
    ModelKit m;
    const QString gateway = m.server.baseUrl() + QStringLiteral("/v1");
    // Set before the route and client below are built from this environment. The kit's own pair
    // already exists by now, so the test makes its own.
    m.env.insert(QStringLiteral("RODAZA_GATEWAY_BASE"), gateway);
    CapabilityRoute route(m.kit.hub, m.providers, m.weekly, m.session, m.http, m.env);
    ModelClient client(m.http, route, {}, {}, std::nullopt, Clock::system(), m.env);
    m.server.route("POST", "/v1/chat/completions", HttpResponse::sse({sseText("好"), streamDone}));
    Seen seen;
    ModelClient::ChatRequest r = ask(m, seen);
    // The test server plays the gateway, so a leaked key would show up in its recorded requests.
    r.base = gateway;
    r.key = QStringLiteral("sk-own");

    // No weekly key: the pupil's key is not sent to the gateway.
    EXPECT_EQ(runTask(client.chat(r)).error, LLMDefaults::chatMissing);
    EXPECT_TRUE(m.server.requests().isEmpty());

    m.weekly.value = WeeklyKeyPeek{QStringLiteral("wk-1"), true, std::nullopt, QStringLiteral("refreshed"), QString()};
    EXPECT_EQ(runTask(client.chat(r)).text, QStringLiteral("好"));
    // Just the second call arrived, so the header checked next belongs to the weekly key's
    // request.
    ASSERT_EQ(m.server.requests().size(), 1);
    EXPECT_EQ(m.server.requests().first().header("authorization"), "Bearer wk-1");
    // The gateway's own model, with thinking off on the gateway's host.
    const QJsonObject body = bodyOf(m.server.requests().first());
    EXPECT_EQ(body.value("model").toString(), SharedDefaults::defaultLLMModel());
    EXPECT_TRUE(body.contains("thinking"));
}

}
