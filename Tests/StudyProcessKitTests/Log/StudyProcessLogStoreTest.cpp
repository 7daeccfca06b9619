/*
 * Checks a store that keeps study events as a list in memory and as a JSON document on disk, with
 * page photos in a pages folder beside it. A test gets its own folder from TestEnvironment and
 * builds a store on it. Adding an event or changing a text leaves the store dirty until flush, the
 * delayed flushSoon or the store's destruction writes events.json. Reading back goes two ways:
 * parsing the file directly, or building a second store on the same folder, which also runs the
 * loading, repair and clean-up done on construction.
 */
#include "Log/StudyProcessLogStore.h"
#include "Support/FileChecks.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

// Bytes that are not JSON, or a document whose top is not an object, come back as an empty object.
// An event count taken from it is then 0, so a bad file shows up as a wrong number and not as a
// crash.
QJsonObject parsedFile(const QString &path)
{
    return QJsonDocument::fromJson(bytesOf(path)).object();
}

// 32 lower-case hex digits, the same form as an id the store makes. Tests cut or join it to reach
// the length limits: left(15) is one too short, twice the id plus one character is 65, one too
// long.
const QString photoID = QStringLiteral("0123456789abcdef0123456789abcdef");

}

TEST(StudyProcessLogStore, AddGivesIdsAndKeepsGivenOnes)
{
    TestEnvironment env;
    StudyProcessLogStore store(env.root() + QStringLiteral("/companion"));
    const QJsonObject page = store.add({{"kind", "page"}});
    EXPECT_TRUE(StudyProcessLogStore::isHexID(page.value("id").toString()));
    EXPECT_EQ(page.value("id").toString().size(), 32);
    EXPECT_EQ(page.value("kind").toString(), QStringLiteral("page"));
    // A caller's id keeps its JSON type: the number 7 must come back as a number, not as the
    // string "7" and not replaced by a made id.
    const QJsonObject numbered = store.add({{"id", 7}});
    EXPECT_EQ(numbered.value("id"), QJsonValue(7));
    // An empty event is accepted too and gets a fresh id, which makes it the third stored event.
    EXPECT_NE(store.add({}).value("id"), page.value("id"));
    EXPECT_EQ(store.storedEventCount(), 3);
}

TEST(StudyProcessLogStore, UpdateTextMatchesOnlyStringIds)
{
    TestEnvironment env;
    StudyProcessLogStore store(env.root());
    (void)store.add({{"id", 7}, {"text", "seven"}});
    (void)store.add({{"id", "7"}, {"text", "old"}});
    (void)store.add({{"id", "7"}, {"text", "second"}});
    // The first event also has id 7, but as a number, so the search has to pass it by and stop at
    // the second event. Converting ids to strings before comparing would change the wrong text.
    store.updateText(QStringLiteral("7"), QStringLiteral("正在看 数学"));
    // An id that matches nothing is ignored: no event is added and no text changes.
    store.updateText(QStringLiteral("nobody"), QStringLiteral("x"));
    const QList<QJsonObject> events = store.snapshot();
    // ASSERT and not EXPECT, because the indexed reads below would run past the end of a shorter
    // list.
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].value("text").toString(), QStringLiteral("seven"));
    EXPECT_EQ(events[1].value("text").toString(), QStringLiteral("正在看 数学"));
    EXPECT_EQ(events[2].value("text").toString(), QStringLiteral("second")) << "only the first match";
}

TEST(StudyProcessLogStore, SnapshotShowsPublicKeysOnly)
{
    TestEnvironment env;
    StudyProcessLogStore store(env.root());
    (void)store.add({{"id", "a"}, {"kind", "hands"}, {"t", 1.5}, {"x", 1}, {"qa_kind", "ask"}, {"live", true}});
    // The key x is stored but missing here. The whole object is compared, so a new key that leaks
    // into snapshots fails this test, just as a lost public key does.
    const QJsonObject expected{{"id", "a"}, {"kind", "hands"}, {"t", 1.5}, {"qa_kind", "ask"}, {"live", true}};
    EXPECT_EQ(store.snapshot(), QList<QJsonObject>{expected});
}

