/*
 * Checks the rules around calling a language model: token and time limits, pulling a drawing or
 * page out of a reply, and choosing base, model and key for a call. A second group follows the
 * weekly key: apply reads it and its expiry from JSON, stillValid judges a cached one, and
 * failureStatus gives a word that statusText turns into a line to show. Where the current time
 * matters it is passed in, and reading expiries and printing ISO times is repeated under several
 * local zones.
 */
#include "Chat/LLMDefaults.h"
#include "Services/SharedDefaults.h"
#include "Support/Printers.h"

#include <QJsonDocument>
#include <QSvgRenderer>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <ctime>

namespace {

const QString gateway = QStringLiteral("https://rodaza.com/v1");

// Built with an explicit UTC zone, so expected instants stay put while ScopedTimeZone changes the
// local one.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// Text that does not parse becomes an empty object, the same input as a reply without a key, so a
// typing slip in a row that expects nothing would go unnoticed.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The process's local zone for one scope: the expiry rules must not depend on it.
class ScopedTimeZone {
public:
    // The old value is read before TZ is overwritten. m_had is kept apart because qgetenv gives an
    // empty array both for an unset variable and for an empty one.
    explicit ScopedTimeZone(const QByteArray &zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // The C library caches the zone; without this call the new TZ might not be picked up.
        tzset();
    }
    // Runs at the end of each loop pass and also when an ASSERT leaves the test early, so a
    // failing test does not pass its zone on to the next.
    ~ScopedTimeZone()
    {
        // A TZ that was unset must be removed again: left as an empty string it would mean UTC
        // instead of the system's zone.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

const QByteArray zones[] = {"UTC", "Asia/Shanghai", "America/New_York", "Pacific/Chatham"};

} // namespace

TEST(LLMDefaults, LimitsByVisualMode)
{
    // Read from SharedDefaults, so the ordinary rows follow that setting and hold no number of
    // their own.
    const int reply = SharedDefaults::replyMaxTokens();
    EXPECT_EQ(LLMDefaults::replyMaxTokens(), reply);
    struct Case { const char *name; QString visual; std::optional<double> timeout; int tokens; double seconds; bool visual_; };
    // A visual mode gets 8192 tokens and 120 seconds, others the reply limit and 60 seconds. A
    // given timeout replaces only the seconds: animate with 15 keeps its 8192 tokens. The mode
    // must match exactly, so a capital letter or a leading space makes it ordinary.
    const Case cases[] = {
        {"animate", QStringLiteral("animate"), {}, 8192, 120, true},
        {"diagram", QStringLiteral("diagram"), {}, 8192, 120, true},
        {"explicit timeout wins", QStringLiteral("animate"), 15, 8192, 15, true},
        {"modes are case-sensitive", QStringLiteral("Animate"), {}, reply, 60, false},
        {"socratic is ordinary", QStringLiteral("socratic"), {}, reply, 60, false},
        {"empty is ordinary", QString(), {}, reply, 60, false},
        {"padded mode is ordinary", QStringLiteral(" diagram"), {}, reply, 60, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LLMDefaults::isVisualMode(c.visual), c.visual_);
        EXPECT_EQ(LLMDefaults::askMaxTokens(c.visual), c.tokens);
        EXPECT_EQ(LLMDefaults::askTimeout(c.visual, c.timeout), c.seconds);
    }
}

TEST(LLMDefaults, VisualRetry)
{
    struct Case { const char *name; QString visual; QString error; bool extracted; bool retry; };
    // A visual mode is tried again when there is an error or nothing was extracted; the animate
    // row shows that an error is enough even with a page in hand. Ordinary replies are not
    // retried, even after a timeout.
    const Case cases[] = {
        {"ordinary never", QString(), QStringLiteral("timeout"), false, false},
        {"diagram fine", QStringLiteral("diagram"), QString(), true, false},
        {"diagram without drawing", QStringLiteral("diagram"), QString(), false, true},
        {"animate failed with page", QStringLiteral("animate"), QStringLiteral("HTTP 500"), true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LLMDefaults::visualNeedsRetry(c.visual, c.error, c.extracted), c.retry);
    }
}

TEST(LLMDefaults, ExtractSVG)
{
    struct Case { const char *name; QString reply; QString expected; };
    // The stretch runs from the first opening tag to the last closing one, whatever their case,
    // which is why two drawings come out as one with the b between them. If either end is missing,
    // or the only closing tag comes first, the result is empty.
    const Case cases[] = {
        {"fenced, capital tags", QStringLiteral("这是图：\n```svg\n<SVG viewBox=\"0 0 4 4\"><rect/></SVG>\n```\n好了"),
         QStringLiteral("<SVG viewBox=\"0 0 4 4\"><rect/></SVG>")},
        {"two drawings become one stretch", QStringLiteral("a<svg>1</svg>b<svg>2</svg>c"),
         QStringLiteral("<svg>1</svg>b<svg>2</svg>")},
        {"closing tag before the opening one", QStringLiteral("</svg> 然后 <svg width=\"1\">"), QString()},
        {"no closing tag", QStringLiteral("<svg><g/>"), QString()},
        {"no drawing", QStringLiteral("没有图"), QString()},
        {"empty", QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString got = LLMDefaults::extractSVG(c.reply);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(LLMDefaults::visualNeedsRetry(QStringLiteral("diagram"), QString(), !got.isEmpty()), got.isEmpty());
    }
}

TEST(LLMDefaults, ExtractedMindMapLoadsInTheRenderer)
{
    const QString reply = QStringLiteral(
        "好的，下面是思维导图：\n```svg\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 400 200\">"
        "<rect width=\"400\" height=\"200\" fill=\"#0D1117\"/>"
        "<g class=\"rodaza-node\" data-id=\"root\" data-parent=\"\" data-label=\"勾股定理\">"
        "<text x=\"20\" y=\"40\" fill=\"#F8FAFC\">勾股定理</text></g>"
        "<g class=\"rodaza-node\" data-id=\"b1\" data-parent=\"root\" data-label=\"已知条件\">"
        "<circle cx=\"100\" cy=\"120\" r=\"20\" fill=\"#38F2FF\"/></g>"
        "</svg>\n```\n先想一想直角边。");
    const QString svg = LLMDefaults::extractSVG(reply);
    ASSERT_FALSE(svg.isEmpty());
    QSvgRenderer renderer;
    // A real parser checks more than a string comparison can: a stretch cut one character short
    // would not be well-formed XML.
    EXPECT_TRUE(renderer.load(svg.toUtf8()));
    EXPECT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.viewBox(), QRect(0, 0, 400, 200));
    QSvgRenderer raw;
    EXPECT_FALSE(raw.load(reply.toUtf8())); // the prose around it is what extraction removes
}

TEST(LLMDefaults, ExtractHTML)
{
    struct Case { const char *name; QString reply; QString expected; };
    // A doctype is looked for before an html tag. In the third row the page therefore starts at
    // the doctype, and the complete html element ahead of it is dropped. Case is ignored when
    // matching but kept in the result.
    const Case cases[] = {
        {"doctype page inside prose", QStringLiteral("说明\n<!DOCTYPE html><html><body>x</body></html>\n完"),
         QStringLiteral("<!DOCTYPE html><html><body>x</body></html>")},
        {"html without doctype", QStringLiteral("```html\n<HTML lang=\"zh\">y</HTML>\n```"),
         QStringLiteral("<HTML lang=\"zh\">y</HTML>")},
        {"doctype wins over an earlier html tag", QStringLiteral("<html>a</html> <!doctype HTML><html>b</html>"),
         QStringLiteral("<!doctype HTML><html>b</html>")},
        {"no closing tag", QStringLiteral("<!DOCTYPE html><html><body>"), QString()},
        {"closing before opening", QStringLiteral("</html><html>"), QString()},
        {"nothing", QStringLiteral("纯文字"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LLMDefaults::extractHTML(c.reply), c.expected);
    }
}

TEST(LLMDefaults, StudentTextDropsReasoning)
{
    // The second argument is the model's reasoning, here with the answer in it; only the first may
    // reach the pupil.
    EXPECT_EQ(LLMDefaults::studentText(QStringLiteral("先想一想？"), QStringLiteral("答案是 5")),
              QStringLiteral("先想一想？"));
}

TEST(LLMDefaults, SystemRequestAndThinking)
{
    struct Case { const char *name; QString base; QString model; QString gatewayBase; bool system; bool noThinking; };
    // Hosts are compared, not whole addresses: scheme, port, path and a final dot make no
    // difference, but a subdomain of the gateway is another host. A blank base, the DeepSeek host
    // or the gateway host makes a system request. Thinking is turned off for those two hosts and
    // for a model with deepseek in its name, so an empty base with qwen is a system request that
    // keeps it on.
    const Case cases[] = {
        {"no base", QString(), QStringLiteral("qwen"), gateway, true, false},
        {"blank base", QStringLiteral(" \n"), QStringLiteral("deepseek-chat"), gateway, true, true},
        {"DeepSeek host", QStringLiteral("https://api.deepseek.com/v1"), QStringLiteral("x"), gateway, true, true},
        {"DeepSeek host, no scheme, capitals", QStringLiteral(" API.DeepSeek.com "), QStringLiteral("x"), gateway, true, true},
        {"gateway host, other path and port", QStringLiteral("https://rodaza.com:8443/other"), QStringLiteral("qwen"),
         gateway, true, true},
        {"gateway host over http", QStringLiteral("http://rodaza.com"), QStringLiteral("qwen"), gateway, true, true},
        {"gateway host with a final dot", QStringLiteral("https://rodaza.com./v1"), QStringLiteral("qwen"), gateway, true,
         true},
        {"gateway subdomain is another host", QStringLiteral("https://llm.rodaza.com"), QStringLiteral("qwen"), gateway,
         false, false},
        {"own provider", QStringLiteral("https://api.other.example/v1"), QStringLiteral("qwen"), gateway, false, false},
        {"own provider, DeepSeek model", QStringLiteral("https://api.other.example/v1"), QStringLiteral("DeepSeek-R1"),
         gateway, false, true},
        {"no gateway: its host does not count", QStringLiteral("https://rodaza.com"), QStringLiteral("qwen"), QString(),
         false, false},
        {"no gateway, no base", QString(), QStringLiteral("qwen"), QString(), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LLMDefaults::isSystemRequest(c.base, c.gatewayBase), c.system);
        EXPECT_EQ(LLMDefaults::shouldDisableThinking(c.base, c.model, c.gatewayBase), c.noThinking);
    }
}

TEST(LLMDefaults, ResolveCall)
{
    using LLMDefaults::CallRequest;
    using LLMDefaults::CallRoute;
    const QString ds = QStringLiteral("ds-v3");
    const QString missing = QStringLiteral(
        "还没有系统保底 Key，系统大模型用不了。请到「设置 → 语音和大模型」：在「我的大模型 Key」填自己的 Key 点"
        "「测试并保存」，或在「系统保底」点「重新申请」。");
    struct Case { const char *name; CallRequest request; CallRoute expected; };
    // The requested base picks the route. On a system route the default model replaces the one
    // asked for, and a valid, non-blank week key goes to the week base, or to the gateway if that
    // base is blank or plain http to another machine. Without a usable week key, the personal key
    // is used for DeepSeek's host but withheld from the gateway, which leaves an empty key and an
    // error. Any other base is the user's own provider: it takes the personal key and the
    // requested model, and the week key is not used for it.
    const Case cases[] = {
        {"week key with its base",
         {.requestedModel = QStringLiteral("gpt-x"), .weekKey = QStringLiteral(" wk \n"), .weekValid = true,
          .weekBase = QStringLiteral(" https://llm.rodaza.com/v1 "), .gatewayBase = gateway, .defaultModel = ds},
         {QStringLiteral("https://llm.rodaza.com/v1"), ds, QStringLiteral("wk"), true, {}}},
        {"week key, blank week base: gateway and default model whatever was asked",
         {.requestedModel = QStringLiteral("gpt-x"), .weekKey = QStringLiteral("wk"), .weekValid = true,
          .weekBase = QStringLiteral(" "), .gatewayBase = gateway, .defaultModel = ds},
         {gateway, ds, QStringLiteral("wk"), true, {}}},
        {"week base over plain http on the network is not used",
         {.weekKey = QStringLiteral("wk"), .weekValid = true, .weekBase = QStringLiteral("http://llm.example.com/v1"),
          .gatewayBase = gateway, .defaultModel = ds},
         {gateway, ds, QStringLiteral("wk"), true, {}}},
        {"week base on loopback http is used",
         {.weekKey = QStringLiteral("wk"), .weekValid = true, .weekBase = QStringLiteral("http://127.0.0.1:8080/v1"),
          .gatewayBase = gateway, .defaultModel = ds},
         {QStringLiteral("http://127.0.0.1:8080/v1"), ds, QStringLiteral("wk"), true, {}}},
        {"expired week key, personal key to DeepSeek's own base",
         {.requestedBase = QStringLiteral(" https://api.deepseek.com "), .requestedModel = QStringLiteral("deepseek-reasoner"),
          .personalKey = QStringLiteral(" sk-1 "), .weekKey = QStringLiteral("wk"), .weekValid = false,
          .gatewayBase = gateway, .defaultModel = ds},
         {QStringLiteral("https://api.deepseek.com"), ds, QStringLiteral("sk-1"), true, {}}},
        {"personal key is not sent to the gateway (no base)",
         {.personalKey = QStringLiteral("sk-1"), .gatewayBase = gateway, .defaultModel = ds},
         {gateway, ds, QString(), true, missing}},
        {"personal key is not sent to the gateway (its host)",
         {.requestedBase = QStringLiteral("https://rodaza.com/v1"), .personalKey = QStringLiteral("sk-1"),
          .gatewayBase = gateway, .defaultModel = ds},
         {gateway, ds, QString(), true, missing}},
        {"personal key is not sent to the gateway (its host with a final dot)",
         {.requestedBase = QStringLiteral("https://rodaza.com./v1"), .personalKey = QStringLiteral("sk-1"),
          .gatewayBase = gateway, .defaultModel = ds},
         {gateway, ds, QString(), true, missing}},
        {"valid flag with a blank week key",
         {.weekKey = QStringLiteral("  "), .weekValid = true, .gatewayBase = gateway, .defaultModel = QStringLiteral(" ")},
         {gateway, QStringLiteral("deepseek-chat"), QString(), true, missing}},
        {"own provider: base untrimmed, model and key trimmed",
         {.requestedBase = QStringLiteral(" https://api.other.example/v1 "), .requestedModel = QStringLiteral(" m1 "),
          .personalKey = QStringLiteral(" k "), .weekKey = QStringLiteral("wk"), .weekValid = true,
          .gatewayBase = gateway, .defaultModel = ds},
         {QStringLiteral(" https://api.other.example/v1 "), QStringLiteral("m1"), QStringLiteral("k"), false, {}}},
        {"own provider, blank model and default",
         {.requestedBase = QStringLiteral("https://api.other.example/v1"), .personalKey = QStringLiteral("k"),
          .gatewayBase = gateway},
         {QStringLiteral("https://api.other.example/v1"), QStringLiteral("deepseek-chat"), QStringLiteral("k"), false, {}}},
        {"own provider without a key",
         {.requestedBase = QStringLiteral("https://api.other.example/v1"), .requestedModel = QStringLiteral("m1"),
          .personalKey = QStringLiteral("\t"), .weekKey = QStringLiteral("wk"), .weekValid = true,
          .gatewayBase = gateway, .defaultModel = ds},
         {QStringLiteral("https://api.other.example/v1"), QStringLiteral("m1"), QString(), false,
          QStringLiteral("缺少 API Key。请在大模型页填写。")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CallRoute got = LLMDefaults::resolveCall(c.request);
        // Spaces count in this comparison: an own provider's base comes back untrimmed, while a
        // system route's is trimmed.
        EXPECT_EQ(got.base, c.expected.base);
        EXPECT_EQ(got.model, c.expected.model);
        EXPECT_EQ(got.key, c.expected.key);
        EXPECT_EQ(got.systemSlot, c.expected.systemSlot);
        EXPECT_EQ(got.error, c.expected.error);
    }
}

TEST(LLMDefaults, ApplyWeeklyKeyReply)
{
    const QDateTime now = utc(2026, 3, 1, 0, 0, 0);
    // The expiry expected when the reply names none.
    const QDateTime inAWeek = utc(2026, 3, 8, 0, 0, 0);
    // The same instant appears in the replies as 1772352000 seconds, 1772352000000 milliseconds
    // and 16:00 at +08:00.
    const QDateTime instant = utc(2026, 3, 1, 8, 0, 0);
    using LLMDefaults::Applied;
    // The padded default shows that the model name is trimmed to ds; a row can override it, as the
    // blank one does to reach deepseek-chat.
    struct Case { const char *name; const char *json; std::optional<Applied> expected; QString defaultModel = QStringLiteral(" ds ");};
    // A nested data record is read first. If its key is blank, key and expiry both come from the
    // top level, so the nested expires_at of 1 is not mixed with the other key. Within a record a
    // textual apiKey hides api_key even when empty, and a number is not accepted as a key. A base
    // that cannot be used costs only the base: the reply still counts, with the gateway in its
    // place.
    const Case cases[] = {
        {"top-level key and ISO expiry",
         R"({"apiKey":" k1 ","expiresAt":"2026-03-01T16:00:00+08:00"})",
         Applied{QStringLiteral("k1"), instant, QStringLiteral("ds"), gateway}},
        {"blank nested key sends the reader to the top level",
         R"({"data":{"api_key":"  ","expires_at":1},"apiKey":"top","expires_at":1772352000})",
         Applied{QStringLiteral("top"), instant, QStringLiteral("ds"), gateway}},
        {"only an empty nested key", R"({"data":{"apiKey":""}})", std::nullopt},
        {"an empty text apiKey hides api_key", R"({"data":{"apiKey":"","api_key":"k"}})", std::nullopt},
        {"a key that is not text", R"({"apiKey":12345})", std::nullopt},
        {"no key at all", R"({})", std::nullopt},
        {"nested record with snake names and a named https base",
         R"({"data":{"api_key":"k2","expires_at":1772352000000,"models":{"llm":{"baseUrl":" https://llm.rodaza.com/v1/// "}}}})",
         Applied{QStringLiteral("k2"), instant, QStringLiteral("ds"), QStringLiteral("https://llm.rodaza.com/v1")}},
        {"camel expiry wins over snake", R"({"apiKey":"k","expiresAt":"1772352000","expires_at":"2030-01-01T00:00:00Z"})",
         Applied{QStringLiteral("k"), instant, QStringLiteral("ds"), gateway}},
        {"plain http base on the network is refused",
         R"({"apiKey":"k","expiresAt":1772352000,"models":{"llm":{"baseUrl":"http://llm.example.com/v1"}}})",
         Applied{QStringLiteral("k"), instant, QStringLiteral("ds"), gateway}},
        {"plain http base on this machine is kept",
         R"({"apiKey":"k","expiresAt":1772352000,"models":{"llm":{"baseUrl":"http://localhost:9000/v1/"}}})",
         Applied{QStringLiteral("k"), instant, QStringLiteral("ds"), QStringLiteral("http://localhost:9000/v1")}},
        {"unusable base", R"({"apiKey":"k","expiresAt":1772352000,"models":{"llm":{"baseUrl":"ftp://x"}}})",
         Applied{QStringLiteral("k"), instant, QStringLiteral("ds"), gateway}},
        {"base not text", R"({"apiKey":"k","expiresAt":1772352000,"models":{"llm":{"baseUrl":7}}})",
         Applied{QStringLiteral("k"), instant, QStringLiteral("ds"), gateway}},
        {"no expiry, blank default model", R"({"apiKey":"k"})",
         Applied{QStringLiteral("k"), inAWeek, QStringLiteral("deepseek-chat"), gateway}, QStringLiteral("  ")},
        {"the reply does not choose the model", R"({"apiKey":"k","expiresAt":1772352000,"models":{"llm":{"model":"x"}}})",
         Applied{QStringLiteral("k"), instant, QStringLiteral("ds"), gateway}},
    };
    for (const QByteArray &zone : zones) {
        const ScopedTimeZone scoped(zone);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in " + zone.toStdString());
            const auto got = LLMDefaults::apply(object(c.json), now, c.defaultModel, gateway);
            // ASSERT, because the lines below read through both optionals, which is undefined on
            // an empty one.
            ASSERT_EQ(got.has_value(), c.expected.has_value());
            if (!got)
                continue;
            EXPECT_EQ(got->apiKey, c.expected->apiKey);
            // Compared as milliseconds since the epoch, so the zone attached to the parsed value
            // does not matter.
            EXPECT_EQ(got->expiresAt.toMSecsSinceEpoch(), c.expected->expiresAt.toMSecsSinceEpoch());
            EXPECT_EQ(got->llmModel, c.expected->llmModel);
            EXPECT_EQ(got->llmBase, c.expected->llmBase);
        }
    }
}

TEST(LLMDefaults, ParseExpiry)
{
    const QDateTime now = utc(2026, 3, 1, 0, 0, 0);
    // 604800 is 7 * 86400 seconds, the validity used in place of an expiry that cannot be read.
    const QDateTime inAWeek = now.addSecs(604800);
    const QDateTime instant = utc(2026, 3, 1, 8, 0, 0);
    struct Case { const char *name; QJsonValue value; QDateTime expected; };
    // Size tells seconds from milliseconds, for numbers and for digits in text alike: 1772352000
    // and 1772352000000 are the same instant. ISO text must carry Z or an offset; 21:45:00.5 at
    // +13:45 is 08:00:00.5 UTC. Without one the time would depend on the local zone, so the
    // fallback applies. It also catches 1e300, which no date can hold, and February 30.
    const Case cases[] = {
        {"seconds", QJsonValue(1772352000.0), instant},
        {"milliseconds", QJsonValue(1772352000000.0), instant},
        {"fractional seconds", QJsonValue(1772352000.25), instant.addMSecs(250)},
        {"seconds as text", QJsonValue(QStringLiteral(" 1772352000 ")), instant},
        {"milliseconds as text", QJsonValue(QStringLiteral("1772352000000")), instant},
        {"UTC with fraction", QJsonValue(QStringLiteral("2026-03-01T08:00:00.000Z")), instant},
        {"UTC", QJsonValue(QStringLiteral("2026-03-01T08:00:00Z")), instant},
        {"Shanghai offset", QJsonValue(QStringLiteral("2026-03-01T16:00:00+08:00")), instant},
        {"New York offset", QJsonValue(QStringLiteral("2026-03-01T03:00:00-05:00")), instant},
        {"Chatham offset with fraction", QJsonValue(QStringLiteral("2026-03-01T21:45:00.5+13:45")), instant.addMSecs(500)},
        {"no zone", QJsonValue(QStringLiteral("2026-03-01T08:00:00")), inAWeek},
        {"date only", QJsonValue(QStringLiteral("2026-03-01")), inAWeek},
        {"no such day", QJsonValue(QStringLiteral("2026-02-30T08:00:00Z")), inAWeek},
        {"grouped digits", QJsonValue(QStringLiteral("1,772,352,000")), inAWeek},
        {"small numeric text", QJsonValue(QStringLiteral("1000000")), inAWeek},
        {"words", QJsonValue(QStringLiteral("next week")), inAWeek},
        {"far beyond any date", QJsonValue(1e300), inAWeek},
        {"null", QJsonValue(QJsonValue::Null), inAWeek},
        {"nothing", QJsonValue(QJsonValue::Undefined), inAWeek},
        {"boolean", QJsonValue(true), inAWeek},
        {"object", QJsonValue(QJsonObject{{QStringLiteral("at"), 1}}), inAWeek},
    };
    for (const QByteArray &zone : zones) {
        const ScopedTimeZone scoped(zone);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in " + zone.toStdString());
            EXPECT_EQ(LLMDefaults::parseExpiry(c.value, now).toMSecsSinceEpoch(), c.expected.toMSecsSinceEpoch());
        }
    }
}

TEST(LLMDefaults, StillValid)
{
    const QDateTime now = utc(2026, 3, 8, 12, 0, 0);
    struct Case { const char *name; QString key; std::optional<QDateTime> expires, fetched; bool valid; };
    // An expiry, when given, decides alone: equal to now still counts, one second past does not,
    // however fresh the fetch. Without it the fetch time plus 604800 seconds is the limit, again
    // inclusive. With neither date the key counts as not valid, and a blank key fails whatever the
    // dates.
    const Case cases[] = {
        {"blank key", QStringLiteral(" \n"), now.addSecs(60), {}, false},
        {"expiry ahead", QStringLiteral("k"), now.addSecs(1), {}, true},
        {"expiry now", QStringLiteral("k"), now, {}, true},
        {"expiry passed, recent fetch does not help", QStringLiteral("k"), now.addSecs(-1), now, false},
        {"fetched exactly a week ago", QStringLiteral("k"), {}, now.addSecs(-604800), true},
        {"fetched a week and a second ago", QStringLiteral("k"), {}, now.addSecs(-604801), false},
        {"no dates", QStringLiteral("k"), {}, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LLMDefaults::stillValid(c.key, c.expires, c.fetched, now), c.valid);
    }
}

TEST(LLMDefaults, FailureStatus)
{
    // In these rows 401 and 403, 402 and 429, and the 5xx codes have words of their own. The rest
    // are unavailable, including 0, a redirect and other 4xx codes such as 418.
    const std::pair<int, const char *> cases[] = {
        {0, "unavailable"},    {404, "unavailable"}, {401, "auth_required"}, {403, "auth_required"},
        {402, "quota"},        {429, "quota"},       {418, "unavailable"},   {302, "unavailable"},
        {499, "unavailable"},  {500, "server_error"}, {503, "server_error"}, {599, "server_error"},
    };
    for (const auto &[http, word] : cases) {
        SCOPED_TRACE(http);
        EXPECT_EQ(LLMDefaults::failureStatus(http), QString::fromLatin1(word));
    }
}

TEST(LLMDefaults, StatusText)
{
    const QDateTime expiry = utc(2026, 3, 1, 8, 0, 0);
    // Expected when there is no failure to name: never tried, or a last word of ok or refreshed.
    const QString retry = QStringLiteral("当前未获得 API Key · 可点「重新申请」（不影响其它功能）");
    struct Case { const char *name; QString key; bool valid; std::optional<QDateTime> expires; QString last; QString line; };
    // A usable key is shown by its last four characters after trimming; abc is too short for that
    // and would be shown whole, so stars stand in. A blank key outweighs the valid flag. For a key
    // that is not usable, the last status word is trimmed and turned into a reason, with a general
    // one for unknown words.
    const Case cases[] = {
        {"valid with expiry", QStringLiteral(" sk-abcdef1234\n"), true, expiry, QString(),
         QStringLiteral("已缓存 ···1234 · 到期 2026-03-01T16:00:00+08:00（一周有效）")},
        {"valid without expiry", QStringLiteral("sk-abcdef1234"), true, {}, QStringLiteral("quota"),
         QStringLiteral("已缓存 ···1234（一周有效）")},
        {"three characters show stars", QStringLiteral("abc"), true, {}, QString(), QStringLiteral("已缓存 ···****（一周有效）")},
        {"not valid, never tried", QStringLiteral("sk-abcdef1234"), false, expiry, QString(), retry},
        {"blank key counts as none", QStringLiteral("  "), true, {}, QStringLiteral("ok"), retry},
        {"last refreshed", QString(), false, {}, QStringLiteral("refreshed"), retry},
        {"last failed", QString(), false, {}, QStringLiteral(" quota \n"),
         QStringLiteral("当前未获得 API Key（上次：额度已用完）· 可点「重新申请」")},
        {"last unreachable", QString(), false, {}, QStringLiteral("unavailable"),
         QStringLiteral("当前未获得 API Key（上次：没有连上服务）· 可点「重新申请」")},
        {"last refused", QString(), false, {}, QStringLiteral("auth_required"),
         QStringLiteral("当前未获得 API Key（上次：服务没有认可这台电脑或账号）· 可点「重新申请」")},
        {"last server error", QString(), false, {}, QStringLiteral("server_error"),
         QStringLiteral("当前未获得 API Key（上次：服务出错）· 可点「重新申请」")},
        {"a word this desk does not know", QString(), false, {}, QStringLiteral("weird_state"),
         QStringLiteral("当前未获得 API Key（上次：没有申请到）· 可点「重新申请」")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString got = LLMDefaults::statusText(c.key, c.valid, c.expires, c.last);
        EXPECT_EQ(got, c.line);
        // abcdef is the middle of the sample key, and no line may carry more of a key than its
        // end.
        EXPECT_FALSE(got.contains(QStringLiteral("abcdef")));
    }
}

TEST(LLMDefaults, IsoStringIsShanghaiTimeWhateverTheLocalZone)
{
    for (const QByteArray &zone : zones) {
        const ScopedTimeZone scoped(zone);
        SCOPED_TRACE(zone.toStdString());
        EXPECT_EQ(LLMDefaults::isoString(utc(2026, 3, 1, 8, 0, 0)), QStringLiteral("2026-03-01T16:00:00+08:00"));
        // 20:30:15 plus eight hours passes midnight and the new year; the 999 milliseconds are cut
        // off, not rounded up.
        EXPECT_EQ(LLMDefaults::isoString(utc(2026, 12, 31, 20, 30, 15, 999)), QStringLiteral("2027-01-01T04:30:15+08:00"));
        // New York is at -04:00 in July, so 09:00 there is 13:00 UTC and 21:00 in Shanghai: the
        // value's own zone is converted, not its clock digits copied.
        EXPECT_EQ(LLMDefaults::isoString(QDateTime(QDate(2026, 7, 1), QTime(9, 0), QTimeZone("America/New_York"))),
                  QStringLiteral("2026-07-01T21:00:00+08:00"));
    }
}

TEST(LLMDefaults, FixedValues)
{
    // Seven days match the 604800 seconds used by the expiry fallback and by the check on the
    // fetch time.
    EXPECT_EQ(LLMDefaults::keyValidityDays, 7);
    EXPECT_EQ(LLMDefaults::visualMaxTokens, 8192);
    EXPECT_EQ(LLMDefaults::missingHint, QStringLiteral("当前未获得 API Key"));
}
