/*
 * Checks that only the program at its install place may register itself to start at login.
 * mayRegisterLoginItem compares the cleaned path with that place, and shouldRegister adds a flag
 * that can still stop it.
 */
#include "DeskShell/DeskLoginPolicy.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(DeskLoginPolicy, OnlyTheInstalledCopyRegisters)
{
    struct Case { const char *name; QString path; bool may; };
    // Paths are compared after dots and a trailing slash are resolved, so
    // /Applications/Tools/../Rodaza.app counts as installed, while the same bundle name in another
    // folder does not.
    const Case cases[] = {
        {"installed", QStringLiteral("/Applications/Rodaza.app"), true},
        {"trailing slash", QStringLiteral("/Applications/Rodaza.app/"), true},
        {"single dot", QStringLiteral("/Applications/./Rodaza.app"), true},
        {"dot dot", QStringLiteral("/Applications/Tools/../Rodaza.app"), true},
        {"user's own Applications", QStringLiteral("/Users/pupil/Applications/Rodaza.app"), false},
        {"build folder", QStringLiteral("/Users/dev/build/Release/Rodaza.app"), false},
        {"disk image", QStringLiteral("/Volumes/Rodaza/Rodaza.app"), false},
        {"empty", QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeskLoginPolicy::mayRegisterLoginItem(c.path), c.may);
        EXPECT_EQ(DeskLoginPolicy::shouldRegister(c.path, false), c.may);
        // The flag set to true rules out registering for every path, the installed one included.
        EXPECT_FALSE(DeskLoginPolicy::shouldRegister(c.path, true));
    }
}

TEST(DeskLoginPolicy, AnotherInstallPlace)
{
    const QString installed = QStringLiteral("/usr/bin/voze");
    EXPECT_TRUE(DeskLoginPolicy::mayRegisterLoginItem(QStringLiteral("/usr/./bin/voze"), installed));
    // A given install place replaces the default and is not added to it.
    EXPECT_FALSE(DeskLoginPolicy::mayRegisterLoginItem(QStringLiteral("/Applications/Rodaza.app"), installed));
    EXPECT_TRUE(DeskLoginPolicy::shouldRegister(QStringLiteral("/usr/bin/voze"), false, installed));
}