TEST(StudyProcessLogStore, FlushWritesAPrivateDocumentThatTheNextStoreLoads)
{
    TestEnvironment env;
    const QString root = env.root() + QStringLiteral("/data/companion");
    {
        // The inner scope destroys this store before the folder is examined, so what is checked
        // below is the state a finished run leaves for the next one.
        StudyProcessLogStore store(root);
        (void)store.add({{"kind", "page"}, {"t", 1734000000.25}, {"hash", "0000000000000abc"}});
        (void)store.add({{"kind", "dwell"}, {"text", "这一页停得比较久"}});
        store.flush();
        const QByteArray first = bytesOf(store.eventsPath());
        store.flush();
        EXPECT_EQ(bytesOf(store.eventsPath()), first) << "a flush without change writes the same";
    }
    EXPECT_EQ(modeOf(root), 0700);
    EXPECT_EQ(modeOf(root + QStringLiteral("/pages")), 0700);
    EXPECT_EQ(modeOf(root + QStringLiteral("/events.json")), 0600);
    EXPECT_EQ(QDir(root).entryList(QDir::Files), QStringList{QStringLiteral("events.json")}) << "no temporary file left";
    const QJsonArray onDisk = parsedFile(root + QStringLiteral("/events.json")).value("events").toArray();
    ASSERT_EQ(onDisk.size(), 2);

    StudyProcessLogStore again(root);
    ASSERT_EQ(again.storedEventCount(), 2);
    // Exact equality works because .25 is a binary fraction and the value fits a double without
    // rounding. It fails if the time is written with too few digits, for example 1.734e9.
    EXPECT_EQ(again.snapshot().at(0).value("t").toDouble(), 1734000000.25);
    EXPECT_EQ(again.snapshot().at(1).value("text").toString(), QStringLiteral("这一页停得比较久"));
}

TEST(StudyProcessLogStore, ADamagedDocumentIsKeptAsideAndItsReadableEventsStay)
{
    // The sound document from which the torn cases are cut. Its spacing matters, since the cuts
    // are found by searching for exact pieces of this text.
    const QByteArray three = R"({"events": [{"id": "a", "kind": "page", "t": 1}, {"id": "b", "kind": "hands", "t": 2}, {"id": "c", "kind": "dwell", "t": 3}]})";
    struct Case {
        const char *name;
        QByteArray document;
        QStringList ids; // what the store holds afterwards
    };
    // In the first cut, the id of "c" is complete but its closing brace is missing, so the event
    // is dropped: only whole objects are recovered. The second ends inside the string, after "dw.
    // A broken event in the middle must not stop the search, so "c" is still found after the bad
    // "b". Braces inside a text must not count as structure. With other keys present, only the
    // objects under events are taken, so "x" stays out although it comes first.
    const Case cases[] = {
        {"an element that is no object", R"({"events": [{"id": "a"}, 3, {"id": "b"}]})", {"a", "b"}},
        {"torn after the second event", three.left(three.indexOf("{\"id\": \"c\"") + 12), {"a", "b"}},
        {"torn inside a text", three.left(three.indexOf("\"dwell\"") + 3), {"a", "b"}},
        {"one event of broken JSON", R"({"events": [{"id": "a"}, {"id": b}, {"id": "c"}]})", {"a", "c"}},
        {"a brace in a text", R"({"events": [{"id": "a", "text": "} ]"}, {"id": "b"}, {"id": ]}]})", {"a", "b"}},
        {"bytes after the document", three + "\ngarbage", {"a", "b", "c"}},
        {"a list at the top", R"([{"id": "a"}, {"id": "b"}])", {"a", "b"}},
        {"events beside other keys", R"({"other": [{"id": "x"}], "events": [{"id": "a"}], "more": 1)", {"a"}},
        {"events not a list", R"({"events": {"id": "a"}})", {}},
        {"not JSON", "{\"events\": [", {}},
        {"empty", "", {}},
    };
    // A document can be valid JSON and still count as damaged, as with the number 3 among the
    // events or an object where the list belongs. A file of zero bytes is also kept aside, while a
    // missing file is not part of this table.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        env.writeFile(QStringLiteral("events.json"), c.document);
        StudyProcessLogStore store(env.root());
        QStringList ids;
        for (const QJsonObject &event : store.snapshot())
            ids << event.value("id").toString();
        // The order is compared as well as the content, so recovered events must stay in document
        // order.
        EXPECT_EQ(ids, c.ids);
        // The damaged bytes stay, owner-only, under a time-stamped name.
        ASSERT_FALSE(store.keptAside().isEmpty());
        EXPECT_TRUE(QFileInfo(store.keptAside()).fileName().startsWith("events.json.unreadable-"));
        EXPECT_EQ(bytesOf(store.keptAside()), c.document);
        EXPECT_EQ(modeOf(store.keptAside()), 0600);
        // What could be read is on disk again at once.
        EXPECT_EQ(parsedFile(store.eventsPath()).value("events").toArray().size(), c.ids.size());
        // The constructor has already rewritten events.json with the recovered events, so nothing
        // is owed and no flush is needed here.
        EXPECT_FALSE(store.dirty());
    }

    TestEnvironment env;
    env.writeFile(QStringLiteral("events.json"), three);
    // The counterpart to the table: the same text uncut loads in full, and neither a copy nor a
    // rewrite is made.
    StudyProcessLogStore sound(env.root());
    EXPECT_EQ(sound.storedEventCount(), 3);
    EXPECT_TRUE(sound.keptAside().isEmpty()) << "a sound document is nobody's business";
    EXPECT_FALSE(sound.dirty());
}

