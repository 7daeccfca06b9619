/*
 * Tests the store that keeps the weekly key in the keyring and its dates, status, base, device id
 * and mint stamp in a JSON file. Tests put data in through the store's own calls, or write the
 * file and keyring directly, then read it back with peek. Calling kit.restart in between puts a
 * fresh store over the same file and keyring, which separates what was saved from what was only in
 * memory. Expiry is measured against the kit's clock, not the real time.
 */
#include "WeeklyKeyKit.h"

#include "Services/AccountPrefsSync.h"
#include "Services/SharedDefaults.h"
#include "Support/FileChecks.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The form of a device id: an upper-case UUID without braces.
const QString metaKeyPattern = QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");

class SystemFallbackStoreTest : public ::testing::Test {
protected:
    WeeklyKeyPeek peek() { return runTask(kit.store->peek()); }
    // Days may be fractions and are cut to whole seconds; the default of 7 gives 604800.
    bool remember(const QString &key, double expiresInDays = 7, const QString &base = QStringLiteral("https://llm.example.com/v1"))
    {
        return runTask(kit.store->remember(key, kit.now.addSecs(qint64(expiresInDays * 86400)),
                                           QStringLiteral("refreshed"), base));
    }

    WeeklyKeyKit kit;
};

// Peeking is free of side effects, unlike asking for the device id, which creates the file.
TEST_F(SystemFallbackStoreTest, AFirstRunHasNoKey)
{
    EXPECT_EQ(peek(), WeeklyKeyPeek{});
    EXPECT_FALSE(QFile::exists(kit.store->metaPath())) << "reading writes nothing";
}

// An expiry date decides when there is a readable one. Otherwise the fetch date does, with a life
// of seven days, and with neither date the key is not valid.
TEST_F(SystemFallbackStoreTest, ValidityFollowsTheStoredDates)
{
    struct Case {
        const char *name;
        QString key = QStringLiteral("sk-week-1234");
        std::optional<double> expiresDays = {};
        std::optional<double> fetchedDays = {};
        QString rawExpiry = {}; // written as it stands when set
        bool valid = false;
    };
    // The two unreadable expiries lie on 5 December, four days after the kit's start. Had they
    // been accepted, those keys would be valid, so the expected false shows they were ignored.
    const Case cases[] = {
        {.name = "expiry ahead", .expiresDays = 0.5, .valid = true},
        {.name = "expiry passed", .expiresDays = -0.001},
        {.name = "no expiry, fetched six days ago", .fetchedDays = -6, .valid = true},
        {.name = "no expiry, fetched eight days ago", .fetchedDays = -8},
        {.name = "neither date"},
        {.name = "an expiry with a fraction reads as absent", .fetchedDays = -8,
         .rawExpiry = QStringLiteral("2026-12-05T00:00:00.5+08:00")},
        {.name = "an expiry without a zone reads as absent", .rawExpiry = QStringLiteral("2026-12-05T00:00:00")},
        {.name = "a blank key", .key = QStringLiteral(" \n"), .expiresDays = 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The status is there to prove that the file was loaded, even in rows where the key is not
        // valid.
        QJsonObject meta{{"lastStatus", "refreshed"}};
        if (c.expiresDays)
            meta.insert("expiresAt", kit.iso(*c.expiresDays));
        if (!c.rawExpiry.isEmpty())
            meta.insert("expiresAt", c.rawExpiry);
        if (c.fetchedDays)
            meta.insert("fetchedAt", kit.iso(*c.fetchedDays));
        // Writing the file and keyring directly sets up states that remember would refuse, such as
        // a blank key.
        kit.writeMeta(meta);
        (void)runTask(kit.secrets.held.write(SystemFallbackStore::service, SystemFallbackStore::account, c.key));
        // The new store has to load both from scratch.
        kit.restart();
        const WeeklyKeyPeek p = peek();
        EXPECT_EQ(p.valid, c.valid);
        EXPECT_EQ(p.key, c.key.trimmed()) << "an expired key is still given";
        EXPECT_EQ(p.lastStatus, QStringLiteral("refreshed"));
    }
}

TEST_F(SystemFallbackStoreTest, ARetiredServiceBaseLoadsAsTheGateway)
{
    // The padding and the "/v1" show that the old base is recognised after trimming and with its
    // path. A base that is not retired, as below, is only trimmed.
    kit.writeMeta({{"llmBase", " " + SharedDefaults::legacyTamrelBase + "/v1\n"}});
    kit.restart();
    EXPECT_EQ(peek().base, WeeklyKeyKit::gateway);

    kit.writeMeta({{"llmBase", " https://llm.example.com/v1 "}});
    kit.restart();
    EXPECT_EQ(peek().base, QStringLiteral("https://llm.example.com/v1"));
}

TEST_F(SystemFallbackStoreTest, ARememberedKeyLivesInTheKeyringAndSurvivesARestart)
{
    ASSERT_TRUE(remember(QStringLiteral("  sk-week-ABCD\n"), 7));
    EXPECT_EQ(kit.secrets.weeklyKey(), QStringLiteral("sk-week-ABCD"));

    // Searching the raw bytes catches the key under whatever field name it might be written.
    const QByteArray file = Files::readAll(kit.store->metaPath()).bytes;
    EXPECT_FALSE(file.contains("sk-week")) << file.toStdString();
    // Only the owner may read or write the file.
    EXPECT_EQ(modeOf(kit.store->metaPath()), 0600);
    const QJsonObject meta = kit.meta();
    // The tail is the last four characters of the trimmed key.
    EXPECT_EQ(meta.value("keyTail").toString(), QStringLiteral("ABCD"));
    EXPECT_EQ(meta.value("lastStatus").toString(), QStringLiteral("refreshed"));
    EXPECT_EQ(meta.value("lastError").toString(), QString());
    EXPECT_EQ(meta.value("validityDays").toInt(), 7);
    // Exactly seven days after the kit's start at 08:00 on 1 December, written with the clock's
    // own offset.
    EXPECT_EQ(meta.value("expiresAt").toString(), QStringLiteral("2026-12-08T08:00:00+08:00"));
    EXPECT_EQ(meta.value("fetchedAt").toString(), QStringLiteral("2026-12-01T08:00:00+08:00"));
    EXPECT_EQ(meta.value("llmBase").toString(), QStringLiteral("https://llm.example.com/v1"));
    EXPECT_TRUE(QRegularExpression(metaKeyPattern).match(meta.value("deviceId").toString()).hasMatch());

    // From here on the values can only come from the file and the keyring.
    kit.restart();
    const WeeklyKeyPeek p = peek();
    EXPECT_EQ(p.key, QStringLiteral("sk-week-ABCD"));
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.expiresAt, kit.start.addDays(7));
    EXPECT_EQ(p.base, QStringLiteral("https://llm.example.com/v1"));
}

