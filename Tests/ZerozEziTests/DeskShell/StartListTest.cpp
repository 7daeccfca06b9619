/*
 * Checks the start page model: the remembered phones, the rows shown for them, the connection
 * methods, the hint and the stored form. A scan yields Live entries, remember() folds them into
 * the Known list, and deviceRows() combines both into rows with a state. hint() then reads the
 * device and method rows together, while firstPaint() gives a version of the page for the time
 * before a scan has answered. Current time and zone are passed in as arguments, so the results do
 * not depend on the machine's clock.
 */
#include "DeskShell/StartList.h"
#include "Support/Printers.h"

#include <QDateTime>

#include <gtest/gtest.h>

using StartList::DeviceRow;
using StartList::Known;
using StartList::Live;
using StartList::MethodRow;

namespace StartList {
// Placed in the namespace of Known so that GoogleTest finds it by argument-dependent lookup and
// prints readable values on failure.
void PrintTo(const Known &k, std::ostream *os)
{
    *os << '{' << k.key.toStdString() << ", " << k.name.toStdString() << ", " << k.links.join(u',').toStdString()
        << ", " << k.lastSeen << '}';
}
void PrintTo(const DeviceRow &r, std::ostream *os)
{
    *os << '{' << r.key.toStdString() << ", " << StartList::toString(r.state).toStdString() << ", \"" << r.detail.toStdString() << "\""
        << (r.clickable ? ", clickable" : "") << (r.saved ? ", saved" : "") << (r.removable ? ", removable" : "") << '}';
}
}

namespace {

// A fixed zone (UTC+8, no daylight saving) and a fixed "now": 2026-03-14 10:00 there.
const QTimeZone zone(8 * 3600);
// Turns a wall clock time in the fixed zone into seconds since the epoch. The year is fixed too,
// so a date in another year has to be built by hand.
double at(int month, int day, int hour, int minute, int second = 0)
{
    return double(QDateTime(QDate(2026, month, day), QTime(hour, minute, second), zone).toSecsSinceEpoch());
}
// Must stay below the zone: globals in one source file are initialised from top to bottom, and
// at() reads the zone.
const double now = at(3, 14, 10, 0);

// Stored phones are iPhones and scanned ones are Android. The kind in a result therefore shows
// which side the record came from.
Known known(const char *key, double lastSeen, QStringList links = {}, const char *name = "Phone")
{
    return {QString::fromUtf8(key), StartList::Kind::IPhone, QString::fromUtf8(name), links, lastSeen};
}

Live live(const char *key, QStringList links = {}, const char *name = "Phone")
{
    return {QString::fromUtf8(key), StartList::Kind::Android, QString::fromUtf8(name), links};
}

// Reduces a list to its keys, for tests where just order and membership matter.
QStringList keysOf(const QList<Known> &list)
{
    QStringList keys;
    for (const Known &k : list)
        keys.append(k.key);
    return keys;
}

QStringList keysOf(const QList<DeviceRow> &rows)
{
    QStringList keys;
    for (const DeviceRow &r : rows)
        keys.append(r.key);
    return keys;
}

const QString lan = QStringLiteral("lan");
const QString usbmux = QStringLiteral("usbmux");
const QString adb = QStringLiteral("adb");

} // namespace

TEST(StartList, RememberMergesAScan)
{
    EXPECT_TRUE(StartList::remember({}, {}, now).isEmpty());

    // Phone "a" is stored with a name and a link but scanned with neither. The scan replaces the
    // record as a whole, so the old name and link are gone afterwards. "b" was not seen and keeps
    // its earlier time, which places it behind the two phones stamped with now.
    const QList<Known> stored{known("a", now - 100, {usbmux}, "Old name"), known("b", now - 50)};
    const auto merged = StartList::remember(stored, {live("a", {}, ""), live("c", {lan})}, now);
    EXPECT_EQ(merged, (QList<Known>{
                          {QStringLiteral("a"), StartList::Kind::Android, QString(), {}, now},
                          {QStringLiteral("c"), StartList::Kind::Android, QStringLiteral("Phone"), {lan}, now},
                          known("b", now - 50),
                      }));
}