TEST(StudyProcessLogStore, AFailedFlushKeepsTheOldDocumentAndTheChangeOwed)
{
    TestEnvironment env;
    StudyProcessLogStore store(env.root());
    (void)store.add({{"kind", "page"}});
    store.flush();
    // The document as it was after one small event, well under the 4096-byte limit set below. The
    // next event holds 8192 characters of text, so the new document cannot fit.
    const QByteArray before = bytesOf(store.eventsPath());
    (void)store.add({{"kind", "hands"}, {"text", QString(8192, u'x')}});
    {
        // A disk that takes no more than 4 KB per file makes the write fail.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        // The limit applies to the whole process, so the old value is saved here and put back
        // right after the flush. By default SIGXFSZ ends the process; with the signal ignored, the
        // write returns an error that the store can handle.
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        // Only the soft limit is lowered. Leaving the hard limit alone lets an ordinary process
        // raise the soft one again.
        small.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        store.flush();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // The handler comes back after the limit has been raised, so no write in between can meet
        // the low limit with the deadly default action in force.
        std::signal(SIGXFSZ, previous);
    }
    EXPECT_EQ(bytesOf(store.eventsPath()), before);
    EXPECT_EQ(store.storedEventCount(), 2) << "the list in memory stays";
    EXPECT_TRUE(store.dirty());
    // The pattern also matches names that begin with events.json and go on, so a half-written
    // temporary file or a copy kept aside would show up here.
    EXPECT_EQ(QDir(env.root()).entryList({"events.json*"}, QDir::Files), QStringList{"events.json"});
    // No event is added before this second try. It writes both events only because the failed
    // flush left the store dirty; clearing that mark too early would lose the second event on
    // disk.
    store.flush();
    EXPECT_EQ(parsedFile(store.eventsPath()).value("events").toArray().size(), 2);
    EXPECT_FALSE(store.dirty());
}