TEST_F(SystemFallbackStoreTest, OnlyAUsableKeyIsRemembered)
{
    // A key of nothing but white space is turned away before the keyring or the file is touched.
    EXPECT_FALSE(remember(QStringLiteral(" \t\n")));
    EXPECT_EQ(kit.secrets.weeklyKey(), std::nullopt);
    EXPECT_FALSE(QFile::exists(kit.store->metaPath()));

    // Three characters are still a key, but a four-character tail would give all of it away, so
    // none is written.
    ASSERT_TRUE(remember(QStringLiteral("abc")));
    EXPECT_EQ(kit.meta().value("keyTail").toString(), QString()) << "too short to show a tail";
}

TEST_F(SystemFallbackStoreTest, AKeyTheKeyringRefusesServesThisRunOnly)
{
    // A keyring that finds nothing and refuses each write, though removing succeeds.
    class Refusing final : public SecretStore {
    public:
        QCoro::Task<std::optional<QString>> read(QString, QString) override { co_return std::nullopt; }
        QCoro::Task<bool> write(QString, QString, QString) override { co_return false; }
        QCoro::Task<bool> remove(QString, QString) override { co_return true; }
    } refusing;
    // It shares the kit's root, so kit.meta() reads the file this store writes.
    SystemFallbackStore store(kit.root(), refusing, kit.clock, kit.env);
    // The call still succeeds because the key is held in memory. The refusal shows only in the
    // status, which becomes "keychain_error" in place of the "refreshed" passed in.
    ASSERT_TRUE(runTask(store.remember(QStringLiteral("sk-week-ABCD"), kit.now.addDays(7), QStringLiteral("refreshed"), {})));
    const WeeklyKeyPeek p = runTask(store.peek());
    EXPECT_EQ(p.key, QStringLiteral("sk-week-ABCD"));
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.lastStatus, QStringLiteral("keychain_error"));
    EXPECT_EQ(kit.meta().value("lastError").toString(), QStringLiteral("keychain_write"));

    // Memory was the only copy, so a second store finds no key.
    SystemFallbackStore restarted(kit.root(), refusing, kit.clock, kit.env);
    EXPECT_EQ(runTask(restarted.peek()).key, QString());
}

