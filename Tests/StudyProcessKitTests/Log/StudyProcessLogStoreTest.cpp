#include "Log/StudyProcessLogStore.h"
#include "Support/FileChecks.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

QJsonObject parsedFile(const QString &path)
{
    return QJsonDocument::fromJson(bytesOf(path)).object();
}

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
    const QJsonObject numbered = store.add({{"id", 7}});
    EXPECT_EQ(numbered.value("id"), QJsonValue(7));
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
    store.updateText(QStringLiteral("7"), QStringLiteral("正在看 数学"));
    store.updateText(QStringLiteral("nobody"), QStringLiteral("x"));
    const QList<QJsonObject> events = store.snapshot();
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
    const QJsonObject expected{{"id", "a"}, {"kind", "hands"}, {"t", 1.5}, {"qa_kind", "ask"}, {"live", true}};
    EXPECT_EQ(store.snapshot(), QList<QJsonObject>{expected});
}

TEST(StudyProcessLogStore, FlushWritesAPrivateDocumentThatTheNextStoreLoads)
{
    TestEnvironment env;
    const QString root = env.root() + QStringLiteral("/data/companion");
    {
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
    EXPECT_EQ(again.snapshot().at(0).value("t").toDouble(), 1734000000.25);
    EXPECT_EQ(again.snapshot().at(1).value("text").toString(), QStringLiteral("这一页停得比较久"));
}

TEST(StudyProcessLogStore, DocumentsOfTheWrongShapeLoadEmpty)
{
    struct Case {
        const char *name;
        QByteArray document;
    };
    const Case cases[] = {
        {"an element that is no object", R"({"events": [{"kind": "page"}, 3]})"},
        {"events not a list", R"({"events": {"kind": "page"}})"},
        {"a list at the top", R"([{"kind": "page"}])"},
        {"not JSON", "{\"events\": ["},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        env.writeFile(QStringLiteral("events.json"), c.document);
        StudyProcessLogStore store(env.root());
        EXPECT_EQ(store.storedEventCount(), 0);
        (void)store.add({{"kind", "hands"}});
        store.flush();
        EXPECT_EQ(parsedFile(store.eventsPath()).value("events").toArray().size(), 1) << "the next flush replaces it";
    }
}

TEST(StudyProcessLogStore, AFailedFlushKeepsTheOldDocument)
{
    TestEnvironment env;
    StudyProcessLogStore store(env.root());
    (void)store.add({{"kind", "page"}});
    store.flush();
    const QByteArray before = bytesOf(store.eventsPath());
    // A folder where the temporary document goes makes the move fail.
    ASSERT_TRUE(QDir().mkpath(store.eventsPath() + QStringLiteral(".tmp/blocker")));
    (void)store.add({{"kind", "hands"}});
    store.flush();
    EXPECT_EQ(bytesOf(store.eventsPath()), before);
    EXPECT_EQ(store.storedEventCount(), 2) << "the list in memory stays";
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
    const QString escaping = QStringLiteral("fedcba9876543210fedcba9876543210");
    ASSERT_TRUE(QFile::link(secret, store.pagesDir() + u'/' + escaping + QStringLiteral(".jpg")));
    const QString inside = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    ASSERT_TRUE(QFile::link(store.pagesDir() + u'/' + photoID + QStringLiteral(".jpg"),
                            store.pagesDir() + u'/' + inside + QStringLiteral(".jpg")));
    env.writeFile(QStringLiteral("companion/pages/") + photoID.toUpper() + QStringLiteral(".jpg"), "upper");

    struct Case {
        const char *name;
        QString id;
        std::optional<QByteArray> expected;
    };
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
    EXPECT_TRUE(QDir(store.pagesDir()).isEmpty());
}

TEST(StudyProcessLogStore, ManyThreadsAddWhileOneFlushes)
{
    TestEnvironment env;
    StudyProcessLogStore store(env.root());
    std::vector<std::thread> threads;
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
    store.flush();
    EXPECT_EQ(store.storedEventCount(), 800);
    EXPECT_EQ(parsedFile(store.eventsPath()).value("events").toArray().size(), 800);
}