TEST(StudyProcessLogStore, WritesOnlyWhatChangedAndThatOffTheCallersThread)
{
    TestEnvironment env;
    StudyProcessLogStore::Options options;
    // The delay leaves time to see the store still dirty right after flushSoon returns. Much
    // shorter, and the background write could finish before that check.
    options.writeDelayMs = 300;
    StudyProcessLogStore store(env.root(), options);
    store.flushSoon();
    ASSERT_TRUE(store.waitForWrites());
    EXPECT_FALSE(QFile::exists(store.eventsPath())) << "nothing changed, nothing written";

    (void)store.add({{"kind", "page"}, {"t", 1.0}});
    // Counts changes to the events, not writes. The later check that it has not moved shows that
    // flushing does not itself count as a change.
    const quint64 changes = store.changes();
    store.flushSoon();
    EXPECT_TRUE(store.dirty()) << "the caller does not wait for the disk";
    ASSERT_TRUE(store.waitForWrites());
    EXPECT_FALSE(store.dirty());
    EXPECT_EQ(parsedFile(store.eventsPath()).value("events").toArray().size(), 1);
    // The inode tells whether the file was replaced. Comparing bytes would miss a needless rewrite
    // with the same content.
    const quint64 inode = inodeOf(store.eventsPath());

    // Asked again and again with nothing new: the file is left alone.
    for (int i = 0; i < 20; ++i)
        store.flushSoon();
    store.flush();
    ASSERT_TRUE(store.waitForWrites());
    EXPECT_EQ(inodeOf(store.eventsPath()), inode);
    EXPECT_EQ(store.changes(), changes);

    // A new text is a change like a new event.
    store.updateText(store.snapshot().at(0).value("id").toString(), QStringLiteral("正在看 数学"));
    store.flushSoon();
    ASSERT_TRUE(store.waitForWrites());
    // A different inode is expected because a write puts a new file in the place of the old one
    // instead of overwriting it.
    EXPECT_NE(inodeOf(store.eventsPath()), inode);
    EXPECT_EQ(parsedFile(store.eventsPath()).value("events").toArray().at(0).toObject().value("text").toString(),
              QStringLiteral("正在看 数学"));
}

TEST(StudyProcessLogStore, ChangesStillOwedAreWrittenWhenTheStoreGoes)
{
    TestEnvironment env;
    {
        StudyProcessLogStore::Options options;
        // A minute is far longer than the test runs, so the timer cannot be what writes the event.
        // The destructor has to write it, and without sitting out the delay.
        options.writeDelayMs = 60000;
        StudyProcessLogStore store(env.root(), options);
        (void)store.add({{"kind", "page"}});
        store.flushSoon();
    }
    EXPECT_EQ(StudyProcessLogStore(env.root()).storedEventCount(), 1);
}

TEST(StudyProcessLogStore, KeepsTheNewestEventsUnderItsCap)
{
    TestEnvironment env;
    StudyProcessLogStore::Options options;
    // Eight events go in with ids 0 to 7, so 0, 1 and 2 are dropped and five remain, both in
    // memory and on disk.
    options.maxEvents = 5;
    const auto ids = [](const QList<QJsonObject> &events) {
        QStringList out;
        for (const QJsonObject &e : events)
            out << e.value("id").toString();
        return out;
    };
    {
        StudyProcessLogStore store(env.root(), options);
        for (int i = 0; i < 8; ++i)
            (void)store.add({{"id", QString::number(i)}, {"t", double(i)}});
        EXPECT_EQ(ids(store.snapshot()), QStringList({"3", "4", "5", "6", "7"})) << "the oldest go, each whole";
        EXPECT_EQ(ids(store.sortedSnapshot()), QStringList({"3", "4", "5", "6", "7"}));
        store.flush();
        EXPECT_EQ(parsedFile(store.eventsPath()).value("events").toArray().size(), 5);
    }
    // A longer record from before the cap is cut as it loads.
    StudyProcessLogStore bigger(env.root());
    // This store has the default cap, which lets it grow past five: it loads 3 to 7 and adds 8 to
    // 11, nine in all. Loading that file with a cap of five keeps 7 to 11.
    for (int i = 8; i < 12; ++i)
        (void)bigger.add({{"id", QString::number(i)}});
    bigger.flush();
    StudyProcessLogStore capped(env.root(), options);
    EXPECT_EQ(ids(capped.snapshot()), QStringList({"7", "8", "9", "10", "11"}));
    // Cutting while loading makes the list differ from the file, so a write is owed although
    // nobody has added anything.
    EXPECT_TRUE(capped.dirty());
}

