/*
 * Checks how the desk registers itself to start at login and retires the launcher's own entry, and
 * how autostart entries are parsed and written. The fixture builds a Setup in which a fake program
 * is the installed desk. Its tests place entry files, call ensureDefault, and compare the status
 * trace and the files left behind. The numbers in the trace follow the state: status=1 goes with
 * Enabled and status=2 with RequiresApproval. The last two tests use AutostartEntries directly,
 * without the fixture.
 */
#include "Platform/AutostartEntries.h"
#include "Shell/DeskLoginLaunch.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Gives empty text for a file that cannot be opened, so a missing entry cannot match an expected
// one that has content.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Tells a rewritten file from an untouched one even when the text is the same: replacing a file by
// renaming another over it changes the number. A failed stat gives 0.
ino_t inode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The launcher's own entry as it writes it when it runs on its own.
const QByteArray launcherEntry = "[Desktop Entry]\nType=Application\nName=voze 开机助手\n"
                                 "Exec=\"/opt/voze/bin/DuzavaLauncher\"\nNoDisplay=true\nTerminal=false\n"
                                 "X-GNOME-Autostart-enabled=true\n";

} // namespace

// A desk "installed" into a folder of the throwaway home, with the user's autostart folder.
class DeskLoginLaunchTest : public ::testing::Test {
protected:
    // The running program and the installed one start out as the same file, which is the case that
    // registers; tests change setup.program to depart from it. The folder is looked up once here,
    // so changing XDG_CONFIG_HOME later does not move setup.autostartFolder.
    DeskLoginLaunchTest()
    {
        installed = env.writeFile(QStringLiteral("prefix with space/bin/DeriroriVar"), "#!/bin/sh\n");
        setup.program = installed;
        setup.installedProgram = installed;
        setup.autostartFolder = AutostartEntries::folder();
    }
    [[nodiscard]] QString deskEntry() const { return setup.autostartFolder + "/com.tamrel.zizivizo.mac.desktop"; }
    [[nodiscard]] QString launcherEntryPath() const
    {
        return setup.autostartFolder + "/com.tamrel.duzava.launcher.desktop";
    }
    [[nodiscard]] QStringList trace() const { return traceLines(env); }

    // Declared first so that the throwaway environment exists before the constructor body asks for
    // the autostart folder.
    TestEnvironment env;
    QString installed;
    DeskLoginLaunch::Setup setup;
};

TEST_F(DeskLoginLaunchTest, TheUsersAutostartFolderFollowsTheConfigHome)
{
    EXPECT_EQ(AutostartEntries::folder(), env.home() + "/.config/autostart");
    // A relative config home is ignored and the default below the home is used; the absolute one
    // further down is followed.
    env.set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(AutostartEntries::folder(), env.home() + "/.config/autostart");
    env.set("XDG_CONFIG_HOME", env.root() + "/cfg");
    EXPECT_EQ(AutostartEntries::folder(), env.root() + "/cfg/autostart");
}

TEST_F(DeskLoginLaunchTest, FromTheBuildFolderNothingIsRegisteredAndTheLauncherIsLeftAlone)
{
    // writeFile takes a path below the environment's root while the entry paths are absolute,
    // hence the conversion.
    env.writeFile(QDir(env.root()).relativeFilePath(launcherEntryPath()), launcherEntry);
    // This very test program stands for a desk run from its build folder.
    DeskLoginLaunch::ensureDefault();
    // The trace names the program by its canonical path, so the expected path has to be resolved
    // the same way.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    EXPECT_EQ(trace(), QStringList{"status login item skipped path=" + program});
    EXPECT_FALSE(QFile::exists(deskEntry()));
    EXPECT_EQ(readAll(launcherEntryPath()).toUtf8(), launcherEntry);

    // A copy elsewhere is not the installed desk either.
    const QString copy = env.writeFile("Desktop/DeriroriVar", "#!/bin/sh\n");
    setup.program = copy;
    DeskLoginLaunch::ensureDefault(setup);
    // The trace still holds the line of the first call, so this one is at index 1. value() gives
    // an empty string if it is missing, which fails the comparison instead of reading past the
    // end.
    EXPECT_EQ(trace().value(1), "status login item skipped path=" + copy);
    EXPECT_FALSE(QFile::exists(deskEntry()));
}

