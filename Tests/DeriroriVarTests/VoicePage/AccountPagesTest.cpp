/*
 * Checks the web addresses that the account actions open, from three sides. The first test calls
 * the controller directly and compares the opened address, the status text and the trace. The
 * second asks only for the personal centre's address under different configurations, so nothing is
 * pressed. The last clicks the two links on the page itself, which ties the buttons to the same
 * addresses and status texts.
 */
#include "VoicePageKit.h"

#include <QJsonObject>

#include <gtest/gtest.h>

TEST_F(VoicePageTest, EachAccountPageOpensOnTheWebBaseWithItsStatusAndOneTraceLine)
{
    struct Case {
        const char *name;
        std::function<void(SettingsModelKeyActions &)> press;
        QString url;
        QString status;
        QString trace;
    };
    const Case cases[] = {
        {"personal centre, no path configured", [](auto &a) { a.openPersonalCenter(); },
         "https://h5.example.test/index.html", "已在浏览器打开个人中心",
         "status account open-personal-center url=https://h5.example.test/index.html"},
        {"personal models", [](auto &a) { a.openPersonalModels(); },
         "https://h5.example.test/features/models.html#new", "已在浏览器打开个人模型页",
         "status account open-models url=https://h5.example.test/features/models.html#new"},
        {"usage", [](auto &a) { a.openUsage(); }, "https://h5.example.test/usage.html", "已在浏览器打开用量页",
         "status account open-usage url=https://h5.example.test/usage.html"},
    };
    auto &actions = *session->controller<SettingsModelKeyActions>();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        // The trace keeps the lines of earlier cases, so each press is measured against the count
        // just before it: from 1 line, the second press must make 2.
        const qsizetype before = traceLines(kit.env).filter(QStringLiteral("status account open-")).size();
        c.press(actions);
        EXPECT_EQ(opened, QStringList{c.url});
        EXPECT_EQ(status(), c.status);
        const QStringList lines = traceLines(kit.env).filter(QStringLiteral("status account open-"));
        // Ends the test on a wrong count, since last() on an empty list is undefined.
        ASSERT_EQ(lines.size(), before + 1) << "one line per press";
        EXPECT_EQ(lines.last(), c.trace);
    }
}

TEST_F(VoicePageTest, ThePersonalCentreTakesOnlyAConfiguredPathThatStartsWithASlash)
{
    struct Case {
        const char *name;
        QJsonObject paths;
        QString address;
    };
    const Case cases[] = {
        {"none configured", {}, "https://h5.example.test/index.html"},
        {"a path", {{"personal_center", " /me/center.html "}}, "https://h5.example.test/me/center.html"},
        {"no leading slash", {{"personal_center", "me/center.html"}}, "https://h5.example.test/index.html"},
        {"not text", {{"personal_center", 7}}, "https://h5.example.test/index.html"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject root{{"h5_auth", QJsonObject{{"paths", c.paths}}}};
        EXPECT_EQ(SettingsModelKeyActions::address(SettingsModelKeyActions::Page::PersonalCenter, session->env(), root),
                  c.address);
    }
}

TEST_F(VoicePageTest, TheTwoLinksOfThePageOpenTheModelAndUsagePages)
{
    showVoicePage();
    EXPECT_EQ(text(QStringLiteral("ModelServicesAddH5")), "新增");
    EXPECT_EQ(text(QStringLiteral("ModelServicesUsageLink")), "用量");
    click(QStringLiteral("ModelServicesAddH5"));
    EXPECT_EQ(status(), "已在浏览器打开个人模型页");
    click(QStringLiteral("ModelServicesUsageLink"));
    EXPECT_EQ(status(), "已在浏览器打开用量页");
    // The list is not cleared between the clicks, so it also fixes their order and that each
    // opened one address.
    EXPECT_EQ(opened, (QStringList{"https://h5.example.test/features/models.html#new",
                                   "https://h5.example.test/usage.html"}));
    EXPECT_EQ(traceLines(kit.env).filter(QStringLiteral("status account open-")).size(), 2);
}
