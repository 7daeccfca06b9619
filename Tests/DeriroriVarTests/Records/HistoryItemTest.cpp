/*
 * Checks how a list of history items is written to history.json and read back. A test puts bytes
 * into a throwaway data folder, calls HistoryItem::loadAll with a fixed time and compares the
 * items and the path of any copy kept aside; saveAll is checked through the bytes it wrote or
 * through another load. The tests on damaged files load twice: the first load rescues what it can
 * and keeps the old bytes aside, and the second reads what the first one left in place.
 */
#include "Records/HistoryItem.h"
#include "Support/FileChecks.h"
#include "Support/Json.h"
#include "Support/Printers.h"
#include "Fixtures.h"
#include "Support/TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);

// The times are built in UTC because a QDateTime made without a zone is local time, and the
// expected instants would then shift with the zone of the machine.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

}

class HistoryItemTest : public ::testing::Test {
protected:
    QString root() const { return env.root() + QStringLiteral("/data/Zizivizo"); }
    QString file() const { return root() + QStringLiteral("/history.json"); }
    // Takes a path relative to the environment's root, whereas file() is absolute; the two must go
    // on naming the same file.
    void put(const QByteArray &bytes) const { env.writeFile(QStringLiteral("data/Zizivizo/history.json"), bytes); }
    QByteArray stored() const { return bytesOf(file()); }
    TestEnvironment env;
};

TEST_F(HistoryItemTest, TimesCountFrom2001AndIdsAreWrittenUpperCase)
{
    put(golden("history/three.json"));
    const auto loaded = HistoryItem::loadAll(root(), now);
    ASSERT_EQ(loaded.items.size(), 3);
    EXPECT_EQ(loaded.keptAside, std::nullopt);
    EXPECT_EQ(loaded.items.at(0).at, utc(2024, 1, 1));
    EXPECT_EQ(loaded.items.at(0).title, QStringLiteral("一元二次方程"));
    EXPECT_EQ(loaded.items.at(1).at, utc(2001, 1, 1, 0, 0, 0, 500));
    // A negative number counts back from 2001: 31.25 s before midnight of 1 January 2001 is
    // 23:59:28.750 on the day before.
    EXPECT_EQ(loaded.items.at(2).at, utc(2000, 12, 31, 23, 59, 28, 750));
    EXPECT_EQ(loaded.items.at(1).id, QUuid::fromString(QStringLiteral("0B5E7A2C-1D3F-4C4E-9A8B-7C6D5E4F3A2B")));

    ASSERT_TRUE(HistoryItem::saveAll(root(), loaded.items));
    const QJsonArray written = Json::parseArray(stored()).value_or(QJsonArray());
    ASSERT_EQ(written.size(), 3);
    // Compared as text, since two QUuid values are equal whatever the case of the letters they
    // were read from; QUuid's own toString gives lower case.
    EXPECT_EQ(written.at(1).toObject().value(QStringLiteral("id")).toString(),
              QStringLiteral("0B5E7A2C-1D3F-4C4E-9A8B-7C6D5E4F3A2B"));
    // From 1 January 2001 to 1 January 2024 there are 8400 days, five of them leap days, and 8400
    // times 86400 s is 725760000.
    EXPECT_EQ(written.at(0).toObject().value(QStringLiteral("at")).toDouble(), 725760000.0);
    EXPECT_EQ(written.at(2).toObject().value(QStringLiteral("at")).toDouble(), -31.25);
    EXPECT_EQ(HistoryItem::loadAll(root(), now).items, loaded.items);
    EXPECT_EQ(modeOf(file()), 0600);
    // This folder does not exist yet, so saveAll has to make it. The mode of root() would prove
    // nothing here, because put() had made that folder already.
    const QString fresh = env.root() + QStringLiteral("/fresh");
    ASSERT_TRUE(HistoryItem::saveAll(fresh, loaded.items));
    EXPECT_EQ(modeOf(fresh), 0700) << "a folder it makes is private";
}