TEST_F(DeskLoginLaunchTest, TheInstalledDeskRegistersOnceAndRetiresTheLauncherOnce)
{
    env.writeFile(QDir(env.root()).relativeFilePath(launcherEntryPath()), launcherEntry);
    // Reached through a path that is not canonical: the same program all the same.
    setup.program = env.root() + "/prefix with space/bin/../bin/DeriroriVar";
    DeskLoginLaunch::ensureDefault(setup);
    // The order counts: the desk registers itself first and the launcher's entry goes after that.
    EXPECT_EQ(trace(), (QStringList{"status login item registered status=1", "status helper login item unregistered"}));
    EXPECT_FALSE(QFile::exists(launcherEntryPath()));
    EXPECT_EQ(DeskLoginLaunch::loginItemStatus(setup), DeskLoginLaunch::Enabled);
    const QString text = readAll(deskEntry());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\nName=voze\n")) << text.toStdString();
    // The path contains blanks, so Exec must quote it. It is also the plain installed path, not
    // the one with "bin/../bin" that the setup was given.
    EXPECT_TRUE(text.contains("\nExec=\"" + installed + "\"\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nX-GNOME-Autostart-enabled=true\n"));
    // Other users must not be able to change what starts at this user's login.
    EXPECT_EQ(QFileInfo(deskEntry()).permissions() & QFile::WriteOther, 0);

    // The next launch finds it enabled: no rewrite, and the launcher is not touched again.
    const ino_t before = inode(deskEntry());
    DeskLoginLaunch::ensureDefault(setup);
    // mid(2) skips the two lines of the first launch, so a second line about the launcher would
    // fail here as well.
    EXPECT_EQ(trace().mid(2), QStringList{"status login item status=1"});
    EXPECT_EQ(inode(deskEntry()), before);
}

