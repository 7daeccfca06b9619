/*
 * Checks the pool of learned lines kept in a JSON file: it holds the newest lines up to a limit,
 * refuses repeats and unfit lines, writes accepted ones to disk and reads them back through the
 * same check. The tests compare the pool's list with the file's own bytes.
 */
#include "Companion/VoicePool.h"
#include "Support/FileChecks.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Distinct lines that pass the check: "第1句，你真的很努力呀" …
QString line(int n)
{
    return QStringLiteral("第%1句，你真的很努力呀").arg(n);
}

QStringList fileLines(const QString &path)
{
    QStringList out;
    for (const QJsonValue &v : QJsonDocument::fromJson(bytesOf(path)).array())
        out << v.toString();
    return out;
}

}

TEST(VoicePool, KeepsTheNewestThirtyOfThirtyOne)
{
    TestEnvironment env;
    const QString path = env.root() + QStringLiteral("/companion/voice_pool.json");
    VoicePool pool(path, 30, [](int) { return 0; });
    EXPECT_EQ(pool.random(), std::nullopt) << "empty";
    for (int i = 1; i <= 31; ++i)
        ASSERT_TRUE(pool.add(line(i))) << i;
    QStringList expected;
    for (int i = 2; i <= 31; ++i)
        expected << line(i);
    EXPECT_EQ(pool.lines(), expected);
    EXPECT_EQ(fileLines(path), expected);
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(bytesOf(path).count('\n'), 0) << "written compactly";
    // The fixed source draws the oldest line kept.
    EXPECT_EQ(pool.random(), line(2));

    const QByteArray before = bytesOf(path);
    EXPECT_FALSE(pool.add(line(20))) << "already held";
    EXPECT_FALSE(pool.add(QStringLiteral("数学真有意思呀同学"))) << "refused by the check";
    EXPECT_EQ(bytesOf(path), before);

    // A new pool over the same file starts where this one stopped.
    VoicePool again(path, 30, [](int n) { return n - 1; });
    EXPECT_EQ(again.lines(), expected);
    EXPECT_EQ(again.random(), line(31));
}

TEST(VoicePool, LoadKeepsOnlyLinesThatStillPass)
{
    struct Case {
        const char *name;
        QByteArray file;
        QStringList lines;
    };
    // Unfit lines are dropped one by one, but an entry that is no string, such as 3, empties the
    // whole list.
    const Case cases[] = {
        {"checked again and trimmed", R"([" “加油，慢慢来就好” ", "太短了", "我在记录你的学习哦"])",
         {QStringLiteral("加油，慢慢来就好")}},
        {"not all strings", R"(["加油，慢慢来就好", 3])", {}},
        {"not a list", R"({"lines": ["加油，慢慢来就好"]})", {}},
        {"not JSON", "加油", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        const QString path = env.writeFile(QStringLiteral("voice_pool.json"), c.file);
        VoicePool pool(path, 30);
        EXPECT_EQ(pool.lines(), c.lines);
        EXPECT_EQ(bytesOf(path), c.file) << "loading never rewrites the file";
    }
}
