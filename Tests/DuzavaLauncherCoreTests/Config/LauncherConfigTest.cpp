/*
 * Pins down the two files the launcher keeps: its configuration, read all or nothing and written
 * in one exact byte form, and its log, which grows line by line until a cap pushes the oldest
 * lines out. The tests compare raw bytes as well as what load gives back, in a data folder that
 * TestEnvironment provides.
 */
#include "Config/LauncherConfig.h"
#include "Config/LauncherLog.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// A file that is missing or cannot be opened reads as empty, so it shows up as a failed
// comparison.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// It differs from the factory settings, so a fall back to them cannot pass for a good read. The
// cases below swap its opening brace for a longer start: {"extra":1, followed by mid(1) gives
// {"extra":1,"desk_app":"d" and so on, one valid object.
const QByteArray full = R"({"desk_app":"d","dev_launch":true,"enabled":true,"pair":"android-mac","phone_app":"p","phone_id":"X"})";

TEST(LauncherConfig, AnythingShortOfSixGoodKeysReadsAsFactory)
{
    struct Case {
        const char *name;
        QByteArray json;
        bool factory = true;
    };
    // One missing or wrongly typed key discards the whole file, even where the other keys are
    // good. device_tool may be absent but must be a text when present, while an unknown key does
    // no harm.
    const Case cases[] = {
        {"all six keys", full, false},
        {"a seventh key is ignored", R"({"extra":1,)" + full.mid(1), false},
        {"five keys", R"({"desk_app":"d","dev_launch":true,"enabled":true,"pair":"ios-mac","phone_app":"p"})"},
        {"enabled as a text", QByteArray(full).replace(R"("enabled":true)", R"("enabled":"true")")},
        {"phone_id as a number", QByteArray(full).replace(R"("phone_id":"X")", R"("phone_id":7)")},
        {"a device tool", R"({"device_tool":"/opt/tool",)" + full.mid(1), false},
        {"a device tool that is no text", R"({"device_tool":1,)" + full.mid(1)},
        {"not JSON", "enabled=true"},
        {"an array", "[1,2]"},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LauncherConfig read = LauncherConfig::decode(c.json);
        EXPECT_EQ(read == LauncherConfig::factory(), c.factory);
    }
    const LauncherConfig read = LauncherConfig::decode(full);
    EXPECT_EQ(read.pair, "android-mac");
    EXPECT_EQ(read.phone_id, "X");
    EXPECT_TRUE(read.enabled && read.dev_launch);
    EXPECT_EQ(read.device_tool, "") << "no device tool unless one is set";
    EXPECT_EQ(LauncherConfig::decode(R"({"device_tool":"/opt/tool",)" + full.mid(1)).device_tool, "/opt/tool");
}

TEST(LauncherConfig, LivesInRodazaWhateverRodazaHomeSays)
{
    TestEnvironment env;
    EXPECT_EQ(LauncherConfig::configURL(), env.dataHome() + "/Rodaza/launcher.json");
    EXPECT_EQ(LauncherConfig::logURL(), env.dataHome() + "/Rodaza/logs/launcher.log");
    EXPECT_NE(LauncherConfig::supportDirectory(), env.rodazaHome());
}

TEST(LauncherConfig, SaveWritesSortedPrettyKeysAndLoadReadsThemBack)
{
    TestEnvironment env;
    LauncherConfig c;
    c.phone_id = "00008120-ABCDEF0123456789";
    // setEnabled changes the value and saves to configURL itself; an empty text means that it
    // worked.
    ASSERT_EQ(c.setEnabled(true), "");
    const QByteArray written = readFile(LauncherConfig::configURL());
    // Compared byte for byte: keys in alphabetical order, a blank on both sides of the colon, no
    // line feed at the end, and no device_tool line while it is empty.
    EXPECT_EQ(written, "{\n"
                       "  \"desk_app\" : \"com.tamrel.zizivizo.mac\",\n"
                       "  \"dev_launch\" : false,\n"
                       "  \"enabled\" : true,\n"
                       "  \"pair\" : \"ios-mac\",\n"
                       "  \"phone_app\" : \"com.tamrel.rodaza\",\n"
                       "  \"phone_id\" : \"00008120-ABCDEF0123456789\"\n"
                       "}");
    EXPECT_EQ(LauncherConfig::load(LauncherConfig::configURL()), c);

    ASSERT_EQ(c.setEnabled(false), "");
    EXPECT_EQ(readFile(LauncherConfig::configURL()), QByteArray(written).replace("\"enabled\" : true", "\"enabled\" : false"));
    EXPECT_EQ(LauncherConfig::load(env.root() + "/nowhere.json"), LauncherConfig::factory());

    // A device tool that is set is written and read back.
    c.device_tool = "/opt/tool";
    ASSERT_EQ(c.save(LauncherConfig::configURL()), "");
    // The writer escapes the slashes, as the file always has.
    EXPECT_TRUE(readFile(LauncherConfig::configURL()).contains(R"("device_tool" : "\/opt\/tool")"));
    EXPECT_EQ(LauncherConfig::load(LauncherConfig::configURL()), c);
}

TEST(LauncherConfig, SaveReportsAFolderItCannotMake)
{
    TestEnvironment env;
    const QString blocker = env.writeFile("blocker", "a file, not a folder");
    EXPECT_NE(LauncherConfig::factory().save(blocker + "/launcher.json"), "");
}

TEST(LauncherLog, FirstLineMakesTheFileLaterLinesAppend)
{
    TestEnvironment env;
    LauncherLog::line("first");
    LauncherLog::line("二");
    const QList<QByteArray> lines = readFile(LauncherConfig::logURL()).split('\n');
    // Two lines, each ended by a line feed, split into three parts with the last one empty.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[2], "");
    // "2026-12-13T20:15:30Z first"
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ first$").match(lines[0]).hasMatch()) << lines[0].constData();
    EXPECT_TRUE(lines[1].endsWith("Z 二"));
}

TEST(LauncherLog, KeepsItsNewestLinesUnderTheCap)
{
    TestEnvironment env;
    // Years of ticks' worth of lines, written before there was a cap.
    QByteArray old;
    // The running number makes the lines distinct, so a lost or reordered one shows in the last
    // comparison. Going 300,000 bytes over the cap forces a cut.
    for (int i = 0; old.size() < LauncherLog::cap + 300'000; ++i)
        old += "2025-01-01T00:00:00Z primed desk=false phone=true cable=true " + QByteArray::number(i) + '\n';
    ASSERT_TRUE(QDir().mkpath(QFileInfo(LauncherConfig::logURL()).absolutePath()));
    {
        QFile f(LauncherConfig::logURL());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    LauncherLog::line("agent start enabled=true");
    const QByteArray kept = readFile(LauncherConfig::logURL());
    EXPECT_LE(kept.size(), LauncherLog::cap);
    EXPECT_GT(kept.size(), LauncherLog::cap - 1000) << "only what must go goes";
    EXPECT_TRUE(kept.startsWith("2025-01-01T00:00:00Z primed")) << "whole lines only";
    EXPECT_TRUE(kept.endsWith("Z agent start enabled=true\n"));
    // Takes off the line just logged: the search starts before the closing line feed and finds the
    // one that ends the previous line. For "a\nb\n", 4 bytes long, it starts at index 2, finds
    // index 1 and keeps "a\n".
    const QByteArray earlier = kept.left(kept.lastIndexOf('\n', kept.size() - 2) + 1);
    EXPECT_TRUE(old.endsWith(earlier)) << "the newest old lines stay, in order";
}

} // namespace
