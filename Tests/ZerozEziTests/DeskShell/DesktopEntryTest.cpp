/*
 * Checks how a launcher file's text turns into an argument list, and how an entry is found by name
 * in a list of folders. The first test feeds raw Exec strings straight to arguments(), which
 * splits, unquotes and expands them. The others go through parse() or find(), so decoding of the
 * file text is covered as well. A round trip ties execLine() to both readers: what it writes must
 * come back word for word.
 */
#include "DeskShell/DesktopEntry.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Path, name and icon are filled in because the codes %k, %c and %i expand from them.
DesktopEntry entry(const QString &exec)
{
    DesktopEntry e;
    e.path = "/apps/voze.desktop";
    e.name = "voze";
    e.icon = "voze-icon";
    e.exec = exec;
    return e;
}

TEST(DesktopEntry, ExecBecomesAnArgumentListNeverAShellLine)
{
    struct Case {
        const char *name;
        QString exec;
        QStringList expected;
    };
    // A code that is a whole word for files or links vanishes, while one inside a word leaves the
    // rest, so --file=%u becomes --file=. The icon code grows into two arguments. An unclosed
    // quote gives an empty list, not a partial one.
    const Case cases[] = {
        {"plain words", "/usr/bin/voze --x", {"/usr/bin/voze", "--x"}},
        {"a quoted path with a blank", "\"/opt/my apps/voze\" --x", {"/opt/my apps/voze", "--x"}},
        {"escapes inside quotes", R"("a\"b" "c\$d" "e\\f" "g\`h")", {"a\"b", "c$d", "e\\f", "g`h"}},
        {"shell words stay words", "voze ; rm -rf / && $(x)", {"voze", ";", "rm", "-rf", "/", "&&", "$(x)"}},
        {"file and link codes go", "voze %U %f --file=%u", {"voze", "--file="}},
        {"percent, name and path", "voze 100%% %c %k", {"voze", "100%", "voze", "/apps/voze.desktop"}},
        {"icon code", "voze %i", {"voze", "--icon", "voze-icon"}},
        {"an unclosed quote is unusable", "\"voze --x", {}},
        {"blank", "   ", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entry(c.exec).arguments(), c.expected);
    }
}

TEST(DesktopEntry, ExecLineReadsBackAsTheSameArguments)
{
    // Each argument holds something that quoting or code expansion could change: a blank, a quote,
    // a dollar sign, a backslash, a percent sign or backticks.
    const QStringList args{"/opt/my apps/启动", "a\"b", "$HOME", "back\\slash", "50%", "`x`"};
    const QString text = "[Desktop Entry]\nExec=" + DesktopEntry::execLine(args) + "\n";
    const auto parsed = DesktopEntry::parse(text, "/x.desktop");
    // ASSERT stops here on failure, before the optional is dereferenced below.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->arguments(), args);
}

TEST(DesktopEntry, ParseReadsOnlyTheDesktopEntryGroup)
{
    const auto e = DesktopEntry::parse("# comment\n[Desktop Action x]\nExec=other\n[Desktop Entry]\nName=voze\n"
                                       "Icon=i\nExec=voze\\s--auto\nHidden=false\n",
                                       "/p.desktop");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->exec, "voze --auto");
    EXPECT_EQ(e->name, "voze");
    EXPECT_FALSE(e->hidden);
    EXPECT_EQ(DesktopEntry::parse("[Desktop Entry]\nName=voze\n", "/p.desktop"), std::nullopt);
    EXPECT_EQ(DesktopEntry::parse("Exec=voze\n", "/p.desktop"), std::nullopt);
}

TEST(DesktopEntry, FindTakesTheFirstUsableEntryInFolderOrder)
{
    TestEnvironment env;
    // The same name sits in both folders, and the copy in a is unusable each time, so the search
    // has to move on to b.
    env.writeFile("a/hidden.desktop", "[Desktop Entry]\nExec=first\nHidden=true\n");
    env.writeFile("b/hidden.desktop", "[Desktop Entry]\nExec=second\n");
    env.writeFile("a/broken.desktop", "[Desktop Entry]\nExec=\"unclosed\n");
    env.writeFile("b/broken.desktop", "[Desktop Entry]\nExec=fine\n");
    const QStringList dirs{env.root() + "/missing", env.root() + "/a", env.root() + "/b"};
    EXPECT_EQ(DesktopEntry::find("hidden", dirs)->exec, "second");
    EXPECT_EQ(DesktopEntry::find("broken", dirs)->exec, "fine");
    EXPECT_EQ(DesktopEntry::find("nothing", dirs), std::nullopt);
    EXPECT_EQ(DesktopEntry::find("../a/hidden", dirs), std::nullopt);
}

} // namespace
