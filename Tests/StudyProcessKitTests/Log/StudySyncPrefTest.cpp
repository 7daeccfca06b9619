/*
 * Checks the stored switch for continuous sync: how a preference file is read and what a toggle
 * writes back. The reading test runs a table of file contents, with a new TestEnvironment for each
 * entry. The toggle test flips one object twice and after each flip opens a second object on the
 * same path, so the new value has to come from disk.
 */
#include "Log/StudySyncPref.h"
#include "Support/FileChecks.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST(StudySyncPref, ReadsTheFlagLeniently)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> file;
        bool continuous;
    };
    // Of these contents just the JSON false turns the flag off. The number 0 is not a boolean, so
    // it leaves the default of true.
    const Case cases[] = {
        {"no file", std::nullopt, true},
        {"off", R"({"continuous": false})", false},
        {"on", R"({"continuous": true})", true},
        {"not a boolean", R"({"continuous": 0})", true},
        {"no key", R"({})", true},
        {"not an object", R"([false])", true},
        {"not JSON", "continuous=false", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        const QString path = env.root() + QStringLiteral("/companion/cloud_sync_prefs.json");
        if (c.file)
            env.writeFile(QStringLiteral("companion/cloud_sync_prefs.json"), *c.file);
        const StudySyncPref pref(path);
        EXPECT_EQ(pref.continuous(), c.continuous);
        EXPECT_EQ(pref.status(), (QJsonObject{{"continuous_sync", c.continuous}, {"cloud_state", "idle"}, {"cloud_url", ""}}));
    }
}

TEST(StudySyncPref, ToggleSavesPrivately)
{
    TestEnvironment env;
    const QString path = env.root() + QStringLiteral("/companion/cloud_sync_prefs.json");
    StudySyncPref pref(path);
    // No file exists yet, so the flag starts as true and the first toggle gives false.
    EXPECT_EQ(pref.toggle(), (QJsonObject{{"ok", true}, {"continuous_sync", false}, {"state", "idle"}, {"url", ""}}));
    EXPECT_EQ(bytesOf(path), QByteArray(R"({"continuous":false})"));
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(env.root() + QStringLiteral("/companion")), 0700);
    EXPECT_FALSE(StudySyncPref(path).continuous());
    EXPECT_TRUE(pref.toggle().value("continuous_sync").toBool());
    EXPECT_TRUE(StudySyncPref(path).continuous());
}
