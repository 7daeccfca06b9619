#include "Dialog/DialogSkills.h"

#include "Support/HttpClient.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"

#include <gtest/gtest.h>

using DialogSkills::SetupOutcome;

namespace {

// Made-up keys; none of them is real.
const QString listedCommonKey = QStringLiteral("sk-") + QStringLiteral("Zq81mXv3Lp0Tn7Rb2Wc5");
const QString listedPlainKey = QStringLiteral("8f3a1c9e2b7d4f6a0c5e1b3d.Kq7Zx2Vm9Pn4");

std::optional<QStringList> list(const QString &base, const QString &key)
{
    return runTask(DialogSkills::listModels(HttpClient(), base, key));
}

QByteArrayList paths(const LoopbackHttpServer &server)
{
    QByteArrayList out;
    for (const HttpRequest &r : server.requests())
        out << r.path();
    return out;
}

TEST(ModelList, ReadsIdsAndSendsTheKeyAsBearer)
{
    LoopbackHttpServer server;
    server.route("GET", "/v1/models",
                 HttpResponse::json(200, R"({"object":"list","data":[{"id":"deepseek-chat"},{"id":""},{"id":5},{"id":"x"}]})"));
    EXPECT_EQ(list(server.baseUrl() + "/v1", QStringLiteral(" \t") + listedCommonKey + QStringLiteral(" ")),
              (QStringList{"deepseek-chat", "x"}));
    // Slashes at either end of the base make no difference.
    EXPECT_EQ(list(server.baseUrl() + "/v1///", listedCommonKey), (QStringList{"deepseek-chat", "x"}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    for (const HttpRequest &r : requests) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.target, "/v1/models");
        EXPECT_EQ(r.header("authorization"), "Bearer " + listedCommonKey.toUtf8());
        EXPECT_EQ(r.header("accept"), "application/json");
    }
}

TEST(ModelList, EveryFailureIsNothing)
{
    LoopbackHttpServer server;
    server.route("GET", "/refused/models", HttpResponse::json(401, R"({"error":"bad key"})"));
    server.route("GET", "/html/models", HttpResponse::text(200, "<html>hi</html>"));
    server.route("GET", "/array/models", HttpResponse::json(200, R"([{"id":"a"}])"));
    server.route("GET", "/nodata/models", HttpResponse::json(200, R"({"models":[{"id":"a"}]})"));
    server.route("GET", "/strings/models", HttpResponse::json(200, R"({"data":["a","b"]})"));
    server.route("GET", "/empty/models", HttpResponse::json(200, R"({"data":[{"id":""},{"name":"a"}]})"));
    server.route("GET", "/closed/models", HttpResponse::close());
    for (const char *path : {"/refused", "/html", "/array", "/nodata", "/strings", "/empty", "/closed", "/unrouted"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(list(server.baseUrl() + QString::fromLatin1(path), listedCommonKey), std::nullopt);
    }
    EXPECT_EQ(list(QStringLiteral("not an address"), listedCommonKey), std::nullopt);
    EXPECT_EQ(list(QStringLiteral("file:///etc"), listedCommonKey), std::nullopt);
}

TEST(ModelList, KeyWithALineBreakIsNeverSent)
{
    LoopbackHttpServer server;
    server.route("GET", "/v1/models", HttpResponse::json(200, R"({"data":[{"id":"m"}]})"));
    EXPECT_EQ(list(server.baseUrl() + "/v1", listedCommonKey + QStringLiteral("\r\nX-Injected: 1")), std::nullopt);
    EXPECT_EQ(list(server.baseUrl() + "/v1", listedCommonKey + QChar(0x2028)), std::nullopt);
    EXPECT_EQ(list(server.baseUrl() + "/v1", QStringLiteral("\n")), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(ModelList, RedirectToAnotherHostIsNotFollowed)
{
    LoopbackHttpServer elsewhere;
    elsewhere.route("GET", "/v1/models", HttpResponse::json(200, R"({"data":[{"id":"m"}]})"));
    LoopbackHttpServer vendor;
    vendor.route("GET", "/v1/models", HttpResponse::redirect(elsewhere.baseUrl() + "/v1/models"));
    EXPECT_EQ(list(vendor.baseUrl() + "/v1", listedCommonKey), std::nullopt);
    EXPECT_EQ(vendor.requests().size(), 1);
    EXPECT_TRUE(elsewhere.requests().isEmpty()); // the key never reached the other host
}

// Each vendor's base stands for a path on one loopback server, so its request log shows
// exactly which vendors were shown the key, and in which order.
class ProbeThroughLoopback : public ::testing::Test {
protected:
    SetupOutcome probe(const QString &key, const QString &chosen = {})
    {
        const QString root = server.baseUrl();
        return runTask(DialogSkills::probeKey(
            key,
            [this, root](const QString &base, const QString &k) {
                for (const auto &p : DialogSkills::providers())
                    if (p.base == base)
                        return DialogSkills::listModels(http, root + u'/' + p.id, k);
                return DialogSkills::listModels(http, QStringLiteral("unknown vendor"), k);
            },
            chosen));
    }
    LoopbackHttpServer server;
    HttpClient http;
};

TEST_F(ProbeThroughLoopback, SharedPrefixWaitsForThePupilsChoice)
{
    server.route("GET", "/deepseek/models", HttpResponse::json(200, R"({"data":[{"id":"deepseek-chat"}]})"));
    EXPECT_EQ(probe(listedCommonKey), (SetupOutcome{false, DialogSkills::pickVendorLine}));
    EXPECT_TRUE(server.requests().isEmpty());

    server.route("GET", "/dashscope/models", HttpResponse::json(200, R"({"data":[{"id":"qwen-max"},{"id":"qwen-plus"}]})"));
    const SetupOutcome outcome = probe(listedCommonKey, QStringLiteral("dashscope"));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.providerId, QStringLiteral("dashscope"));
    EXPECT_EQ(outcome.model, QStringLiteral("qwen-plus"));
    EXPECT_EQ(paths(server), (QByteArrayList{"/dashscope/models"}));
}

TEST_F(ProbeThroughLoopback, RefusalByThePickedVendorAsksNoOther)
{
    server.route("GET", "/deepseek/models", HttpResponse::json(200, R"({"data":[{"id":"deepseek-chat"}]})"));
    const SetupOutcome outcome = probe(listedCommonKey, QStringLiteral("moonshot"));
    EXPECT_EQ(outcome, (SetupOutcome{false, DialogSkills::rejectedLine(QStringLiteral("Kimi"))}));
    EXPECT_EQ(paths(server), (QByteArrayList{"/moonshot/models"}));
}

TEST_F(ProbeThroughLoopback, KeyWithoutPrefixWaitsForThePupilsChoice)
{
    EXPECT_EQ(probe(listedPlainKey), (SetupOutcome{false, DialogSkills::pickVendorLine}));
    EXPECT_TRUE(server.requests().isEmpty());

    server.route("GET", "/zhipu/models", HttpResponse::json(200, R"({"data":[{"id":"embedding-3"},{"id":"GLM-4-Flash"}]})"));
    const SetupOutcome outcome = probe(listedPlainKey, QStringLiteral("zhipu"));
    EXPECT_EQ(outcome.message, QStringLiteral("已切换到 智谱（你的 Key，模型 GLM-4-Flash）。说「换回去」可撤销"));
    EXPECT_EQ(paths(server), (QByteArrayList{"/zhipu/models"}));
    EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer " + listedPlainKey.toUtf8());
}

TEST_F(ProbeThroughLoopback, UnsupportedVendorAsksNobody)
{
    EXPECT_EQ(probe(QStringLiteral("sk-ant-api03Qx7Vn2Mb9Lk4Jh6Gf")), (SetupOutcome{false, DialogSkills::unsupportedLine}));
    EXPECT_EQ(probe(QStringLiteral("hf_Qx7Vn2Mb9Lk4Jh6Gf1234")), (SetupOutcome{false, DialogSkills::unsupportedLine}));
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
