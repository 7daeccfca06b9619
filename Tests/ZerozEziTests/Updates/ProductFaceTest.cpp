/*
 * Checks which change log text the app shows and for which version it counts. A log is read from a
 * path, loses its byte order marks, is tested against a version, and is then picked from a main
 * copy or a packaged copy, with a fixed message when neither fits. The tests follow that path from
 * reading through isCurrent and resolve to text, which joins them. They mix literal logs with
 * fixture files, and one test reads the packaged log itself, so its result depends on the version
 * the program reports.
 */
#include "Updates/AppChangelog.h"
#include "Updates/ProductFace.h"

#include "Support/DeskVersion.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

QString fixture(const char *name)
{
    // The directory macro has to expand to a string literal, because it is joined to the next
    // literal at compile time.
    return QStringLiteral(VOZE_TEST_DATA_DIR "/changelogs/") + QLatin1String(name);
}

// A file that can't be read becomes an empty string here, so tests that care about the difference
// call read directly.
QString body(const char *name)
{
    return AppChangelog::read(fixture(name)).value_or(QString());
}

} // namespace

TEST(ProductFace, NameAndHeadline)
{
    EXPECT_EQ(ProductFace::name, QStringLiteral("voze"));
    EXPECT_EQ(ProductFace::headline(QStringLiteral("1.2.3")), QStringLiteral("voze 1.2.3"));
    // Without an argument the headline takes the marketing version, so this expectation moves
    // along with each release.
    EXPECT_EQ(ProductFace::headline(), QStringLiteral("voze ") + DeskVersion::marketing());
}

TEST(AppChangelog, BelongsOnlyToItsOwnVersion)
{
    // Smallest log that passes: product name, a heading with the version, and one entry for each
    // platform. Several cases below spoil exactly one of these parts.
    const QString full = QStringLiteral("voze\n## 1.2.3\n- [Mac] a\n- [iOS] b\n");
    struct Case { const char *name; QString body; QString version; bool current; };
    // The version has to match as a whole. The heading in stale.md names 1.2.30, which begins with
    // 1.2.3 but belongs only to 1.2.30. A dot must match a real dot, so 1x2x3 fails, and a
    // character directly after the number, as in 1.2.3版, fails too.
    const Case cases[] = {
        {"byte order mark before the heading", body("current-with-bom.md"), QStringLiteral("1.2.3"), true},
        {"heading names a longer version", body("stale.md"), QStringLiteral("1.2.3"), false},
        {"that longer version", body("stale.md"), QStringLiteral("1.2.30"), true},
        {"dots are not wildcards", QString(full).replace(QStringLiteral("1.2.3"), QStringLiteral("1x2x3")),
         QStringLiteral("1.2.3"), false},
        {"heading version runs into a word", QString(full).replace(QStringLiteral("1.2.3"), QStringLiteral("1.2.3版")),
         QStringLiteral("1.2.3"), false},
        {"version only in running text", QStringLiteral("voze 1.2.3 [Mac] [iOS]\n## 1.2.4"), QStringLiteral("1.2.3"), false},
        {"heading not at a line start", QStringLiteral("voze [Mac] [iOS] ## 1.2.3"), QStringLiteral("1.2.3"), false},
        {"no iOS entries", body("without-ios.md"), QStringLiteral("1.2.3"), false},
        {"no Mac entries", QString(full).remove(QStringLiteral("[Mac]")), QStringLiteral("1.2.3"), false},
        {"no product name", QString(full).remove(QStringLiteral("voze")), QStringLiteral("1.2.3"), false},
        {"Windows line ends", QString(full).replace(QStringLiteral("\n"), QStringLiteral("\r\n")), QStringLiteral("1.2.3"), true},
        {"all there", full, QStringLiteral("1.2.3"), true},
    };
    for (const auto &c : cases) {
        // EXPECT_EQ doesn't stop the loop, so the case name is added to the message to tell which
        // row failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppChangelog::isCurrent(c.body, c.version), c.current);
    }
}

