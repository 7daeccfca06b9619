#include "Clients/AccountSession.h"
#include "Records/KeyStore.h"
#include "Records/SettingsStore.h"
#include "Services/AccountGate.h"
#include "Services/Keyring.h"
#include "Support/FileChecks.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "Support/WithoutSecretService.h"

#include <QFile>

#include <gtest/gtest.h>

// The records against a real Secret Service. CTest runs this binary through
// Tests/Support/with-throwaway-keyring.sh (a private bus and a fresh keyring); anywhere else
// the keyring cases skip, so that the user's own keyring is never touched.
namespace {

QByteArray oldSettings()
{
    return bytesOf(QStringLiteral(VOZE_TEST_DATA_DIR "/../Records/settings/family-era.json"));
}

}

class RecordsKeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("VOZE_THROWAWAY_KEYRING") != QStringLiteral("1"))
            GTEST_SKIP() << "needs the throwaway keyring of with-throwaway-keyring.sh";
    }
    QString root() const { return env.root() + QStringLiteral("/data/Zizivizo"); }

    TestEnvironment env;
    Keyring keyring;
};

TEST_F(RecordsKeyringTest, TheModelKeyLivesInTheKeyring)
{
    KeyStore store(root(), keyring, [this] { return !keyring.isAvailable(); });
    EXPECT_TRUE(runTask(store.save(QStringLiteral(" sk-real-123\n"))));
    EXPECT_EQ(runTask(keyring.read(KeyStore::service, KeyStore::account)), QStringLiteral("sk-real-123"));
    EXPECT_FALSE(QFile::exists(store.filePath()));
    KeyStore next(root(), keyring, [this] { return !keyring.isAvailable(); });
    EXPECT_EQ(runTask(next.load()), QStringLiteral("sk-real-123"));

    // A key an older run left in the file moves in and the file goes.
    env.writeFile(QStringLiteral("data/Zizivizo/model.key"), "sk-from-file");
    EXPECT_EQ(runTask(next.load()), QStringLiteral("sk-from-file"));
    EXPECT_EQ(runTask(keyring.read(KeyStore::service, KeyStore::account)), QStringLiteral("sk-from-file"));
    EXPECT_FALSE(QFile::exists(next.filePath()));

    EXPECT_TRUE(runTask(next.save(QString())));
    EXPECT_EQ(runTask(keyring.read(KeyStore::service, KeyStore::account)), std::nullopt);
    EXPECT_EQ(runTask(next.load()), QString());
}

TEST_F(RecordsKeyringTest, TheAccountTokenLivesInTheKeyring)
{
    AccountSession session(keyring, {{QStringLiteral("RODAZA_HOME"), env.rodazaHome()}});
    EXPECT_EQ(runTask(session.saveSession(QStringLiteral("tok-real"), QStringLiteral("a@b.c"), QStringLiteral("123456"), 7)),
              AccountSession::TokenKept::Keyring);
    EXPECT_EQ(runTask(keyring.read(AccountGate::tokenService, AccountGate::tokenAccount)), QStringLiteral("tok-real"));
    EXPECT_FALSE(bytesOf(session.sessionPath()).contains("tok-real"));
    const SavedLogin expected{QStringLiteral("tok-real"), QStringLiteral("a@b.c"), QStringLiteral("123456"), 7};
    EXPECT_EQ(runTask(session.loadSession()), expected);
    EXPECT_TRUE(runTask(session.clearSession()));
    EXPECT_EQ(runTask(keyring.read(AccountGate::tokenService, AccountGate::tokenAccount)), std::nullopt);
}

TEST_F(RecordsKeyringTest, OldSettingsSecretsMoveIntoTheKeyring)
{
    env.writeFile(QStringLiteral("data/Zizivizo/settings.json"), oldSettings());
    SettingsStore store(root(), keyring);
    const auto loaded = runTask(store.load({}));
    EXPECT_TRUE(loaded.secretsNotKept.isEmpty());
    EXPECT_EQ(runTask(keyring.read(SettingsStore::secretService, SettingsStore::secretAccount(QStringLiteral("xfyunKey")))),
              QStringLiteral("xf-key-old"));
    EXPECT_FALSE(bytesOf(store.path()).contains("xf-key-old"));
    SettingsStore next(root(), keyring);
    EXPECT_EQ(runTask(next.load({})).settings, loaded.settings);
}

// Runs in a copy of this executable whose session bus leads nowhere (below): no Secret Service
// answers there.
TEST(RecordsWithoutKeyring, KeepWhatTheyMayAndSaySo)
{
    if (!insideWithoutSecretService())
        GTEST_SKIP() << "runs inside RecordsWithoutASecretService";
    TestEnvironment env;
    Keyring keyring;
    const QString root = env.root() + QStringLiteral("/data/Zizivizo");

    // The model key waits in a file only the owner may read.
    KeyStore store(root, keyring, [&keyring] { return !keyring.isAvailable(); });
    EXPECT_TRUE(runTask(store.save(QStringLiteral("sk-alone"))));
    EXPECT_TRUE(runTask(store.save(QStringLiteral("sk-alone-2"))));
    EXPECT_EQ(bytesOf(store.filePath()), QByteArray("sk-alone-2"));
    EXPECT_EQ(modeOf(store.filePath()), 0600);
    EXPECT_EQ(modeOf(root), 0700);
    EXPECT_EQ(runTask(store.load()), QStringLiteral("sk-alone-2"));

    // The login keeps its token in the first pair only, privately.
    AccountSession session(keyring, {});
    EXPECT_EQ(runTask(session.saveSession(QStringLiteral("tok-alone"), QString(), QString(), std::nullopt)),
              AccountSession::TokenKept::PrivateFile);
    EXPECT_EQ(modeOf(session.sessionTargets().first().session), 0600);
    EXPECT_FALSE(bytesOf(session.sessionTargets().last().session).contains("tok-alone"));
    EXPECT_EQ(runTask(session.loadSession()).token, QStringLiteral("tok-alone"));

    // Settings secrets are not written to the file: the store says which it could not keep.
    env.writeFile(QStringLiteral("data/Zizivizo/settings.json"), oldSettings());
    SettingsStore settings(root, keyring);
    const auto loaded = runTask(settings.load({}));
    EXPECT_TRUE(loaded.secretsNotKept.contains(QStringLiteral("xfyunKey")));
    DeskSettings changed = loaded.settings;
    changed.xfyunPassword = QStringLiteral("pw-new");
    const auto saved = runTask(settings.save(changed));
    EXPECT_TRUE(saved.secretsNotKept.contains(QStringLiteral("xfyunPassword")));
    EXPECT_FALSE(bytesOf(settings.path()).contains("pw-new"));
}

TEST(RecordsWithoutASecretService, KeepWhatTheyMayAndSaySo)
{
    if (insideWithoutSecretService())
        GTEST_SKIP() << "already the copy";
    TestEnvironment env;
    const ChildRun copy = rerunWithoutSecretService(QStringLiteral("RecordsWithoutKeyring.*"), env.root());
    ASSERT_TRUE(copy.finished);
    EXPECT_EQ(copy.exitCode, 0) << copy.output.toStdString();
    EXPECT_TRUE(copy.output.contains("[  PASSED  ] 1 test")) << copy.output.toStdString();
    EXPECT_FALSE(copy.output.contains("SKIPPED")) << copy.output.toStdString();
    EXPECT_EQ(copy.output.count("model key: no Secret Service answers"), 1) << "one warning line";
}
