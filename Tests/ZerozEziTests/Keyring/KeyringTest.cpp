/*
 * Exercises the keyring directly and through two of its users, the capability store and the
 * account gate, to show that secrets end up there and not in plain files. The fixture runs first
 * and skips the test unless the throwaway keyring is announced, then switches the secrets over to
 * the real one. Entries can outlast a test, so the direct tests use account names of their own.
 */
#include "Services/AccountGate.h"
#include "Services/CapabilityStore.h"
#include "Services/Keyring.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>
#include <thread>

// These tests talk to a real Secret Service. CTest runs them through
// Tests/Support/with-throwaway-keyring.sh, which gives them a private bus and a fresh keyring;
// anywhere else they skip, so that the user's own keyring is never touched.
class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP leaves SetUp and keeps the test body from running, so a stray run never
        // reaches the lines that write.
        if (qEnvironmentVariable("VOZE_THROWAWAY_KEYRING") != QStringLiteral("1"))
            GTEST_SKIP() << "needs the throwaway keyring of with-throwaway-keyring.sh";
        Secrets::install(nullptr); // the real keyring
    }
    const QString service = QStringLiteral("com.tamrel.zizivizo.test");
    Keyring keyring;
};

TEST_F(KeyringTest, WriteReadOverwriteRemove)
{
    EXPECT_EQ(keyring.read(service, QStringLiteral("absent")), std::nullopt);
    // Removing an entry that isn't there counts as success, so callers need no read beforehand.
    EXPECT_TRUE(keyring.remove(service, QStringLiteral("absent")));

    ASSERT_TRUE(keyring.write(service, QStringLiteral("k"), QStringLiteral("密钥 sk-1")));
    EXPECT_EQ(keyring.read(service, QStringLiteral("k")), QStringLiteral("密钥 sk-1"));
    ASSERT_TRUE(keyring.write(service, QStringLiteral("k"), QStringLiteral("sk-2")));
    EXPECT_EQ(keyring.read(service, QStringLiteral("k")), QStringLiteral("sk-2"));
    // Entries are told apart by service and account.
    EXPECT_EQ(keyring.read(QStringLiteral("com.tamrel.other"), QStringLiteral("k")), std::nullopt);
    EXPECT_TRUE(keyring.remove(service, QStringLiteral("k")));
    EXPECT_EQ(keyring.read(service, QStringLiteral("k")), std::nullopt);
}

TEST_F(KeyringTest, WorksFromAThreadWithoutEventLoop)
{
    std::optional<QString> seen;
    bool written = false;
    // A plain std::thread runs no Qt event loop, so a keyring call that relied on one to deliver
    // its reply would not get it here.
    std::thread worker([&] {
        written = keyring.write(service, QStringLiteral("t"), QStringLiteral("from a worker"));
        seen = keyring.read(service, QStringLiteral("t"));
    });
    worker.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(seen, QStringLiteral("from a worker"));
}

TEST_F(KeyringTest, AnAbandonedCallStillFinishesInOrder)
{
    // With a wait of zero the result may be either value, which is why it is thrown away and the
    // read below is the check.
    Keyring impatient(std::chrono::milliseconds(0));
    (void)impatient.write(service, QStringLiteral("late"), QStringLiteral("v1")); // the caller stops waiting
    // Jobs run one after another, so this read sees the abandoned write done.
    EXPECT_EQ(keyring.read(service, QStringLiteral("late")), QStringLiteral("v1"));
}

TEST_F(KeyringTest, CapabilityKeysAndFlagsLiveInTheKeyring)
{
    TestEnvironment env;
    CapabilityStore::Doc doc = CapabilityStore::Doc::defaults();
    doc.personal = {{{"id", "acct-1"}, {"apiKey", "sk-real"}}};
    // The result is an error when saving fails, so false means saved.
    ASSERT_FALSE(CapabilityStore::save(doc));
    QFile file(CapabilityStore::path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("sk-real"));
    EXPECT_EQ(keyring.read(CapabilityStore::secretService, QStringLiteral("personal:acct-1")), QStringLiteral("sk-real"));

    EXPECT_FALSE(CapabilityStore::isPicked(CapabilityKind::Tts));
    CapabilityStore::setPicked(CapabilityKind::Tts, true);
    EXPECT_TRUE(CapabilityStore::isPicked(CapabilityKind::Tts));
    CapabilityStore::setPicked(CapabilityKind::Tts, false);
    EXPECT_FALSE(CapabilityStore::isPicked(CapabilityKind::Tts));
}

TEST_F(KeyringTest, AccountTokenLivesInTheKeyring)
{
    TestEnvironment env;
    // The first read hands back the token from this file and deletes the file; after that the
    // keyring is the source.
    const QString old = env.writeFile(QStringLiteral("home/.rodaza/family_token"), "tok-old");
    EXPECT_EQ(AccountGate::persistedToken(), QStringLiteral("tok-old"));
    EXPECT_FALSE(QFile::exists(old));
    AccountGate::persistTokenToDisk(QStringLiteral("tok-new"));
    EXPECT_EQ(keyring.read(AccountGate::tokenService, AccountGate::tokenAccount), QStringLiteral("tok-new"));
    EXPECT_EQ(AccountGate::persistedToken(), QStringLiteral("tok-new"));
}