TEST_F(DeskLoginLaunchTest, AnEntryThatDoesNotStartTheInstalledDeskIsWrittenAgain)
{
    // The program is compared before the off switch: an entry for /usr/bin/DeriroriVar with
    // Hidden=true is NotRegistered, not RequiresApproval, and gets overwritten. An Exec line
    // outside the [Desktop Entry] group does not count even if it names the installed desk.
    struct Case { const char *name; QByteArray text; };
    const Case cases[] = {
        {"another program", "[Desktop Entry]\nExec=/usr/bin/DeriroriVar\n"},
        {"another program, switched off", "[Desktop Entry]\nExec=/usr/bin/DeriroriVar\nHidden=true\n"},
        {"no entry group", "[Other]\nExec=\"" + installed.toUtf8() + "\"\n"},
        {"no Exec", "[Desktop Entry]\nName=voze\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The trace grows with every call, so it is removed to let each case expect exactly one
        // line.
        QFile::remove(env.tracePath());
        env.writeFile(QDir(env.root()).relativeFilePath(deskEntry()), c.text);
        EXPECT_EQ(DeskLoginLaunch::loginItemStatus(setup), DeskLoginLaunch::NotRegistered);
        DeskLoginLaunch::ensureDefault(setup);
        EXPECT_EQ(trace(), QStringList{"status login item registered status=1"});
        EXPECT_EQ(DeskLoginLaunch::loginItemStatus(setup), DeskLoginLaunch::Enabled);
    }
}

TEST_F(DeskLoginLaunchTest, TheUsersSwitchOffStandsLikeAnItemAwaitingApproval)
{
    const QByteArray exec = "Exec=\"" + installed.toUtf8() + "\"\n";
    // Either key alone switches the entry off, though it still starts the right program.
    for (const QByteArray &off : {QByteArray("X-GNOME-Autostart-enabled=false\n"), QByteArray("Hidden=true\n")}) {
        SCOPED_TRACE(off.constData());
        QFile::remove(env.tracePath());
        const QByteArray text = "[Desktop Entry]\nType=Application\n" + exec + off;
        env.writeFile(QDir(env.root()).relativeFilePath(deskEntry()), text);
        EXPECT_EQ(DeskLoginLaunch::loginItemStatus(setup), DeskLoginLaunch::RequiresApproval);
        // Not enabled, so registering is asked for at every launch; it leaves the switch alone.
        DeskLoginLaunch::ensureDefault(setup);
        DeskLoginLaunch::ensureDefault(setup);
        EXPECT_EQ(trace(), (QStringList{"status login item registered status=2", "status login item registered status=2"}));
        // Compared with the whole original text, so neither of the two calls may turn the entry on
        // again or tidy it.
        EXPECT_EQ(readAll(deskEntry()).toUtf8(), text);
    }
}

TEST_F(DeskLoginLaunchTest, AFailedWriteIsTracedAndTheLauncherIsStillRetired)
{
    env.writeFile(QDir(env.root()).relativeFilePath(launcherEntryPath()), launcherEntry);
    // A folder where the entry should be: nothing can be renamed over it, not even by root.
    ASSERT_TRUE(QDir().mkpath(deskEntry()));
    DeskLoginLaunch::ensureDefault(setup);
    // The reason at the end is the system's text for renaming a file onto a folder. The launcher's
    // line still follows, so a failed registration does not stop the second step.
    EXPECT_EQ(trace(), (QStringList{"status login item register: could not write " + deskEntry() + ": Is a directory",
                                    "status helper login item unregistered"}));
    EXPECT_FALSE(QFile::exists(launcherEntryPath()));
    EXPECT_TRUE(QFileInfo(deskEntry()).isDir());
}

TEST_F(DeskLoginLaunchTest, OnlyAnEnabledLauncherEntryIsRetired)
{
    // The launcher's entry is complete apart from being switched off, so the switch alone decides
    // that it stays in place and that the trace has no line about it.
    const QByteArray off = launcherEntry + "Hidden=true\n";
    env.writeFile(QDir(env.root()).relativeFilePath(launcherEntryPath()), off);
    DeskLoginLaunch::ensureDefault(setup);
    EXPECT_EQ(trace(), QStringList{"status login item registered status=1"});
    EXPECT_EQ(readAll(launcherEntryPath()).toUtf8(), off);
}

TEST(AutostartEntries, ReadsWhatStartsAtLogin)
{
    TestEnvironment env;
    // No value means the file is no readable entry, while an Entry with an empty program means the
    // group was found but its Exec could not be parsed. The second field of Entry is true when the
    // item is switched off.
    struct Case {
        const char *name;
        QByteArray text;
        std::optional<AutostartEntries::Entry> expected;
    };
    // The escaped case is undone in two passes. The file holds \\$x\\\\y; the string rules halve
    // the backslashes to \$x\\y, and the quoting rules then give $x\y. For the plain case the
    // program ends at the first blank, so --auto and %u are left out.
    const Case cases[] = {
        {"plain program with arguments", "[Desktop Entry]\nExec=/usr/bin/voze --auto %u\n",
         AutostartEntries::Entry{"/usr/bin/voze"}},
        {"quoted program with blanks and escapes",
         "[Desktop Entry]\nExec=\"/a b/\\\\$x\\\\\\\\y\" --flag\n", AutostartEntries::Entry{"/a b/$x\\y"}},
        {"unclosed quote", "[Desktop Entry]\nExec=\"/a b\n", AutostartEntries::Entry{""}},
        {"keys of other groups do not count",
         "[Desktop Entry]\nExec=/bin/a\n[Desktop Action x]\nExec=/bin/b\nHidden=true\n", AutostartEntries::Entry{"/bin/a"}},
        {"switched off", "# note\n[Desktop Entry]\nExec=/bin/a\nX-GNOME-Autostart-enabled=false\n",
         AutostartEntries::Entry{"/bin/a", true}},
        {"hidden", "[Desktop Entry]\nHidden=true\nExec=/bin/a\n", AutostartEntries::Entry{"/bin/a", true}},
        {"no group", "Exec=/bin/a\n", std::nullopt},
        {"not UTF-8", "[Desktop Entry]\nExec=/bin/\xff\n", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AutostartEntries::read(env.writeFile("entry.desktop", c.text)), c.expected);
    }
    // A missing file reads like an invalid one: no value, not an empty Entry.
    EXPECT_EQ(AutostartEntries::read(env.root() + "/missing.desktop"), std::nullopt);
}

TEST(AutostartEntries, AWrittenEntryReadsBackAsItsProgram)
{
    TestEnvironment env;
    // The second path holds the characters that are special in an Exec line (blank, quote,
    // backtick, dollar, backslash and percent) along with non-ASCII letters. Writing must escape
    // them so that reading gives back the identical path.
    for (const QString program : {QStringLiteral("/usr/bin/DeriroriVar"), QStringLiteral("/opt/书桌 voze/bin/a\"b`c$d\\e%f")}) {
        SCOPED_TRACE(program.toStdString());
        const QString path = env.root() + "/autostart/x.desktop";
        // write returns the error text, so an empty string means success.
        ASSERT_EQ(AutostartEntries::write(path, AutostartEntries::text("voze", program, "icon")), QString());
        EXPECT_EQ(AutostartEntries::read(path), AutostartEntries::Entry{program});
    }
}
