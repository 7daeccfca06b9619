#include "Store/CropqStore.h"

#include "Support/Files.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class CropqStoreTest : public ::testing::Test {
protected:
    TestEnvironment env;
    QString folder = env.root() + QStringLiteral("/data/cropq");

    [[nodiscard]] QByteArray eventFile() const { return Files::readAll(folder + QStringLiteral("/cropq.jsonl")).bytes; }
    [[nodiscard]] bool eventFileExists() const { return QFileInfo::exists(folder + QStringLiteral("/cropq.jsonl")); }
};

QString event(const QString &id)
{
    return QStringLiteral(R"({"event_id":"%1","kind":"box_sent"})").arg(id);
}

// A line whose accounted size (bytes plus its line feed) is exactly n.
QString sized(qint64 n, char fill)
{
    return QString(n - 1, QLatin1Char(fill));
}

TEST_F(CropqStoreTest, RecordsNothingUntilThePupilAgrees)
{
    CropqStore store(folder);
    EXPECT_FALSE(store.isEnabled());
    store.append(event(QStringLiteral("a")));
    EXPECT_FALSE(QFileInfo::exists(folder));

    store.setEnabled(true);
    store.append(event(QStringLiteral("a")));
    store.append(QString());
    EXPECT_EQ(eventFile(), event(QStringLiteral("a")).toUtf8() + "\n\n");
    EXPECT_EQ(store.lines(), QStringList{event(QStringLiteral("a"))});
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/cropq.jsonl")).permissions() & 0x0077, 0);

    const QString id = store.installId();
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toLower());
    store.setLastUploadAt(QDateTime::fromSecsSinceEpoch(1765000000, Qt::UTC));

    // Off deletes what waits; on again keeps the identifier and upload time, not the events.
    store.setEnabled(false);
    EXPECT_FALSE(eventFileExists());
    store.setEnabled(true);
    CropqStore again(folder);
    EXPECT_TRUE(again.isEnabled());
    EXPECT_EQ(again.installId(), id);
    EXPECT_EQ(again.lastUploadAt(), QDateTime::fromSecsSinceEpoch(1765000000, Qt::UTC));
    EXPECT_TRUE(again.lines().isEmpty());
}

TEST_F(CropqStoreTest, ReadsPreferencesLeniently)
{
    struct Case {
        const char *name;
        QByteArray prefs;
        bool enabled;
        QString install;
        bool uploaded;
    };
    const Case cases[] = {
        {"all members", R"({"help_improve_crop":true,"install_id":"abc","last_upload_at":1765000000.5})", true,
         QStringLiteral("abc"), true},
        {"consent as text is ignored", R"({"help_improve_crop":"true"})", false, {}, false},
        {"upload time zero is never", R"({"help_improve_crop":true,"last_upload_at":0})", true, {}, false},
        {"negative upload time is never", R"({"last_upload_at":-5})", false, {}, false},
        {"not JSON", "help_improve_crop=true", false, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Files::writeAtomically(folder + QStringLiteral("/cropq.json"), c.prefs));
        CropqStore store(folder);
        EXPECT_EQ(store.isEnabled(), c.enabled);
        EXPECT_EQ(store.lastUploadAt().has_value(), c.uploaded);
        if (!c.install.isEmpty()) {
            EXPECT_EQ(store.installId(), c.install);
        }
    }
}

