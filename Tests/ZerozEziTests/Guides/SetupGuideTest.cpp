/*
 * Pins the steps of the setup guide, the trailing title of each step and the marker that keeps the
 * guide from showing again. The marker check takes either the file's bytes or its path, and both
 * forms treat a missing marker as a guide still needed.
 */
#include "Guides/SetupGuide.h"
#include "Support/Files.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST(SetupGuide, StepsAndTitles)
{
    // Step numbers out of range are held to the ends: -1 gives step 0 and 7 gives step 2.
    EXPECT_EQ(SetupGuide::step(-1), SetupGuide::steps().at(0));
    EXPECT_EQ(SetupGuide::step(7), SetupGuide::steps().at(2));
    EXPECT_EQ(SetupGuide::step(0).settingsTab, 5);
    EXPECT_EQ(SetupGuide::step(2).settingsTab, 0);
    EXPECT_FALSE(SetupGuide::step(1).settingsTab); // its action never hides the guide
    EXPECT_TRUE(SetupGuide::step(1).advances);
    EXPECT_EQ(SetupGuide::step(1).body,
              QStringLiteral("iPhone 上点「信任」，安卓手机上点「允许 USB 调试」。\n请把voze留在前台，电脑才能收到 USB 画面和控制。"));
    EXPECT_EQ(SetupGuide::trailingTitle(0), QStringLiteral("下一步"));
    EXPECT_EQ(SetupGuide::trailingTitle(1), QStringLiteral("下一步"));
    EXPECT_EQ(SetupGuide::trailingTitle(2), QStringLiteral("完成"));
    EXPECT_EQ(SetupGuide::trailingTitle(9), QStringLiteral("完成"));
}

TEST(SetupGuide, Marker)
{
    for (const char *content : {R"({"done": false})", R"({"done": "yes"})", "[true]", ""})
        EXPECT_TRUE(SetupGuide::needed(std::optional(QByteArray(content)))) << content;
    EXPECT_TRUE(SetupGuide::needed(std::optional<QByteArray>()));
    EXPECT_FALSE(SetupGuide::needed(std::optional(QByteArray(R"({"done":true})"))));
    EXPECT_FALSE(SetupGuide::needed(std::optional(QByteArray(R"({"other":1,"done":true})"))));

    TestEnvironment te;
    const QString path = te.root() + QStringLiteral("/not/yet/setup_guide.json");
    EXPECT_TRUE(SetupGuide::needed(path));
    ASSERT_TRUE(SetupGuide::markDone(path));
    EXPECT_EQ(Files::readAll(path).bytes, QByteArray("{\"done\": true}\n"));
    // Fourteen characters of JSON plus the closing line break.
    EXPECT_EQ(SetupGuide::donePayload().size(), 15);
    EXPECT_FALSE(SetupGuide::needed(path));

    // The parent of this path is a plain file, so no folder can be made there and markDone must
    // report failure.
    const QString blocked = te.writeFile(QStringLiteral("file"), "x") + QStringLiteral("/setup_guide.json");
    EXPECT_FALSE(SetupGuide::markDone(blocked));
}