TEST_F(HistoryItemTest, NoFileIsAnEmptyHistoryAndWritesNothing)
{
    EXPECT_EQ(HistoryItem::loadAll(root(), now), HistoryItem::Loaded{});
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(HistoryItemTest, ABadItemDropsOnlyItself)
{
    const QJsonObject good = Json::parseArray(golden("history/three.json"))->at(0).toObject();
    struct Case {
        const char *name;
        QJsonValue item;
    };
    // Copies the good item and changes one key, so that a row fails for that key alone. Undefined
    // takes the key out; Null leaves it there with the value null.
    const auto with = [&good](const char *key, const QJsonValue &value) {
        QJsonObject o = good;
        if (value.isUndefined())
            o.remove(QLatin1String(key));
        else
            o.insert(QLatin1String(key), value);
        return o;
    };
    const Case cases[] = {
        {"no time", with("at", QJsonValue::Undefined)},
        {"time as text", with("at", QStringLiteral("2024-01-01"))},
        {"no title", with("title", QJsonValue::Undefined)},
        {"null body", with("body", QJsonValue::Null)},
        {"id without hyphens", with("id", QStringLiteral("E621E1F8C36C495A93FC0C247A3E6E5F"))},
        {"id in braces", with("id", QStringLiteral("{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"))},
        {"id not hexadecimal", with("id", QStringLiteral("G621E1F8-C36C-495A-93FC-0C247A3E6E5F"))},
        {"not an object", 42},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonArray array = Json::parseArray(golden("history/three.json")).value_or(QJsonArray());
        // The bad item goes between good ones, so both the item before it and the two after it
        // must survive: four go in and three come out.
        array.insert(1, c.item);
        put(QJsonDocument(array).toJson());
        const auto loaded = HistoryItem::loadAll(root(), now);
        EXPECT_EQ(loaded.items.size(), 3);
        ASSERT_TRUE(loaded.keptAside) << "the file as it was is kept";
        QFile aside(*loaded.keptAside);
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), QJsonDocument(array).toJson());
        // The cases share one folder and one fixed time, so the copy is removed before it can mix
        // with that of the next case.
        QFile::remove(*loaded.keptAside);
        // What survived is written back, so the next start reads a whole file.
        const auto next = HistoryItem::loadAll(root(), now);
        EXPECT_EQ(next.items, loaded.items);
        EXPECT_EQ(next.keptAside, std::nullopt);
    }
}

TEST_F(HistoryItemTest, ATornFileKeepsTheConversationsBeforeTheTear)
{
    const QByteArray whole = golden("history/three.json");
    // indexOf finds the closing brace of the first item, and two bytes further on the second item
    // starts. This relies on the golden file having no space between its items.
    const qsizetype secondStarts = whole.indexOf("},{") + 2;
    struct Case {
        const char *name;
        qsizetype cut;
        qsizetype survivors;
    };
    // left(cut) keeps the bytes before the cut. With secondStarts - 1 that ends on the first
    // item's closing brace and leaves out the comma, so one item is whole. With the last bracket
    // as the cut all three items are whole, yet the file still counts as damaged and is kept
    // aside.
    const Case cases[] = {
        {"inside the first item", 40, 0},
        {"right after the first item", secondStarts - 1, 1},
        {"inside the second item's text", whole.indexOf("lower-case"), 1},
        {"inside the third item's escaped quotes", whole.indexOf("quotes") - 1, 2},
        {"only the closing bracket missing", whole.lastIndexOf(']'), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        put(whole.left(c.cut));
        const auto loaded = HistoryItem::loadAll(root(), now);
        EXPECT_EQ(loaded.items.size(), c.survivors);
        ASSERT_TRUE(loaded.keptAside);
        QFile::remove(*loaded.keptAside);
        EXPECT_EQ(HistoryItem::loadAll(root(), now).items.size(), c.survivors);
    }
}

TEST_F(HistoryItemTest, AtMostFortyAreKept)
{
    QList<HistoryItem> items;
    // The limit goes by position in the list and not by time: "at" rises with the index here, and
    // still t0 to t39 stay while t40 to t44 are dropped.
    for (int i = 0; i < 45; ++i)
        items.append({QUuid::createUuid(), QStringLiteral("t%1").arg(i), QStringLiteral("b"), utc(2025, 1, 1).addSecs(i)});
    ASSERT_TRUE(HistoryItem::saveAll(root(), items));
    const auto loaded = HistoryItem::loadAll(root(), now);
    ASSERT_EQ(loaded.items.size(), 40);
    EXPECT_EQ(loaded.items.first(), items.first()) << "newest first, the oldest go";
    EXPECT_EQ(loaded.items.last(), items.at(39));
}