// The file holds at most 2 MiB counted as bytes plus one line feed per line; the oldest lines
// go first, and a line too big alone leaves no file.
TEST_F(CropqStoreTest, KeepsTheNewestTwoMebibytes)
{
    struct Case {
        const char *name;
        QList<qint64> sizes;
        QList<char> kept;
    };
    const qint64 half = CropqStore::capBytes / 2;
    const Case cases[] = {
        {"exactly the cap", {half, half}, {'a', 'b'}},
        {"one byte over drops the oldest", {half, half + 1}, {'b'}},
        {"several oldest go", {half / 2, half / 2, half, half}, {'c', 'd'}},
        {"one line over the cap alone", {CropqStore::capBytes + 1}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        CropqStore store(folder);
        store.setEnabled(true);
        char fill = 'a';
        for (const qint64 size : c.sizes)
            store.append(sized(size, fill++));
        QList<char> kept;
        for (const QString &line : store.lines())
            kept.append(line.at(0).toLatin1());
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(eventFileExists(), !c.kept.isEmpty());
        EXPECT_LE(eventFile().size(), CropqStore::capBytes);
    }
}

TEST_F(CropqStoreTest, RemovesOnlyTheGivenEvents)
{
    CropqStore store(folder);
    store.setEnabled(true);
    store.append(event(QStringLiteral("a")));
    store.append(QStringLiteral("not json"));
    store.append(event(QStringLiteral("b")));
    // As if appended while an upload of a and b was under way.
    store.append(event(QStringLiteral("c")));

    store.removeEventIds({});
    EXPECT_EQ(store.lines().size(), 4);
    store.removeEventIds({QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(store.lines(), (QStringList{QStringLiteral("not json"), event(QStringLiteral("c"))}));

    store.append(event(QStringLiteral("d")));
    EXPECT_EQ(CropqStore::eventId(QStringLiteral(R"({"event_id":""})")), QString());
    EXPECT_EQ(CropqStore::eventId(QStringLiteral(R"({"event_id":5})")), std::nullopt);
    EXPECT_EQ(CropqStore::eventId(QStringLiteral("not json")), std::nullopt);

    QFile::remove(folder + QStringLiteral("/cropq.jsonl"));
    store.append(event(QStringLiteral("e")));
    store.removeEventIds({QStringLiteral("e")});
    EXPECT_FALSE(eventFileExists());
}

// A line torn by a write cut short, or not UTF-8, goes alone: the events around it stay, the
// next event lands whole, and the cap holds from then on.
TEST_F(CropqStoreTest, ATornLineGoesAloneAndTheCapHolds)
{
    const QByteArray a = event(QStringLiteral("a")).toUtf8();
    const QByteArray c = event(QStringLiteral("c")).toUtf8();
    struct Case {
        const char *name;
        QByteArray before;
        QStringList lines;  // before the append of c
        QByteArray after;   // the file after it
    };
    const Case cases[] = {
        {"not UTF-8 between two events", a + "\n\xff\xfe{\"event_id\":\"x\"}\n" + a + "\n", {event("a"), event("a")},
         a + "\n" + a + "\n" + c + "\n"},
        {"a character cut short at the end", a + "\n{\"event_id\":\"\xe9\xa2", {event("a")}, a + "\n" + c + "\n"},
        // Cut at a whole character it reads as a line that is no event: it stays, unsent.
        {"cut between characters at the end", a + "\n{\"event_id\":\"b", {event("a"), "{\"event_id\":\"b"},
         a + "\n{\"event_id\":\"b\n" + c + "\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        QDir(folder).removeRecursively();
        CropqStore store(folder);
        store.setEnabled(true);
        ASSERT_TRUE(Files::writeAtomically(folder + QStringLiteral("/cropq.jsonl"), k.before));
        EXPECT_EQ(store.lines(), k.lines);
        store.append(event(QStringLiteral("c")));
        EXPECT_EQ(eventFile(), k.after);
    }

    // Before, a torn line made every later trim read no lines, and the file grew for good.
    QDir(folder).removeRecursively();
    CropqStore store(folder);
    store.setEnabled(true);
    ASSERT_TRUE(Files::writeAtomically(folder + QStringLiteral("/cropq.jsonl"), "\xff torn\n"));
    const qint64 half = CropqStore::capBytes / 2;
    for (char fill : {'a', 'b', 'c'}) {
        store.append(sized(half, fill));
        EXPECT_LE(eventFile().size(), CropqStore::capBytes);
    }
    EXPECT_EQ(store.lines(), (QStringList{sized(half, 'b'), sized(half, 'c')}));

    // A file far past the cap, left by an older build, is brought under it by one append.
    ASSERT_TRUE(Files::writeAtomically(folder + QStringLiteral("/cropq.jsonl"),
                                       (a + "\n").repeated(int(3 * CropqStore::capBytes / (a.size() + 1)))));
    store.append(event(QStringLiteral("c")));
    EXPECT_LE(eventFile().size(), CropqStore::capBytes);
    EXPECT_EQ(store.lines().constLast(), event(QStringLiteral("c")));
}

TEST_F(CropqStoreTest, AnEventFileThatCannotBeReadStaysAsItIs)
{
    CropqStore store(folder);
    store.setEnabled(true);
    const QString path = folder + QStringLiteral("/cropq.jsonl");
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
    EXPECT_TRUE(store.lines().isEmpty());
    store.append(event(QStringLiteral("a")));
    store.removeEventIds({QStringLiteral("a")});
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/inside")).isDir());
}

TEST(CropqParams, VersionTrimsTheMarketingVersion)
{
    EXPECT_EQ(CropqParams::version(QStringLiteral(" 2.3\n")), QStringLiteral("mac-2.3"));
    EXPECT_EQ(CropqParams::version(QStringLiteral(" \t\n")), QStringLiteral("mac-0.7"));
    EXPECT_EQ(CropqParams::version(QString()), QStringLiteral("mac-0.7"));
    EXPECT_FALSE(CropqDevice::model().isEmpty());
}

// A kill mid-append leaves a torn last line; it costs only itself, the store keeps working, and
// what a cut-short rewrite left beside the records is swept when the store opens.
TEST_F(CropqStoreTest, ATornLineCostsOnlyItself)
{
    {
        CropqStore store(folder);
        store.setEnabled(true);
        store.append(event(QStringLiteral("a")));
    }
    env.writeFile(QStringLiteral("data/cropq/cropq.json.Q1w2E3"), "{\"install_id\":\"secret-copy\"}");
    env.writeFile(QStringLiteral("data/cropq/cropq.jsonl.tmp.R4t5Y6"), "{\"event_id\":\"copy\"}\n");
    QFile file(folder + QStringLiteral("/cropq.jsonl"));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("\xff\xfe not text\n{\"event_id\":\"torn\",\"ki");
    file.close();

    CropqStore store(folder);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/cropq.json.Q1w2E3")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/cropq.jsonl.tmp.R4t5Y6")));
    ASSERT_FALSE(store.lines().isEmpty());
    EXPECT_EQ(store.lines().first(), event(QStringLiteral("a")));
    store.append(event(QStringLiteral("b")));
    const QStringList lines = store.lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.first(), event(QStringLiteral("a")));
    EXPECT_EQ(CropqStore::eventId(lines.at(1)), std::nullopt) << "the torn piece is no event";
    EXPECT_EQ(lines.last(), event(QStringLiteral("b"))) << "not glued to the torn piece";
}

} // namespace
