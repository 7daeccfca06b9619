#include "StartPageKit.h"

#include "Board/BoardViewState.h"
#include "Board/TopBarState.h"
#include "Session/SheetsState.h"
#include "Support/FakeUsbmuxd.h"
#include "Support/Printers.h"
#include "Support/PrivateUsbmuxd.h"
#include "Support/TraceLines.h"
#include "Transport/USBMux.h"

#include <QFile>
#include <QKeyEvent>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// "key|state|name|detail" of each phone row, in order.
QStringList rowLines(const QList<StartList::DeviceRow> &rows)
{
    QStringList out;
    for (const StartList::DeviceRow &r : rows)
        out << r.key + u'|' + StartList::toString(r.state) + u'|' + r.name + u'|' + r.detail;
    return out;
}

// The ids of the lit method rows.
QStringList litMethods(const QList<StartList::MethodRow> &rows)
{
    QStringList out;
    for (const StartList::MethodRow &r : rows)
        if (r.lit)
            out << r.id;
    return out;
}

QStringList keys(const QList<StartList::Known> &known)
{
    QStringList out;
    for (const StartList::Known &k : known)
        out << k.key;
    return out;
}

StartList::Known known(const QString &key, double lastSeen, const QStringList &links = {QStringLiteral("adb")})
{
    return {key, StartList::Kind::Android, key.section(u':', 1), links, lastSeen};
}

// One adb phone as the fake server answers for it.
struct AdbPhone {
    const char *serial;
    const char *model;
    const char *hardware;
};

void offer(FakeAdbServer &adb, const QList<AdbPhone> &phones)
{
    QStringList lines;
    for (const AdbPhone &p : phones) {
        lines << QString::fromUtf8(p.serial) + QStringLiteral("\tdevice");
        adb.reply(QString::fromUtf8(p.serial), QStringLiteral("getprop ro.product.model"), QByteArray(p.model) + "\n");
        adb.reply(QString::fromUtf8(p.serial), QStringLiteral("getprop ro.serialno"), QByteArray(p.hardware) + "\r\n");
    }
    adb.setDevices(lines);
}

const QString tapHint = QStringLiteral("点一台亮着的手机就开始。也可以在手机上点「电脑来算」。");
const QString plugHint = QStringLiteral("插上数据线，或让手机和电脑连同一个 Wi-Fi，再在手机上打开voze。");

} // namespace

// Debian's usbmuxd with nobody plugged in and Debian's adb over the test's adb server: the
// phones adb reports become rows under their keys, one per hardware serial, with the ways
// they connect lit.
TEST(StartPageScan, RowsFromTheRealUsbmuxdAndAdb)
{
    struct Case {
        const char *name;
        QList<AdbPhone> phones;
        QStringList rows;
        QStringList lit;
        QString hint = tapHint;
    };
    const Case cases[] = {
        {"nothing plugged in", {}, {}, {}, plugHint},
        {"a cable phone",
         {{"R58M", "Pixel 7", "HW1"}},
         {"android:HW1|online|Pixel 7 · 数据线|可以连接 · USB 调试"},
         {"adb"}},
        {"wireless debugging",
         {{"adb-HW2._adb-tls-connect._tcp", "小米 13", "HW2"}},
         {"android:HW2|online|小米 13 · 无线|可以连接 · Wi-Fi 局域网"},
         {"lan"}},
        {"one phone by cable and by Wi-Fi: one row, the cable's",
         {{"10.0.0.7:5555", "Pixel 7", "HW1"}, {"R58M", "Pixel 7", "HW1"}},
         {"android:HW1|online|Pixel 7 · 数据线|可以连接 · USB 调试"},
         {"adb"}},
        {"no hardware serials: two phones by their adb serials",
         {{"R58M", "", ""}, {"10.0.0.7:5555", "", ""}},
         {"android:R58M|online|安卓手机 · 数据线|可以连接 · USB 调试",
          "android:10.0.0.7:5555|online|安卓手机 · 无线|可以连接 · Wi-Fi 局域网"},
         {"adb", "lan"}},
    };

    PrivateUsbmuxd daemon;
    if (!daemon.running())
        GTEST_SKIP() << daemon.whyNot().toStdString();
    USBMux::Config config;
    config.socketPath = daemon.socketPath();
    USBMux usb(config);
    StartPageKit k;
    k.open(&usb);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        k.defaults.clear();
        offer(k.adb, c.phones);
        ASSERT_TRUE(k.scan());
        EXPECT_EQ(rowLines(k.page->devices()), c.rows);
        EXPECT_EQ(litMethods(k.page->methods()), c.lit);
        EXPECT_EQ(k.page->hint(), c.hint);
        // Every phone seen is remembered at once.
        QStringList expectedKeys;
        for (const QString &row : c.rows)
            expectedKeys << row.section(u'|', 0, 0);
        QStringList stored = keys(k.remembered());
        stored.sort();
        expectedKeys.sort();
        EXPECT_EQ(stored, expectedKeys);
    }
    EXPECT_TRUE(usb.usbSerials().isEmpty()) << "the daemon lists nobody";
}

