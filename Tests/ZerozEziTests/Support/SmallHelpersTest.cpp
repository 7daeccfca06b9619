/*
 * Covers three small helpers: percent-encoding by allowed set, conversion to and from seconds
 * since 2001, and the lookup of data, service and trace folders. The folder tests change the
 * environment step by step and ask again after each change, so they rely on the lookups reading it
 * afresh and on the order of their lines.
 */
#include "Support/Epoch.h"
#include "Support/Places.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Support/UrlEncoding.h"

#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(UrlEncoding, Sets)
{
    using A = UrlEncoding::Allowed;
    // The same character can be kept or encoded depending on the set: a slash stays in a query or
    // a path but becomes %2F in a segment or a host. A query value gives up =, &, + and ? as well,
    // since each has a meaning in a query.
    struct Case { const char *name; QString input; A allowed; QString expected; };
    const Case cases[] = {
        {"query keeps its separators", QStringLiteral("a=1&b=2/?"), A::Query, QStringLiteral("a=1&b=2/?")},
        {"a query value cannot split the query", QStringLiteral("a=1&b+c?"), A::QueryValue, QStringLiteral("a%3D1%26b%2Bc%3F")},
        {"Chinese is UTF-8 encoded", QStringLiteral("题 目"), A::Query, QStringLiteral("%E9%A2%98%20%E7%9B%AE")},
        {"path keeps slashes", QStringLiteral("/a b/c"), A::Path, QStringLiteral("/a%20b/c")},
        {"segment does not", QStringLiteral("../x"), A::PathSegment, QStringLiteral("..%2Fx")},
        {"host keeps brackets and colons", QStringLiteral("[::1]:80/x"), A::Host, QStringLiteral("[::1]:80%2Fx")},
        {"unreserved", QStringLiteral("a-b_c.d~e!"), A::Unreserved, QStringLiteral("a-b_c.d~e%21")},
        {"line breaks", QStringLiteral("a\r\nb"), A::Query, QStringLiteral("a%0D%0Ab")},
    };
    for (const auto &c : cases) {
        // Names the case in a failure message, which would otherwise show just the loop's shared
        // line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UrlEncoding::encode(c.input, c.allowed), c.expected);
    }
}

TEST(Epoch, SecondsSince2001)
{
    // Built in UTC, so the machine's time zone cannot shift the zero point.
    const QDateTime start(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_DOUBLE_EQ(Epoch::secondsSince2001(start), 0.0);
    EXPECT_DOUBLE_EQ(Epoch::secondsSince2001(start.addSecs(90).addMSecs(500)), 90.5);
    // Times before the start are negative: -1.0 is the last second of the year 2000.
    EXPECT_EQ(Epoch::fromSecondsSince2001(-1.0), start.addSecs(-1));
    // 9000 days are 777,600,000 seconds, a whole number a double holds exactly, so the round trip
    // loses nothing.
    EXPECT_EQ(Epoch::fromSecondsSince2001(Epoch::secondsSince2001(start.addDays(9000))), start.addDays(9000));
}

TEST(Places, RootsFollowTheEnvironment)
{
    TestEnvironment env;
    EXPECT_EQ(Places::desktopRoot(), env.dataHome() + QStringLiteral("/Zizivizo"));
    EXPECT_EQ(Places::serviceRoot(), env.rodazaHome());
    // With false the root comes from the data home, although the environment that decided the line
    // above has not changed.
    EXPECT_EQ(Places::serviceRoot(false), env.dataHome() + QStringLiteral("/Rodaza"));
    EXPECT_EQ(Places::legacyRoot(), env.home() + QStringLiteral("/.rodaza"));
    // From here on the data home falls back to .local/share under the home folder, so the checks
    // on the set variable have to come first.
    env.unset("XDG_DATA_HOME");
    EXPECT_EQ(Places::desktopRoot(), env.home() + QStringLiteral("/.local/share/Zizivizo"));
    env.set("XDG_DATA_HOME", QStringLiteral("relative/path")); // not absolute: ignored
    EXPECT_EQ(Places::dataHome(), env.home() + QStringLiteral("/.local/share"));

    EnvMap map{{QStringLiteral("X"), QStringLiteral("  v \n")}};
    EXPECT_EQ(Places::envValue(map, QStringLiteral("X")), QStringLiteral("v"));
    // This accepts a null or an empty string alike, since QString's == does not tell them apart.
    EXPECT_EQ(Places::envValue(map, QStringLiteral("Y")), QString());
}

TEST(Places, TraceFolderIsPrivate)
{
    TestEnvironment env;
    EXPECT_EQ(Places::traceFolder(), env.traceFolder());
    // The explicit trace folder wins while it is set; the runtime folder is reached once it is
    // gone.
    env.unset("ZIZIVIZO_LIVE_DIR");
    EXPECT_EQ(Places::traceFolder(), env.root() + QStringLiteral("/runtime"));
    // A runtime folder others can enter is not used.
    env.set("XDG_RUNTIME_DIR", env.root());
    ::chmod(QFile::encodeName(env.root()).constData(), 0755);
    // Mode 0755 lets others enter the folder. The check says that it is passed over, not which
    // folder takes its place.
    EXPECT_NE(Places::traceFolder(), env.root());
}