TEST(AppChangelog, ReadingDropsEveryByteOrderMark)
{
    const QString text = body("current-with-bom.md");
    EXPECT_FALSE(text.contains(QChar(0xFEFF)));
    // The heading comes first once the mark is gone; a mark left in front would make startsWith
    // fail.
    EXPECT_TRUE(text.startsWith(QStringLiteral("## 1.2.3")));
    EXPECT_TRUE(text.contains(QStringLiteral("手机端相机更稳")));
    // A missing file gives nullopt and not an empty text, which lets resolve tell an absent copy
    // from one with content.
    EXPECT_EQ(AppChangelog::read(fixture("absent.md")), std::nullopt);
}

TEST(AppChangelog, ChoosesTheCopyThatBelongsToTheRunningVersion)
{
    const QString current = body("current-with-bom.md");
    const QString stale = body("stale.md");
    // Valid for the same version as the fixture but worded differently, so the result shows which
    // copy was picked.
    const QString otherCurrent = QStringLiteral("voze\n## 1.2.3\n- [Mac] 资源\n- [iOS] 资源\n");
    const QString v = QStringLiteral("1.2.3");
    struct Case { const char *name; std::optional<QString> main, package; QString expected; };
    // Main is tried first, then package, and each must belong to v. The row without any copy
    // spells the message out, which pins the wording behind the missing constant. The last row
    // shows that resolve strips marks itself, even from text that didn't come through read.
    const Case cases[] = {
        {"main wins when both are current", current, otherCurrent, current},
        {"stale main falls back", stale, otherCurrent, otherCurrent},
        {"missing main falls back", std::nullopt, otherCurrent, otherCurrent},
        {"both stale", stale, stale, AppChangelog::missing},
        {"none", std::nullopt, std::nullopt, QStringLiteral("更新日志没有打进安装包。")},
        {"byte order marks never shown", QChar(0xFEFF) + otherCurrent, std::nullopt, otherCurrent},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppChangelog::resolve(c.main, c.package, v), c.expected);
    }
    // Here the same choice is made from paths: an absent main file leads to the packaged one, and
    // a stale main file with no package leads to the message.
    EXPECT_EQ(AppChangelog::text(fixture("absent.md"), fixture("current-with-bom.md"), v), current);
    EXPECT_EQ(AppChangelog::text(fixture("stale.md"), fixture("absent.md"), v), AppChangelog::missing);
}

TEST(AppChangelog, UnknownVersionShowsOnlyTheFallbackVersionsLog)
{
    // An app info with a different identifier and an empty second field makes marketing return its
    // fallback version.
    const DeskVersion::AppInfo foreign{QStringLiteral("org.example"), {}};
    const QString fallback = DeskVersion::marketing(foreign);
    // The log below is written for this number, so a changed fallback stops the test here. Both
    // literals have to be raised together.
    ASSERT_EQ(fallback, QStringLiteral("0.8.75"));
    const QString log075 = QStringLiteral("voze\n## 0.8.75\n- [Mac] a\n- [iOS] b\n");
    EXPECT_EQ(AppChangelog::resolve(log075, std::nullopt, fallback), log075);
    EXPECT_EQ(AppChangelog::resolve(body("current-with-bom.md"), std::nullopt, fallback), AppChangelog::missing);
}

TEST(AppChangelog, ShippedLogBelongsToThisRelease)
{
    // Fails when the version is raised without a change log entry for it.
    const auto shipped = AppChangelog::read(AppChangelog::packagePath());
    // Must be an ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(shipped.has_value());
    EXPECT_TRUE(AppChangelog::isCurrent(*shipped, DeskVersion::marketing()));
    TestEnvironment env;
    EXPECT_EQ(AppChangelog::text(env.root() + QStringLiteral("/none.md"), AppChangelog::packagePath(), DeskVersion::marketing()),
              *shipped);
}

TEST(AppChangelog, ShownMarkersNameThisComputerAndThePhone)
{
    // Only the bracketed markers are replaced, wherever they stand in the text; the bare word Mac
    // in the last entry stays.
    EXPECT_EQ(AppChangelog::shown(QStringLiteral("电脑端的条目 [Mac]，手机端的条目 [iOS]。\n- [Mac] a\n- [iOS] b\n- Mac 之外")),
              QStringLiteral("电脑端的条目 [电脑]，手机端的条目 [手机]。\n- [电脑] a\n- [手机] b\n- Mac 之外"));
    EXPECT_EQ(AppChangelog::shown(AppChangelog::missing), AppChangelog::missing);
}