// The first paint shows what is remembered while the first scan runs; the scan's rows replace
// it. Remembered phones not seen now stay as away rows that can only be removed.
TEST(StartPageScan, FirstPaintThenTheScan)
{
    StartPageKit k;
    k.open();
    offer(k.adb, {{"R58M", "Pixel 7", "HW1"}});
    k.remember({known(QStringLiteral("android:OLD"), k.time.seconds() - 300)});
    k.page->start();
    k.page->bootFinished();

    EXPECT_TRUE(k.page->bootDone());
    EXPECT_TRUE(k.page->visible());
    EXPECT_EQ(k.page->hint(), QStringLiteral("正在查找手机…"));
    EXPECT_EQ(rowLines(k.page->devices()), QStringList{"android:OLD|checking|OLD|正在查找…"});
    EXPECT_FALSE(k.page->devices().first().clickable);
    EXPECT_FALSE(k.page->devices().first().removable);
    for (const StartList::MethodRow &m : k.page->methods()) {
        EXPECT_FALSE(m.lit);
        EXPECT_EQ(m.why, StartList::firstPaint({}, QString(), 0).methods.first().why) << "still checking";
    }
    EXPECT_EQ(k.held.size(), 1u) << "the 0.5 s ticks run";

    ASSERT_TRUE(k.settled());
    EXPECT_EQ(rowLines(k.page->devices()), (QStringList{"android:HW1|online|Pixel 7 · 数据线|可以连接 · USB 调试",
                                                        "android:OLD|away|OLD|不在线 · 上次 USB 调试 · 5 分钟前"}));
    EXPECT_TRUE(k.page->devices().last().removable);
    EXPECT_FALSE(k.page->devices().last().clickable);
    EXPECT_EQ(k.page->deviceRows()->rowCount(), 2);
    EXPECT_EQ(k.page->methodRows()->rowCount(), 3);
}