TEST(StartList, RememberKeepsTheTwelveNewest)
{
    // Entry "0" gets the oldest time and "11" the newest. Adding "fresh" makes thirteen, so one
    // must go, and it is "0"; "1" then ends the list.
    QList<Known> stored;
    for (int i = 0; i < 12; ++i)
        stored.append(known(QByteArray::number(i).constData(), now - 1000 + i));
    const auto merged = StartList::remember(stored, {live("fresh")}, now);
    // ASSERT, because first() and last() below need a list that is not empty.
    ASSERT_EQ(merged.size(), StartList::keep);
    EXPECT_EQ(merged.first().key, QStringLiteral("fresh"));
    EXPECT_EQ(merged.last().key, QStringLiteral("1"));
    EXPECT_FALSE(keysOf(merged).contains(QStringLiteral("0")));
}

TEST(StartList, RememberRepeatedKeys)
{
    // A repeated live key ends with the later sighting; a repeated stored key keeps its first entry.
    const auto merged = StartList::remember({known("s", 10, {}, "first"), known("s", 20, {}, "second")},
                                            {live("x", {}, "one"), live("x", {adb}, "two")}, now);
    // "s" stays at time 10 although its second entry is newer: position in the stored list
    // decides, not the time.
    EXPECT_EQ(merged, (QList<Known>{{QStringLiteral("x"), StartList::Kind::Android, QStringLiteral("two"), {adb}, now},
                                    known("s", 10, {}, "first")}));
    // Phones first seen in the same scan keep the scan's order.
    EXPECT_EQ(keysOf(StartList::remember({}, {live("q"), live("p"), live("r")}, now)),
              (QStringList{QStringLiteral("q"), QStringLiteral("p"), QStringLiteral("r")}));
}

TEST(StartList, Forget)
{
    // The key "a" occurs twice and both entries must go, not just the first.
    const QList<Known> stored{known("a", 3), known("b", 2), known("a", 1)};
    EXPECT_EQ(StartList::forget(stored, QStringLiteral("a")), QList<Known>{known("b", 2)});
    // An unknown key leaves the list as it was, in content and order.
    EXPECT_EQ(StartList::forget(stored, QStringLiteral("zzz")), stored);
}

TEST(StartList, DeviceRows)
{
    // One phone for each way a row can turn out: "old" has no usable time, "away" is the saved
    // one, "seen" is in the scan, and "busy" is in the scan and connected. "busy" has an older
    // time than "away" and "seen", so its first place in the result comes from its state.
    const QList<Known> stored{
        known("old", 0),
        known("away", now - 600, {usbmux, QStringLiteral("bluetooth")}),
        known("seen", now - 5000, {lan}),
        known("busy", now - 100000),
    };
    // "seen" is stored with one link but scanned with two, and the row shows both, so the scan's
    // links win.
    const QList<Live> scan{live("seen", {lan, usbmux}), live("busy", {adb})};
    const auto rows = StartList::deviceRows(stored, scan, QStringLiteral("away"), QStringLiteral("busy"), now, zone);
    // Connected comes first, then online, then the away phones with the newest first. The 600
    // seconds since "away" was seen read as 10 minutes, and its unknown bluetooth link is left out
    // of the text. "old" has time 0, so its detail stops after the state. Phones in the scan can
    // be clicked, and the others can be removed.
    EXPECT_EQ(rows, (QList<DeviceRow>{
                        {QStringLiteral("busy"), StartList::Kind::Android, QStringLiteral("Phone"),
                         StartList::RowState::Connected, true, false, QStringLiteral("已连接 · USB 调试"), false},
                        {QStringLiteral("seen"), StartList::Kind::Android, QStringLiteral("Phone"), StartList::RowState::Online,
                         true, false, QStringLiteral("可以连接 · Wi-Fi 局域网 / iPhone 数据线"), false},
                        {QStringLiteral("away"), StartList::Kind::IPhone, QStringLiteral("Phone"), StartList::RowState::Away,
                         false, true, QStringLiteral("不在线 · 上次 iPhone 数据线 · 10 分钟前"), true},
                        {QStringLiteral("old"), StartList::Kind::IPhone, QStringLiteral("Phone"), StartList::RowState::Away,
                         false, false, QStringLiteral("不在线"), true},
                    }));
    EXPECT_EQ(rows.first().id(), QStringLiteral("busy"));
}