TEST_F(SystemFallbackStoreTest, ClearingForgetsTheKeyButKeepsItsDates)
{
    ASSERT_TRUE(remember(QStringLiteral("sk-week-ABCD")));
    // Taken before clearing, to show that the dates come through unchanged.
    const QJsonObject before = kit.meta();
    runTask(kit.store->clearKey());

    EXPECT_EQ(kit.secrets.weeklyKey(), std::nullopt);
    const WeeklyKeyPeek p = peek();
    EXPECT_EQ(p.key, QString());
    EXPECT_FALSE(p.valid);
    EXPECT_EQ(p.lastStatus, QStringLiteral("dropped"));
    EXPECT_EQ(p.base, QStringLiteral("https://llm.example.com/v1"));
    const QJsonObject meta = kit.meta();
    EXPECT_EQ(meta.value("expiresAt"), before.value("expiresAt"));
    EXPECT_EQ(meta.value("fetchedAt"), before.value("fetchedAt"));
    EXPECT_EQ(meta.value("keyTail").toString(), QString());
    EXPECT_EQ(meta.value("lastStatus").toString(), QStringLiteral("dropped"));

    // A restart proves that the key has left the keyring as well as the memory.
    kit.restart();
    EXPECT_EQ(peek().key, QString());
}

TEST_F(SystemFallbackStoreTest, AFailureKeepsTheKeyInHand)
{
    ASSERT_TRUE(remember(QStringLiteral("sk-week-ABCD")));
    // Sets both the status and the last error, and leaves the key, its tail and its validity
    // alone.
    runTask(kit.store->noteFailure(QStringLiteral("quota")));
    const WeeklyKeyPeek p = peek();
    EXPECT_EQ(p.key, QStringLiteral("sk-week-ABCD"));
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.lastStatus, QStringLiteral("quota"));
    const QJsonObject meta = kit.meta();
    EXPECT_EQ(meta.value("lastError").toString(), QStringLiteral("quota"));
    EXPECT_EQ(meta.value("keyTail").toString(), QStringLiteral("ABCD"));
}