// The remembered list as the user defaults hold it: at most twelve phones, the oldest going
// first; a list with a broken entry reads as empty and is written afresh by the next scan.
TEST(StartPageScan, RememberedPhonesInTheUserDefaults)
{
    struct Case {
        const char *name;
        QByteArray stored; // empty: thirteen phones, one a minute apart
        QStringList kept;
    };
    StartPageKit k;
    k.open();
    offer(k.adb, {{"R58M", "Pixel 7", "HW1"}});
    const double now = k.time.seconds();
    QList<StartList::Known> thirteen;
    for (int i = 0; i < 13; ++i)
        thirteen << known(QStringLiteral("android:P%1").arg(i), now - 60.0 * (i + 1));
    QStringList newestEleven{QStringLiteral("android:HW1")};
    for (int i = 0; i < 11; ++i)
        newestEleven << QStringLiteral("android:P%1").arg(i);

    const Case cases[] = {
        {"thirteen seen: the two oldest give way to the new one", StartList::encode(thirteen), newestEleven},
        {"an entry without lastSeen: the list starts afresh",
         R"([{"key":"android:A","kind":"android","name":"A","links":["adb"],"lastSeen":1},)"
         R"({"key":"android:B","kind":"android","name":"B","links":["adb"]}])",
         {"android:HW1"}},
        {"not JSON", "not json", {"android:HW1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        k.defaults.setValue(StartList::storageKey, c.stored);
        ASSERT_TRUE(k.scan());
        EXPECT_EQ(keys(k.remembered()), c.kept);
        EXPECT_LE(k.remembered().size(), StartList::keep);
    }

    // Thirteen phones one after the other: the first one seen is the one dropped.
    k.defaults.clear();
    for (int i = 0; i < 13; ++i) {
        offer(k.adb, {{"R58M", "Pixel", QByteArray("HW-").append(QByteArray::number(i)).constData()}});
        k.time.advance(60);
        ASSERT_TRUE(k.scan());
    }
    const QStringList kept = keys(k.remembered());
    EXPECT_EQ(kept.size(), 12);
    EXPECT_FALSE(kept.contains(QStringLiteral("android:HW-0")));
    EXPECT_EQ(kept.first(), QStringLiteral("android:HW-12"));
}

// The page rescans every 2 s while it shows: a scan that finds what is remembered leaves the
// user defaults' file as it is (not even rewritten with the same bytes); a change writes it.
TEST(StartPageScan, AnUnchangedListLeavesTheDefaultsFileAlone)
{
    struct Case {
        const char *name;
        QList<AdbPhone> phones;
        double later = 0; // seconds the clock moves before the scan
        bool written = false;
    };
    const Case cases[] = {
        {"no phone, as before", {}},
        {"a phone comes", {{"R58M", "Pixel 7", "HW1"}}, 0, true},
        {"the same phone at the same moment", {{"R58M", "Pixel 7", "HW1"}}},
        {"the same phone a minute later", {{"R58M", "Pixel 7", "HW1"}}, 60, true},
        {"gone: the list keeps it as it was", {}},
    };
    StartPageKit k;
    k.open();
    ASSERT_TRUE(k.scan());
    const QString file = k.defaults.fileName();
    const auto stamp = [&file] {
        struct stat st {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0
                   ? std::pair(qint64(st.st_ino), qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec)
                   : std::pair(qint64(-1), qint64(-1));
    };
    ASSERT_NE(stamp().first, -1) << "the first scan wrote the (empty) list";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        offer(k.adb, c.phones);
        k.time.advance(c.later);
        const auto before = stamp();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(k.scan());
        EXPECT_EQ(stamp() != before, c.written);
    }
}

// A pick of each kind: the pick is saved and traced, the status says what happens next, and
// a phone gone since the scan changes nothing but the status.
TEST(StartPageConnect, PickingARow)
{
    FakeUsbmuxd mux;
    mux.plug({7, QStringLiteral("00008110-001A2B3C4D5E")});
    USBMux::Config config;
    config.socketPath = mux.socketPath();
    USBMux usb(config);
    StartPageKit k;
    k.open(&usb);
    offer(k.adb, {{"R58M", "Pixel 7", "HW1"}});
    ASSERT_TRUE(k.scan());
    ASSERT_EQ(rowLines(k.page->devices()).first(),
              QStringLiteral("android:HW1|online|Pixel 7 · 数据线|可以连接 · USB 调试"));
    ASSERT_EQ(rowLines(k.page->devices()).last(),
              QStringLiteral("iphone:00008110-001A2B3C4D5E|online|iPhone · 数据线 · …3C4D5E|可以连接 · iPhone 数据线"));

    struct Case {
        const char *name;
        QString key;
        QString status;
        QString picked; // the saved pick afterwards
        QString trace;  // the last trace line, when one is written
    };
    const Case cases[] = {
        {"the iPhone", QStringLiteral("iphone:00008110-001A2B3C4D5E"),
         QStringLiteral("正在连接 iPhone · 数据线 · …3C4D5E …"), QStringLiteral("00008110-001A2B3C4D5E"),
         QStringLiteral("status start page: user picked iphone 00008110-001A2B3C4D5E")},
        {"the Android phone", QStringLiteral("android:HW1"),
         QStringLiteral("已选好 Pixel 7 · 数据线。在手机上点「电脑来算 · 数据线」就会连上。"), QStringLiteral("R58M"),
         QStringLiteral("status start page: user picked android R58M")},
        {"a phone gone since the scan", QStringLiteral("android:GONE"), StartPageModel::goneStatus,
         QStringLiteral("R58M"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = traceLines(k.kit.env);
        k.page->connectPhone(c.key);
        EXPECT_EQ(k.page->status(), c.status);
        EXPECT_EQ(k.session->services().phonePick().picked(), c.picked);
        const QStringList after = traceLines(k.kit.env);
        if (c.trace.isEmpty())
            EXPECT_EQ(after.size(), before.size());
        else
            EXPECT_EQ(after.last(), c.trace);
    }

    // The picked phone's row says so at the next scan.
    ASSERT_TRUE(k.scan());
    EXPECT_TRUE(k.page->devices().first().saved);
    EXPECT_FALSE(k.page->devices().last().saved);
}

// After a pick the page waits 6 s for the picture, then says once where else to tap; a
// picture that arrives steps the page aside at the next tick, with its trace line.
TEST(StartPageConnect, TheSlowPickHintAndSteppingAside)
{
    StartPageKit k;
    k.open();
    offer(k.adb, {{"R58M", "Pixel 7", "HW1"}});
    k.page->start();
    k.page->bootFinished();
    ASSERT_TRUE(k.settled());
    k.page->connectPhone(QStringLiteral("android:HW1"));
    const QString asked = k.page->status();

    k.time.advance(6.0);
    k.page->tick();
    EXPECT_EQ(k.page->status(), asked) << "6 s is not more than 6 s";
    k.time.advance(0.5);
    k.page->tick();
    EXPECT_EQ(k.page->status(), StartPageModel::slowStatus);
    k.page->setStatus(QStringLiteral("x"));
    k.time.advance(3);
    k.page->tick();
    EXPECT_EQ(k.page->status(), QStringLiteral("x")) << "once per pick";

    // The picture arrives a second later; the next tick steps aside and keeps the status.
    k.page->connectPhone(QStringLiteral("android:HW1"));
    k.time.advance(1);
    k.cameraPicture();
    k.time.advance(0.4);
    k.page->tick();
    EXPECT_FALSE(k.page->visible());
    EXPECT_EQ(traceLines(k.kit.env).last() + u'\n', StartPageModel::asideLine);
    EXPECT_TRUE(k.page->status().startsWith(QStringLiteral("已选好 ")));

    // Hidden, a tick does nothing at all.
    const QStringList before = traceLines(k.kit.env);
    k.page->tick();
    EXPECT_EQ(traceLines(k.kit.env), before);
}

// Linked: the phone board shows, or a camera picture came less than 1.5 s ago. The sample
// page and an imported picture are not the phone's picture.
TEST(StartPageLinked, WhatCountsAsThePicture)
{
    StartPageKit k;
    k.open();
    k.page->start();
    EXPECT_FALSE(k.page->linked());

    // The sample page, and it turned with the picture settings, is not a picture.
    QImage sample(64, 48, QImage::Format_RGB32);
    sample.fill(Qt::white);
    ASSERT_TRUE(k.session->link()->usingSample());
    k.session->link()->setFrame(sample);
    sample.fill(Qt::gray);
    k.session->link()->setFrame(sample);
    EXPECT_FALSE(k.page->linked());

    // A camera picture: the first one lands while the sample flag is still up.
    k.session->link()->setFrame(QImage(32, 32, QImage::Format_RGB32));
    k.session->link()->setUsingSample(false);
    EXPECT_TRUE(k.page->linked());
    k.time.advance(1.499);
    EXPECT_TRUE(k.page->linked());
    k.time.advance(0.001);
    EXPECT_FALSE(k.page->linked()) << "exactly 1.5 s is too old";

    k.session->link()->setStaticImportActive(true);
    k.cameraPicture(Qt::red);
    EXPECT_FALSE(k.page->linked()) << "an imported picture";
    k.session->link()->setStaticImportActive(false);

    k.session->link()->setPhoneBoardActive(true);
    k.time.advance(600);
    EXPECT_TRUE(k.page->linked()) << "the phone board with no picture for long";
}

// The boot phase ending on the picture leaves the page away: no scan, no ticks. Reopening it
// then shows it for good (no automatic hiding) and starts the ticks it never had.
TEST(StartPageLifecycle, BootOnThePictureThenReopen)
{
    StartPageKit k;
    k.open();
    offer(k.adb, {{"R58M", "Pixel 7", "HW1"}});
    k.page->start();
    k.page->start(); // a second appearance of the overlay attaches nothing more
    k.page->reopen();
    EXPECT_FALSE(k.page->bootDone()) << "before the boot phase ends, reopening only stops the hiding";
    EXPECT_FALSE(k.page->visible());
    EXPECT_FALSE(k.page->autoHide());

    k.cameraPicture();
    k.page->bootFinished();
    EXPECT_TRUE(k.page->bootDone());
    EXPECT_FALSE(k.page->visible());
    EXPECT_FALSE(k.page->looking());
    EXPECT_TRUE(k.held.empty());
    EXPECT_EQ(k.hostDeviceScans(), 0);

    k.page->reopen();
    EXPECT_TRUE(k.page->visible());
    ASSERT_TRUE(k.settled());
    EXPECT_EQ(k.hostDeviceScans(), 1);
    ASSERT_EQ(k.held.size(), 1u);
    // The picture is here, but the reopened page stays.
    k.held.front()();
    EXPECT_TRUE(k.page->visible());
    EXPECT_EQ(k.held.size(), 2u) << "the next tick is due";
    // The list shows the phone linked.
    EXPECT_EQ(StartList::toString(k.page->devices().first().state), QStringLiteral("online"))
        << "not picked, so not the connected one";
}

// While the page shows, every fourth tick rescans (every 2 s); one scan runs at a time.
TEST(StartPageLifecycle, RescansEveryFourthTick)
{
    StartPageKit k;
    k.open();
    k.page->start();
    k.page->bootFinished();
    ASSERT_TRUE(k.settled());
    EXPECT_EQ(k.hostDeviceScans(), 1);
    for (int i = 0; i < 3; ++i)
        k.page->tick();
    ASSERT_TRUE(k.settled());
    EXPECT_EQ(k.hostDeviceScans(), 1);
    k.page->tick();
    EXPECT_TRUE(k.page->looking());
    k.page->look(); // during a scan: nothing
    ASSERT_TRUE(k.settled());
    EXPECT_EQ(k.hostDeviceScans(), 2);
}

// Removing a remembered phone: gone for good unless it is live now, when it comes back at
// once; removing the picked phone clears the pick.
TEST(StartPageRemove, ForgetsTheRowAndThePick)
{
    StartPageKit k;
    k.open();
    offer(k.adb, {{"R58M", "Pixel 7", "HW1"}});
    k.remember({known(QStringLiteral("android:OLD"), k.time.seconds() - 300)});
    ASSERT_TRUE(k.scan());
    k.page->connectPhone(QStringLiteral("android:HW1"));
    ASSERT_EQ(k.session->services().phonePick().picked(), QStringLiteral("R58M"));

    k.page->remove(QStringLiteral("android:OLD"));
    EXPECT_EQ(keys(k.remembered()), QStringList{"android:HW1"});
    EXPECT_EQ(k.page->devices().size(), 1);

    k.page->remove(QStringLiteral("android:HW1"));
    EXPECT_EQ(keys(k.remembered()), QStringList{"android:HW1"}) << "live, so remembered again";
    EXPECT_EQ(k.page->devices().size(), 1);
    EXPECT_EQ(k.session->services().phonePick().picked(), QString());
}

// "怎么连" opens the wiki page of the method's topic under the product's public base.
TEST(StartPageHelp, TheWikiPageOfTheTopic)
{
    struct Case {
        const char *name;
        QString base;
        QString topic;
        QString url; // empty: nothing opens
    };
    const Case cases[] = {
        {"connect", QStringLiteral("https://help.example.com"), QStringLiteral("连接"),
         QStringLiteral("https://help.example.com/h5-auth/wiki/#%E8%BF%9E%E6%8E%A5")},
        {"slashes trimmed", QStringLiteral("https://help.example.com/base//"), QStringLiteral("手机端"),
         QStringLiteral("https://help.example.com/base/h5-auth/wiki/#%E6%89%8B%E6%9C%BA%E7%AB%AF")},
        {"fragment characters kept", QStringLiteral("http://127.0.0.1:9"), QStringLiteral("a b/c?d"),
         QStringLiteral("http://127.0.0.1:9/h5-auth/wiki/#a%20b/c?d")},
        {"no base", QString(), QStringLiteral("连接"), QString()},
        {"not a web address", QStringLiteral("help"), QStringLiteral("连接"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StartPageModel::helpUrl(c.base, c.topic).toString(QUrl::FullyEncoded), c.url);
    }

    // The session's base: the test's public address.
    StartPageKit k;
    k.open();
    k.page->help(QStringLiteral("连接"));
    ASSERT_EQ(k.opened.size(), 1);
    EXPECT_EQ(k.opened.first().toString(QUrl::FullyEncoded),
              QStringLiteral("http://127.0.0.1:9/h5-auth/wiki/#%E8%BF%9E%E6%8E%A5"));
}

// Escape puts the shown page away, unless a sheet over it takes the key; the top bar's
// status cluster brings it back.
TEST(StartPageKeys, EscapeAndTheTopBar)
{
    StartPageKit k;
    k.open();
    const QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(k.page->handleKey(escape)) << "during boot the page is not there";
    k.page->start();
    k.page->bootFinished();
    ASSERT_TRUE(k.settled());

    k.session->sheets()->setShowSettings(true);
    EXPECT_FALSE(k.page->handleKey(escape));
    EXPECT_TRUE(k.page->visible());
    k.session->sheets()->setShowSettings(false);

    const QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_FALSE(k.page->handleKey(letter));
    EXPECT_TRUE(k.page->handleKey(escape));
    EXPECT_FALSE(k.page->visible());
    EXPECT_FALSE(k.page->handleKey(escape)) << "away, Escape is the board's";

    BoardViewState board;
    board.setSession(k.session.get());
    TopBarState bar;
    bar.setBoard(&board);
    bar.openStartPage();
    EXPECT_TRUE(k.page->visible());
    EXPECT_FALSE(k.page->autoHide());
    ASSERT_TRUE(k.settled());
}