TEST(StudyProcessLogStore, TheSortedListIsKeptUntilTheNextChange)
{
    TestEnvironment env;
    StudyProcessLogStore store(env.root());
    (void)store.add({{"id", "late"}, {"t", 5.0}, {"x", 1}});
    (void)store.add({{"id", "early"}, {"t", 3.0}});
    (void)store.add({{"id", "none"}});
    (void)store.add({{"id", "tie"}, {"t", 3.0}});
    // Reads the list anew at each call, so a sorted list kept from an earlier call is noticed if a
    // change fails to drop it.
    const auto order = [&] {
        QStringList out;
        for (const QJsonObject &e : store.sortedSnapshot())
            out << e.value("id").toString();
        return out;
    };
    // An event without a time sorts before the others here, even before t 1.0 further down. Equal
    // times keep the order of adding: "early" and "tie" both have 3.0, and "early" was added
    // first.
    EXPECT_EQ(order(), QStringList({"none", "early", "tie", "late"}));
    EXPECT_FALSE(store.sortedSnapshot().at(3).contains("x")) << "public keys only";
    (void)store.add({{"id", "first"}, {"t", 1.0}});
    EXPECT_EQ(order(), QStringList({"none", "first", "early", "tie", "late"}));
    // The time does not change, so the order stays the same, but the sorted list must still be
    // renewed to show the new text. "late" is now at index 4, because "first" moved it back by
    // one.
    store.updateText(QStringLiteral("late"), QStringLiteral("正在看 语文"));
    EXPECT_EQ(store.sortedSnapshot().at(4).value("text").toString(), QStringLiteral("正在看 语文"));
}

TEST(StudyProcessLogStore, AFlushKilledHalfwayLeavesNothingBehindAfterTheNextStart)
{
    TestEnvironment env;
    const QString root = env.root() + QStringLiteral("/companion");
    {
        StudyProcessLogStore store(root);
        (void)store.add({{"kind", "page"}});
        store.flush();
    }
    const QByteArray document = bytesOf(root + QStringLiteral("/events.json"));
    // A desk killed while writing its record, and while writing a page photo.
    dieWhileWriting(root + QStringLiteral("/events.json.tmp.K1ll3d"), 10 << 20);
    dieWhileWriting(root + QStringLiteral("/pages/") + photoID + QStringLiteral(".jpg.tmp.Ab12Cd"), 1 << 20);
    // Makes sure the leftover is really there. Without it, the checks after the next start would
    // pass even if nothing had been cleaned up.
    ASSERT_TRUE(QFile::exists(root + QStringLiteral("/events.json.tmp.K1ll3d")));

    // Construction alone must clear both leftovers, in the root and in pages. They are recognised
    // by .tmp. and a suffix after the full name, so events.json is not touched.
    StudyProcessLogStore next(root);
    EXPECT_EQ(QDir(root).entryList(QDir::Files), QStringList{QStringLiteral("events.json")});
    EXPECT_TRUE(QDir(root + QStringLiteral("/pages")).isEmpty());
    EXPECT_EQ(bytesOf(next.eventsPath()), document) << "the record itself is untouched";
    EXPECT_EQ(next.storedEventCount(), 1);
}