TEST(StartList, DeviceRowsAreNotCut)
{
    // Fifteen stored phones are more than remember() would keep. All must still get a row, and the
    // scanned one makes sixteen.
    QList<Known> stored;
    for (int i = 0; i < 15; ++i)
        stored.append(known(QByteArray::number(i).constData(), now - i));
    const auto rows = StartList::deviceRows(stored, {live("new", {QStringLiteral("carrier-pigeon")})}, QString(), QString(), now, zone);
    ASSERT_EQ(rows.size(), 16);
    // An unknown link name adds nothing, not even a separator.
    EXPECT_EQ(rows.first().detail, QStringLiteral("可以连接"));
    EXPECT_EQ(rows.at(1).detail, QStringLiteral("不在线 · 刚刚"));
}

TEST(StartList, MethodRows)
{
    // Empty facts unlight every method. The order is fixed as adb, usbmux, lan, and later cases
    // refer to these rows by index.
    const auto defaults = StartList::methodRows({});
    ASSERT_EQ(defaults.size(), 3);
    EXPECT_EQ(defaults.at(0), (MethodRow{adb, QStringLiteral("安卓 · 数据线"), QStringLiteral("最稳 · 延迟最低"), false,
                                         QStringLiteral("没插数据线，或手机没开 USB 调试"), QStringLiteral("连接")}));
    EXPECT_EQ(defaults.at(1), (MethodRow{usbmux, QStringLiteral("iPhone · 数据线"), QStringLiteral("最稳 · 插上就用"), false,
                                         QStringLiteral("没插 iPhone，或 iPhone 上没点「信任」"), QStringLiteral("手机端")}));
    EXPECT_EQ(defaults.at(2), (MethodRow{lan, QStringLiteral("手机 · Wi-Fi"), QStringLiteral("免插线 · 可能波动"), false,
                                         QStringLiteral("手机和电脑不在同一个 Wi-Fi，或手机上没打开voze"),
                                         QStringLiteral("连接")}));

    struct Case { const char *name; StartList::Facts facts; QStringList whys; };
    // The facts are the adb word, then whether an iPhone is on the cable, then whether Wi-Fi
    // works. When one cable method sees a phone and the other does not, the idle one says it is
    // meant for the other platform instead of asking for a cable. An adb word without its own
    // text, such as "recovery", keeps the default reason in the adb row but still counts as an
    // Android phone for the iPhone row.
    const Case cases[] = {
        {"all working", {QStringLiteral("device"), true, true},
         {QStringLiteral("可以用"), QStringLiteral("可以用"), QStringLiteral("可以用")}},
        {"unauthorized", {QStringLiteral("unauthorized"), false, false},
         {QStringLiteral("手机上还没点「允许 USB 调试」"), QStringLiteral("给 iPhone 用的。安卓手机不用管这一条"), defaults.at(2).why}},
        {"an iPhone alone", {QStringLiteral("none"), true, false},
         {QStringLiteral("给安卓手机用的。iPhone 不用管这一条"), QStringLiteral("可以用"), defaults.at(2).why}},
        {"offline", {QStringLiteral("offline"), true, false},
         {QStringLiteral("手机掉线了，拔下数据线再插上"), QStringLiteral("可以用"), defaults.at(2).why}},
        {"another adb word", {QStringLiteral("recovery"), false, true},
         {defaults.at(0).why, QStringLiteral("给 iPhone 用的。安卓手机不用管这一条"), QStringLiteral("可以用")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = StartList::methodRows(c.facts);
        QStringList whys;
        for (const MethodRow &row : rows) {
            whys.append(row.why);
            // Ties the light to the wording: a row is lit exactly when its reason says that it
            // works.
            EXPECT_EQ(row.lit, row.why == u"可以用");
        }
        EXPECT_EQ(whys, c.whys);
    }
}

TEST(StartList, Hint)
{
    // Method rows with nothing working and with just Wi-Fi working. The device rows below come
    // from deviceRows(), so hint() is tested on rows the model really produces.
    const auto unlit = StartList::methodRows({});
    const auto wifi = StartList::methodRows({QStringLiteral("none"), false, true});
    const auto connected = StartList::deviceRows({}, {live("a")}, QString(), QStringLiteral("a"), now, zone);
    const auto online = StartList::deviceRows({}, {live("a")}, QString(), QString(), now, zone);
    const auto away = StartList::deviceRows({known("a", now - 10)}, {}, QString(), QString(), now, zone);
    struct Case { const char *name; QList<DeviceRow> rows; QList<MethodRow> methods; QString hint; };
    // The cases run from strongest to weakest: a connected phone, then one that can be picked,
    // then a working method, then the general advice. The first two use unlit methods, which shows
    // that the phone rows are looked at first.
    const Case cases[] = {
        {"connected", connected, unlit, QStringLiteral("已连上。点上面的手机可以换一台。")},
        {"a phone to pick", online, unlit, QStringLiteral("点一台亮着的手机就开始。也可以在手机上点「电脑来算」。")},
        {"only away phones, Wi-Fi ready", away, wifi, QStringLiteral("连接方式已就绪，在手机上打开voze就会出现在左边。")},
        {"nothing at all", {}, unlit, QStringLiteral("插上数据线，或让手机和电脑连同一个 Wi-Fi，再在手机上打开voze。")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StartList::hint(c.rows, c.methods), c.hint);
    }
}

TEST(StartList, FirstPaint)
{
    // "b" is passed first but was seen earlier than "a", so the rows must come out sorted by time,
    // newest first. Being the saved phone does not move "b" up.
    const auto paint = StartList::firstPaint({known("b", now - 200), known("a", now - 100, {lan})}, QStringLiteral("b"),
                                             now, zone);
    EXPECT_EQ(keysOf(paint.rows), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Until a scan has answered, no row may claim to be online or away, and none can be clicked or
    // removed.
    for (const DeviceRow &row : paint.rows) {
        EXPECT_EQ(row.state, StartList::RowState::Checking);
        EXPECT_EQ(row.detail, QStringLiteral("正在查找…"));
        EXPECT_FALSE(row.removable);
        EXPECT_FALSE(row.clickable);
        EXPECT_EQ(row.saved, row.key == u"b");
    }
    ASSERT_EQ(paint.methods.size(), 3);
    for (const MethodRow &method : paint.methods) {
        EXPECT_FALSE(method.lit);
        EXPECT_EQ(method.why, QStringLiteral("正在检查…"));
    }
    EXPECT_EQ(paint.hint, QStringLiteral("正在查找手机…"));
    EXPECT_TRUE(StartList::firstPaint({}, QString(), now, zone).rows.isEmpty());
}

TEST(StartList, LinksText)
{
    EXPECT_EQ(StartList::linksText({lan, usbmux}), QStringLiteral("Wi-Fi 局域网 / iPhone 数据线"));
    // Three entries give a single label with no stray separator, though two differ just in letter
    // case and the third is empty.
    EXPECT_EQ(StartList::linksText({QStringLiteral("ADB"), adb, QString()}), QStringLiteral("USB 调试"));
    EXPECT_EQ(StartList::linksText({}), QString());
}

TEST(StartList, When)
{
    struct Case { const char *name; double seen; QString text; };
    // Under 90 seconds, or in the future, reads as just now. Up to an hour the minutes are rounded
    // down: 3599 / 60 gives 59. After that the same calendar day reads as today, and anything else
    // less than 48 hours old as yesterday, which is why 40 hours still does. From 48 hours on the
    // date is shown, without a year. Zero and negative times mean never seen and give an empty
    // text.
    const Case cases[] = {
        {"never", 0, QString()},
        {"negative time", -5, QString()},
        {"89 seconds", now - 89, QStringLiteral("刚刚")},
        {"in the future", now + 30, QStringLiteral("刚刚")},
        {"90 seconds", now - 90, QStringLiteral("1 分钟前")},
        {"3599 seconds", now - 3599, QStringLiteral("59 分钟前")},
        {"one hour", now - 3600, QStringLiteral("今天 09:00")},
        {"just after midnight", at(3, 14, 0, 5), QStringLiteral("今天 00:05")},
        {"last evening", at(3, 13, 23, 59), QStringLiteral("昨天 23:59")},
        {"40 hours, the day before yesterday", at(3, 12, 18, 0), QStringLiteral("昨天 18:00")},
        {"exactly 48 hours", at(3, 12, 10, 0), QStringLiteral("03-12 10:00")},
        {"last year", double(QDateTime(QDate(2025, 12, 31), QTime(7, 3), zone).toSecsSinceEpoch()),
         QStringLiteral("12-31 07:03")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StartList::when(c.seen, now, zone), c.text);
    }
    // The calendar day is the user's: 07:00 and 09:00 in UTC+8 fall on two days in UTC.
    EXPECT_EQ(StartList::when(at(3, 14, 7, 0), at(3, 14, 9, 0), QTimeZone::utc()), QStringLiteral("昨天 23:00"));
    EXPECT_EQ(StartList::when(at(3, 14, 7, 0), at(3, 14, 9, 0), zone), QStringLiteral("今天 07:00"));
}

TEST(StartList, StoredForm)
{
    // The time has a half second and the key a slash, to show that the fraction survives and how
    // the slash is escaped.
    const QList<Known> list{known("iphone:0000/1", 1773453600.5, {usbmux, lan}, "小明的 iPhone"), known("android:x", 0)};
    const QByteArray bytes = StartList::encode(list);
    // Compared byte for byte, which pins the key order, the escaped slash, the plain UTF-8 name
    // and a whole number written without decimals.
    EXPECT_EQ(bytes, QByteArray(R"([{"key":"iphone:0000\/1","kind":"iphone","name":")") + QByteArray("小明的 iPhone")
                         + QByteArray(R"(","links":["usbmux","lan"],"lastSeen":1773453600.5},)"
                                      R"({"key":"android:x","kind":"iphone","name":"Phone","links":[],"lastSeen":0}])"));
    EXPECT_EQ(StartList::decode(bytes), list);

    struct Case { const char *name; QByteArray stored; int count; };
    // Input that is not a JSON array gives an empty list instead of an error. An unknown kind
    // costs just its own record: of "ipad" and "android" one is left, so the count is 1. Unknown
    // extra keys do no harm.
    const Case cases[] = {
        {"missing value", QByteArray(), 0},
        {"not JSON", "not json", 0},
        {"an object", R"({"key":"a"})", 0},
        {"a record lacks lastSeen", R"([{"key":"a","kind":"k","name":"n","links":[],"lastSeen":1},)"
                                    R"({"key":"b","kind":"k","name":"n","links":[]}])", 0},
        {"lastSeen as text", R"([{"key":"a","kind":"k","name":"n","links":[],"lastSeen":"1"}])", 0},
        {"a link that is not text", R"([{"key":"a","kind":"k","name":"n","links":[1],"lastSeen":1}])", 0},
        {"other keys ignored", R"([{"key":"a","kind":"android","name":"n","links":["lan"],"lastSeen":1,"x":true}])", 1},
        {"an unknown platform leaves only that phone out",
         R"([{"key":"a","kind":"ipad","name":"n","links":[],"lastSeen":1},)"
         R"({"key":"b","kind":"android","name":"n","links":[],"lastSeen":1}])", 1},
        {"platform words are exact", R"([{"key":"a","kind":"iPhone","name":"n","links":[],"lastSeen":1}])", 0},
        {"empty array", "[]", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StartList::decode(c.stored).size(), c.count);
    }
}

TEST(StartList, Words)
{
    struct KindCase { StartList::Kind kind; const char *text; };
    // Each word is checked in both directions, so writing and reading cannot drift apart.
    for (const KindCase &c : {KindCase{StartList::Kind::IPhone, "iphone"}, KindCase{StartList::Kind::Android, "android"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StartList::toString(c.kind), QString::fromLatin1(c.text));
        EXPECT_EQ(StartList::kindFromString(QString::fromLatin1(c.text)), c.kind);
    }
    struct StateCase { StartList::RowState state; const char *text; };
    const StateCase states[] = {{StartList::RowState::Connected, "connected"}, {StartList::RowState::Online, "online"},
                                {StartList::RowState::Away, "away"}, {StartList::RowState::Checking, "checking"}};
    for (const StateCase &c : states) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StartList::toString(c.state), QString::fromLatin1(c.text));
        EXPECT_EQ(StartList::rowStateFromString(QString::fromLatin1(c.text)), c.state);
    }
    // Reading is exact: a capital letter or a leading blank is enough to fail. "offline" is a word
    // adb uses, not a row state. Failure is an empty optional, so no default value can slip in.
    for (const char *unknown : {"", "Android", "ipad", " online", "offline"}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(StartList::kindFromString(QString::fromLatin1(unknown)), std::nullopt);
        EXPECT_EQ(StartList::rowStateFromString(QString::fromLatin1(unknown)), std::nullopt);
    }
}
