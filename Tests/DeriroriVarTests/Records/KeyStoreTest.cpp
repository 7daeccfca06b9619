/*
 * Checks whether KeyStore puts the model key into the keyring or into the file model.key, and when
 * the key moves from one to the other. Each store gets a secrets backend and a callback that says
 * whether the keyring is absent; only with an absent keyring does a refused write go to the file.
 * On loading, a key in the file wins over the keyring entry, and it moves there once the keyring
 * takes it. The calls are asynchronous, so runTask waits for each result.
 */
#include "Records/KeyStore.h"
#include "Services/MemorySecrets.h"
#include "Support/FileChecks.h"
#include "Support/Printers.h"
#include "Support/RefusingSecrets.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

class KeyStoreTest : public ::testing::Test {
protected:
    QString root() const { return env.root() + QStringLiteral("/data/Zizivizo"); }
    QString file() const { return root() + QStringLiteral("/model.key"); }
    // Looks into the memory backend directly, so a test sees what was really stored and not what
    // KeyStore reports.
    std::optional<QString> kept() const { return secrets.peek(KeyStore::service, KeyStore::account); }

    TestEnvironment env;
    MemorySecrets secrets;
    bool keyringAbsent = false;
    // Must stay the last member: members are initialised in the order of their declaration, and
    // this one uses env through root() and also secrets. The callback reads keyringAbsent at each
    // call, not once at construction.
    KeyStore store{root(), secrets, [this] { return keyringAbsent; }};
};

TEST_F(KeyStoreTest, AKeyIsKeptTrimmedInTheKeyringAndNowhereElse)
{
    EXPECT_TRUE(runTask(store.save(QStringLiteral("  sk-abc123 \n"))));
    EXPECT_EQ(kept(), QStringLiteral("sk-abc123"));
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_EQ(runTask(store.load()), QStringLiteral("sk-abc123"));

    // Trimming leaves nothing of this text, so the save counts as clearing the key and removes the
    // entry instead of storing an empty one.
    EXPECT_TRUE(runTask(store.save(QStringLiteral(" \t"))));
    EXPECT_EQ(kept(), std::nullopt);
    EXPECT_EQ(runTask(store.load()), QString());
}

TEST_F(KeyStoreTest, AKeyLeftInTheFileMovesIntoTheKeyring)
{
    env.writeFile(QStringLiteral("data/Zizivizo/model.key"), "sk-from-file\n");
    EXPECT_EQ(runTask(store.load()), QStringLiteral("sk-from-file"));
    EXPECT_EQ(kept(), QStringLiteral("sk-from-file"));
    EXPECT_FALSE(QFile::exists(file())) << "the file goes once the keyring holds the key";
}

TEST_F(KeyStoreTest, AFileThatIsNoTextIsNoKey)
{
    // The bytes FF and FE occur nowhere in UTF-8, so the file cannot be decoded. The load must
    // then give an empty key and not the readable start "sk-".
    env.writeFile(QStringLiteral("data/Zizivizo/model.key"), QByteArray("sk-\xff\xfe", 5));
    EXPECT_EQ(runTask(store.load()), QString());
}

TEST_F(KeyStoreTest, AKeyringThatAnswersAndRefusesKeepsNoKeyAnywhere)
{
    RefusingSecrets refusing;
    // The callback says that the keyring is there, so its refusal is final: the save fails, and
    // the key is not put into the file instead.
    KeyStore guarded(root(), refusing, [] { return false; });
    EXPECT_FALSE(runTask(guarded.save(QStringLiteral("sk-refused"))));
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(KeyStoreTest, WithoutASecretServiceTheKeyWaitsInAPrivateFile)
{
    RefusingSecrets away;
    // The backend refuses as in the test before, but now the keyring counts as absent, so the save
    // succeeds by way of the file. The fixture's store has the same root and finds that file
    // further down.
    KeyStore alone(root(), away, [] { return true; });
    EXPECT_TRUE(runTask(alone.save(QStringLiteral("sk-alone"))));
    EXPECT_EQ(bytesOf(file()), QByteArray("sk-alone"));
    EXPECT_EQ(modeOf(file()), 0600);
    EXPECT_EQ(modeOf(root()), 0700);
    EXPECT_EQ(runTask(alone.load()), QStringLiteral("sk-alone"));
    EXPECT_TRUE(QFile::exists(file())) << "still no keyring to take it";

    // The keyring is back: the next load moves the key there.
    EXPECT_EQ(runTask(store.load()), QStringLiteral("sk-alone"));
    EXPECT_EQ(kept(), QStringLiteral("sk-alone"));
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(KeyStoreTest, TheFileIsNewerThanAnOldKeyringEntry)
{
    // Saved while the keyring was away, after an older key had reached it.
    ASSERT_TRUE(runTask(secrets.write(KeyStore::service, KeyStore::account, QStringLiteral("sk-old"))));
    env.writeFile(QStringLiteral("data/Zizivizo/model.key"), "sk-new");
    EXPECT_EQ(runTask(store.load()), QStringLiteral("sk-new"));
    EXPECT_EQ(kept(), QStringLiteral("sk-new"));
}

TEST_F(KeyStoreTest, ASaveDuringASlowLoadWins)
{
    ASSERT_TRUE(runTask(secrets.write(KeyStore::service, KeyStore::account, QStringLiteral("sk-old"))));
    // The delay keeps the load unfinished while the save starts. Without it the load could be done
    // first, and the two would never overlap.
    secrets.setDelay(std::chrono::milliseconds(20));
    auto loading = store.load();
    EXPECT_FALSE(loading.isReady()) << "the load waits on the keyring";
    auto saving = store.save(QStringLiteral("sk-typed"));
    // The load began first and would have found sk-old, but it must hand out the key saved in the
    // meantime.
    EXPECT_EQ(runTask(std::move(loading)), QStringLiteral("sk-typed"));
    EXPECT_TRUE(runTask(std::move(saving)));
    EXPECT_EQ(kept(), QStringLiteral("sk-typed")) << "the old key is written nowhere";
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(KeyStoreTest, ClearingRemovesTheFileCopyToo)
{
    // A copy left behind would bring the cleared key back, since the next load prefers the file to
    // the keyring.
    env.writeFile(QStringLiteral("data/Zizivizo/model.key"), "sk-stale");
    EXPECT_TRUE(runTask(store.save(QString())));
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_EQ(runTask(store.load()), QString());
}