TEST(StudyProcessLogStore, TheEarlierWritersFinishedCopyIsNotLeftLying)
{
    struct Case {
        const char *name;
        bool withDocument;
        int expected;
    };
    // The plain .tmp name has no suffix. Beside a document it is discarded, though it holds more
    // events, so one event is loaded. With no document it is the only record and both its events
    // are taken. In either case the file is gone afterwards.
    const Case cases[] = {{"beside the document", true, 1}, {"in place of the document", false, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        if (c.withDocument)
            env.writeFile(QStringLiteral("events.json"), R"({"events": [{"id": "a"}]})");
        env.writeFile(QStringLiteral("events.json.tmp"), R"({"events": [{"id": "a"}, {"id": "b"}]})");
        StudyProcessLogStore store(env.root());
        EXPECT_EQ(store.storedEventCount(), c.expected);
        EXPECT_FALSE(QFile::exists(env.root() + QStringLiteral("/events.json.tmp")));
    }
}

TEST(StudyProcessLogStore, PagePhotosStayInsideThePagesFolder)
{
    TestEnvironment env;
    StudyProcessLogStore store(env.root() + QStringLiteral("/companion"));
    const QByteArray jpeg("\xFF\xD8 page \xFF\xD9");
    ASSERT_TRUE(store.putJPEG(jpeg, photoID));
    EXPECT_EQ(modeOf(store.pagesDir() + u'/' + photoID + QStringLiteral(".jpg")), 0600);
    EXPECT_EQ(store.jpeg(photoID), jpeg);
    EXPECT_FALSE(store.putJPEG({}, photoID)) << "empty bytes";
    EXPECT_FALSE(store.putJPEG(jpeg, QStringLiteral("../escape0123456789")));

    // A secret beside the study folder, and links to it planted in the pages folder.
    const QString secret = env.writeFile(QStringLiteral("secret.jpg"), "outside");
    // A well-formed id, so the id rule lets it through. Only looking at where the link really
    // leads can refuse it.
    const QString escaping = QStringLiteral("fedcba9876543210fedcba9876543210");
    ASSERT_TRUE(QFile::link(secret, store.pagesDir() + u'/' + escaping + QStringLiteral(".jpg")));
    const QString inside = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    ASSERT_TRUE(QFile::link(store.pagesDir() + u'/' + photoID + QStringLiteral(".jpg"),
                            store.pagesDir() + u'/' + inside + QStringLiteral(".jpg")));
    // This file exists, so the empty result for the upper-case id below comes from the id rule and
    // not from a missing photo.
    env.writeFile(QStringLiteral("companion/pages/") + photoID.toUpper() + QStringLiteral(".jpg"), "upper");

    struct Case {
        const char *name;
        QString id;
        std::optional<QByteArray> expected;
    };
    // A refused id, a link leading outside and a missing photo all give nullopt, so the caller
    // cannot tell them apart. Links as such are not refused: one that ends inside pages still
    // gives the photo's bytes.
    const Case cases[] = {
        {"a link out of pages/", escaping, std::nullopt},
        {"a link to another page inside pages/", inside, jpeg},
        {"upper-case hex", photoID.toUpper(), std::nullopt},
        {"15 digits", photoID.left(15), std::nullopt},
        {"65 digits", photoID + photoID + u'a', std::nullopt},
        {"a path", QStringLiteral("../") + photoID, std::nullopt},
        {"dots", photoID + QStringLiteral(".."), std::nullopt},
        {"no such photo", QStringLiteral("bbbbbbbbbbbbbbbb"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.jpeg(c.id), c.expected);
    }
}

TEST(StudyProcessLogStore, IdRule)
{
    struct Case {
        const char *name;
        QString id;
        bool valid;
    };
    // Lengths from 16 to 64 are valid, with both ends tested from each side. The whole string must
    // match: the path case starts with 16 good digits, and the line feed case would pass a regular
    // expression that ends in a plain $, which also matches before a final line feed.
    const Case cases[] = {
        {"32 digits", photoID, true},
        {"16 digits", photoID.left(16), true},
        {"64 digits", photoID + photoID, true},
        {"15 digits", photoID.left(15), false},
        {"65 digits", photoID + photoID + u'0', false},
        {"upper case", photoID.toUpper(), false},
        {"a line feed after", photoID + u'\n', false},
        {"a path", QStringLiteral("0123456789abcdef/.."), false},
        {"a made id", StudyProcessLogStore::newID(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StudyProcessLogStore::isHexID(c.id), c.valid);
    }
    TestEnvironment env;
    StudyProcessLogStore store(env.root());
    EXPECT_FALSE(store.putJPEG("x", photoID + u'\n'));
    // A refused photo must leave nothing in the folder, so the id has to be checked before any
    // file is created.
    EXPECT_TRUE(QDir(store.pagesDir()).isEmpty());
}

TEST(StudyProcessLogStore, ManyThreadsAddWhileOneFlushes)
{
    TestEnvironment env;
    StudyProcessLogStore store(env.root());
    std::vector<std::thread> threads;
    // Four threads with 200 events each make 800, which also needs a default cap of at least 800.
    // A lost update in the shared list would show as a smaller count.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store] {
            for (int i = 0; i < 200; ++i)
                (void)store.add({{"kind", "hands"}, {"t", double(i)}});
        });
    }
    threads.emplace_back([&store] {
        for (int i = 0; i < 20; ++i)
            store.flush();
    });
    for (auto &t : threads)
        t.join();
    // The flushing thread may finish before the last add, so its writes prove nothing about the
    // final file. This flush after the joins brings the disk up to all 800.
    store.flush();
    EXPECT_EQ(store.storedEventCount(), 800);
    EXPECT_EQ(parsedFile(store.eventsPath()).value("events").toArray().size(), 800);
}
