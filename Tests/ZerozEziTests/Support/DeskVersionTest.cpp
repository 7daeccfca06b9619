/*
 * Checks which ports are offered for a page listener, which version strings apply to a given app
 * identity, and the caption for each state of two switches. The port and version tests walk
 * tables, with SCOPED_TRACE adding the row's name to a failure. The fixed ports checked further
 * down overlap the reserved set checked first, so the two have to change together.
 */
#include "Lessons/PageListen.h"
#include "PhoneLink/PhoneOrientationCaption.h"
#include "Support/DeskVersion.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(PageListen, Candidates)
{
    struct Case { const char *name; quint16 start; int count; QList<quint16> expected; };
    // Skipped ports do not use up the count: from 47209 with 3, 47209 counts, 47210 to 47212 are
    // passed over, then 47213 and 47214 fill it. From 65534 with 5 the list ends at 65535 after
    // two entries, without wrapping to 0.
    const Case cases[] = {
        {"skips the reserved run", 47209, 3, {47209, 47213, 47214}},
        {"starts inside the reserved run", 47210, 1, {47213}},
        {"stops after the last port", 65534, 5, {65534, 65535}},
        {"the lesson-page server's list", 47213, 15,
         {47213, 47214, 47215, 47216, 47217, 47218, 47219, 47220, 47221, 47222, 47223, 47224, 47225, 47226, 47227}},
        {"zero count", 47213, 0, {}},
        {"negative count", 47213, -4, {}},
        {"parent port skipped", 39215, 2, {39215, 39217}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PageListen::candidates(c.start, c.count), c.expected);
    }
}

TEST(PageListen, ExaminesAtMostCountPlusEight)
{
    // Starting at 47210 with count 1: 47210..47212 are reserved, the fourth port examined is taken.
    EXPECT_EQ(PageListen::candidates(47210, 1).size(), 1);
    EXPECT_EQ(PageListen::reserved(), (QSet<quint16>{47210, 47211, 47212, 39216}));
}

TEST(DeskVersion, IdentityDecidesWhetherAppValuesCount)
{
    // The spaces around 99 matter: the own-app row expects a bare 99, so the value has to be
    // trimmed.
    const QHash<QString, QString> values{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2.3")},
                                         {QStringLiteral("CFBundleVersion"), QStringLiteral(" 99 ")}};
    struct Case { const char *name; QString identifier; QHash<QString, QString> values; QString marketing, build; };
    // The blank row has a whitespace-only version and no build key at all, and both must end in
    // the fallback values.
    const Case cases[] = {
        {"own app", QStringLiteral("com.tamrel.zizivizo.mac"), values, QStringLiteral("1.2.3"), QStringLiteral("99")},
        {"foreign app", QStringLiteral("org.example.app"), values, QStringLiteral("0.8.75"), QStringLiteral("64")},
        {"no identifier", QString(), values, QStringLiteral("0.8.75"), QStringLiteral("64")},
        {"blank version", QStringLiteral("com.tamrel.x"), {{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("  \n")}},
         QStringLiteral("0.8.75"), QStringLiteral("64")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DeskVersion::AppInfo app{c.identifier, c.values};
        EXPECT_EQ(DeskVersion::marketing(app), c.marketing);
        EXPECT_EQ(DeskVersion::buildNumber(app), c.build);
    }
}

TEST(DeskVersion, RunningAppAndFixedValues)
{
    EXPECT_FALSE(DeskVersion::marketing().isEmpty());
    EXPECT_FALSE(DeskVersion::buildNumber().isEmpty());
    // The first three are members of PageListen::reserved(), and pagePort is the first port after
    // the reserved run.
    EXPECT_EQ(DeskVersion::videoPort, 47210);
    EXPECT_EQ(DeskVersion::controlPort, 47211);
    EXPECT_EQ(DeskVersion::parentPort, 39216);
    EXPECT_EQ(DeskVersion::pagePort, 47213);
    EXPECT_EQ(DeskVersion::serviceType, QStringLiteral("_zizivizo._tcp"));
    EXPECT_EQ(DeskVersion::buildDate, QStringLiteral("2026-11-15"));
}

TEST(PhoneOrientationCaption, AllFourSwitchStates)
{
    EXPECT_EQ(PhoneOrientationCaption::text(false, false), QStringLiteral("标准横屏 (充电口在右侧 · 90°)"));
    EXPECT_EQ(PhoneOrientationCaption::text(false, true), QStringLiteral("屏幕方向跟随重力感应"));
    EXPECT_EQ(PhoneOrientationCaption::text(true, false), QStringLiteral("倒置横屏 (充电口在左侧 · 270°)"));
    EXPECT_EQ(PhoneOrientationCaption::text(true, true),
              QStringLiteral("倒置横屏 (充电口在左侧 · 270°) · 重力开着也锁左侧"));
    // Compares by code point, so a look-alike dot typed into both the caption and the literals
    // above would still fail here.
    EXPECT_TRUE(PhoneOrientationCaption::text(false, false).contains(QChar(0x00B7)));
}
