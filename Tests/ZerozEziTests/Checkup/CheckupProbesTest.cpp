/*
 * Checks the probe that asks a base address for its health page, and the clause that tells whether
 * a proxy is set. Loopback servers play the remote side: they answer, stall, close the connection
 * or have been stopped, and the probe must turn that into reachable, timed out or failed. The
 * proxy cases need no server, only an environment map.
 */
#include "Checkup/CheckupProbes.h"

#include "Checkup/NetworkCheck.h"
#include "Support/HttpClient.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"

#include <gtest/gtest.h>

namespace {
// Short limits so the stalled server answers the question in a fraction of a second.
constexpr CheckupProbes::HealthLimits quick{300, 600};

QString wanStatus(const QString &base)
{
    return runTask(CheckupProbes::wanStatus(HttpClient(), base, quick));
}
}

TEST(CheckupProbes, AnyHttpReplyCountsAsReachable)
{
    LoopbackHttpServer server;
    server.route("GET", "/v1/health", HttpResponse::text(503, "down"));
    // The base ends in a slash here, yet the target checked below is /v1/health and not
    // //v1/health, so the probe has to join the two without doubling it.
    EXPECT_EQ(wanStatus(server.baseUrl() + QStringLiteral("/")), NetworkCheck::wanOK);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).target, QByteArray("/v1/health"));
    EXPECT_EQ(server.requests().at(0).header("cache-control"), QByteArray("no-cache"));

    LoopbackHttpServer missing; // unrouted: 404 is still an answer
    EXPECT_EQ(wanStatus(missing.baseUrl()), NetworkCheck::wanOK);
}

TEST(CheckupProbes, StalledServerTimesOut)
{
    LoopbackHttpServer server;
    server.route("GET", "/v1/health", HttpResponse::stall());
    EXPECT_EQ(wanStatus(server.baseUrl()), NetworkCheck::wanTimeout);
}

TEST(CheckupProbes, NoAnswerFails)
{
    LoopbackHttpServer closing;
    closing.route("GET", "/v1/health", HttpResponse::close());
    EXPECT_EQ(wanStatus(closing.baseUrl()), NetworkCheck::wanFail);

    LoopbackHttpServer gone;
    // Keeping the address lets the probe aim at a server that has since stopped.
    const QString base = gone.baseUrl();
    gone.stop();
    EXPECT_EQ(wanStatus(base), NetworkCheck::wanFail);

    for (const char *bad : {"", "not a url", "ftp://127.0.0.1", "http://"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(wanStatus(QString::fromLatin1(bad)), NetworkCheck::wanFail);
    }
}

TEST(CheckupProbes, PublicBaseFromTheEnvironment)
{
    LoopbackHttpServer server;
    server.route("GET", "/v1/health", HttpResponse::json(200, "{}"));
    // The base comes from the map and no limits are passed, so the probe's own limits apply.
    const EnvMap env{{QStringLiteral("RODAZA_PUBLIC_URL"), server.baseUrl()}};
    EXPECT_EQ(runTask(CheckupProbes::wanStatus(HttpClient(), env)), NetworkCheck::wanOK);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(CheckupProbes, ProxyWord)
{
    struct Case { const char *name; EnvMap env; QString word; };
    // A value made of blanks counts as unset, an upper-case name works as well as a lower-case
    // one, and no_proxy alone does not mean that a proxy is on.
    const Case cases[] = {
        {"none", {}, "系统代理未开"},
        {"blank", {{"https_proxy", "  "}}, "系统代理未开"},
        {"lower case", {{"https_proxy", "http://10.0.0.1:3128"}}, "系统代理已开"},
        {"upper case", {{"ALL_PROXY", "socks5://10.0.0.1:1080"}}, "系统代理已开"},
        {"other variable", {{"no_proxy", "localhost"}}, "系统代理未开"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckupProbes::proxyClause(c.env), c.word);
    }
}