TEST_F(SystemFallbackStoreTest, AKeyStaysOnlyForTheAccountAndBuildItWasMintedFor)
{
    // The defaults describe the stamped account and build, with white space round the token to
    // show that it is trimmed. The rows that expect a drop depart from them in one point.
    struct Case {
        const char *name;
        bool stamp = true;
        QString token = QStringLiteral(" tok-1\n");
        QString build = QStringLiteral("64");
        bool kept = false;
    };
    const Case cases[] = {
        {.name = "never stamped", .stamp = false},
        {.name = "another account", .token = QStringLiteral("tok-2")},
        {.name = "signed out", .token = QString()},
        {.name = "another build", .build = QStringLiteral("65")},
        {.name = "same token, trimmed, same build", .kept = true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(remember(QStringLiteral("sk-week-ABCD")));
        // The stamp lives in this file, so removing it keeps one row's stamp from vouching for the
        // next row's key.
        QFile::remove(kit.store->metaPath());
        if (c.stamp)
            kit.store->stampMint(QStringLiteral("tok-1"), QStringLiteral("64"));
        runTask(kit.store->dropIfStale(c.token, c.build));
        EXPECT_EQ(peek().key.isEmpty(), !c.kept);
        EXPECT_EQ(kit.secrets.weeklyKey().has_value(), c.kept);
    }
    // The last row kept its key, so its stamp is still there. The file holds a hash of the token
    // and not the token itself.
    EXPECT_EQ(kit.meta().value("tokenHash").toString(), AccountPrefsSync::tokenHash(QStringLiteral("tok-1")));
}

TEST_F(SystemFallbackStoreTest, TheDeviceIdIsMadeOnceAndKept)
{
    const QString id = kit.store->deviceId();
    EXPECT_TRUE(QRegularExpression(metaKeyPattern).match(id).hasMatch()) << id.toStdString();
    // Asking for the id creates the file, with nothing else in it but an empty status.
    EXPECT_EQ(kit.meta(), (QJsonObject{{"deviceId", id}, {"lastStatus", ""}}));
    kit.restart();
    EXPECT_EQ(kit.store->deviceId(), id);
    ASSERT_TRUE(remember(QStringLiteral("sk-week-ABCD")));
    EXPECT_EQ(kit.store->deviceId(), id) << "updates keep it";

    ASSERT_TRUE(QFile::remove(kit.store->metaPath()));
    // The file is the only home of the id: once it is gone, even the running store makes a new
    // one.
    EXPECT_NE(kit.store->deviceId(), id);
}

TEST_F(SystemFallbackStoreTest, TheMetaFileNeverKeepsAKeyAndKeepsWhatItDoesNotKnow)
{
    // Any update rewrites the file, and that is when both spellings of a stored key are removed
    // while the unknown "note" is carried over.
    kit.writeMeta({{"apiKey", "sk-planted"}, {"api_key", "sk-planted"}, {"note", "kept"}});
    ASSERT_TRUE(remember(QStringLiteral("sk-week-ABCD")));
    const QJsonObject meta = kit.meta();
    EXPECT_FALSE(meta.contains("apiKey"));
    EXPECT_FALSE(meta.contains("api_key"));
    EXPECT_EQ(meta.value("note").toString(), QStringLiteral("kept"));

    // A damaged file reads as empty and is replaced whole.
    ASSERT_TRUE(Files::writeAtomically(kit.store->metaPath(), "{not json", Files::Privacy::Private));
    kit.restart();
    // Broken JSON counts as no data, not as an error, and the next update writes a proper file
    // again.
    EXPECT_EQ(peek().lastStatus, QString());
    runTask(kit.store->noteFailure(QStringLiteral("unavailable")));
    EXPECT_EQ(kit.meta().value("lastStatus").toString(), QStringLiteral("unavailable"));
}

// Two peeks that overlap must wait for the same keyring answer instead of asking twice.
TEST_F(SystemFallbackStoreTest, ReadersAtStartUpShareOneKeyringRead)
{
    ASSERT_TRUE(remember(QStringLiteral("sk-week-ABCD")));
    kit.restart();
    // The delay keeps the first read open while the second peek starts. The counter is reset
    // afterwards so that earlier reads do not count.
    kit.secrets.held.setDelay(std::chrono::milliseconds(30));
    kit.secrets.reads = 0;
    // Both tasks start running when they are created, so they overlap before either is waited for.
    auto first = kit.store->peek();
    auto second = kit.store->peek();
    EXPECT_EQ(runTask(std::move(first)).key, QStringLiteral("sk-week-ABCD"));
    EXPECT_EQ(runTask(std::move(second)).key, QStringLiteral("sk-week-ABCD"));
    EXPECT_EQ(kit.secrets.reads, 1);
}

TEST_F(SystemFallbackStoreTest, ASlowKeyringCountsAsNoKeyForTheRun)
{
    ASSERT_TRUE(remember(QStringLiteral("sk-week-ABCD")));
    // The store waits 20 ms while the keyring takes 150 ms, so the first peek gives up and reports
    // no key.
    kit.restart(std::chrono::milliseconds(20));
    kit.secrets.held.setDelay(std::chrono::milliseconds(150));
    kit.secrets.reads = kit.secrets.answered = 0;
    EXPECT_EQ(peek().key, QString());
    // The late answer has to be in before the next peek, or that peek would prove nothing about
    // its being dropped.
    ASSERT_TRUE(runUntil([&] { return kit.secrets.answered == 1; }));
    EXPECT_EQ(peek().key, QString()) << "the late answer is dropped";
    // Giving up is final for this store; it does not ask the keyring again.
    EXPECT_EQ(kit.secrets.reads, 1);

    // The next fetched key serves at once.
    ASSERT_TRUE(remember(QStringLiteral("sk-week-EFGH")));
    EXPECT_EQ(peek().key, QStringLiteral("sk-week-EFGH"));
}

}
