/*
 * Runs the desk's records against real secret storage in three settings: a throwaway keyring, no
 * Secret Service at all, and a private bus on which the service starts halfway. For the last two,
 * an outer test starts this executable again with a filter that picks an inner test, then judges
 * the child by its exit code and output; the inner tests skip when they are run directly. The
 * RecordsOnTheBus children share one data folder and must run in order, because the first one
 * saves what the second reads and the third moves into the keyring.
 */
#include "Clients/AccountSession.h"
#include "Clients/SystemFallbackStore.h"
#include "Records/KeyStore.h"
#include "Records/SettingsStore.h"
#include "Services/AccountGate.h"
#include "Services/Keyring.h"
#include "Services/KeyringOrFile.h"
#include "Support/FileChecks.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SecretServiceBus.h"
#include "Support/TestEnvironment.h"
#include "Support/WithoutSecretService.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// The records against a real Secret Service. CTest runs this binary through
// Tests/Support/with-throwaway-keyring.sh (a private bus and a fresh keyring); anywhere else
// the keyring cases skip, so that the user's own keyring is never touched.
namespace {

// Settings of an old version with secrets in clear text, used as the starting file wherever
// secrets have to move out of settings.json.
QByteArray oldSettings()
{
    return bytesOf(QStringLiteral(VOZE_TEST_DATA_DIR "/../Records/settings/family-era.json"));
}

}

class RecordsKeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so none of the reads and writes below
        // reach a keyring unless the variable is exactly "1".
        if (qEnvironmentVariable("VOZE_THROWAWAY_KEYRING") != QStringLiteral("1"))
            GTEST_SKIP() << "needs the throwaway keyring of with-throwaway-keyring.sh";
    }
    QString root() const { return env.root() + QStringLiteral("/data/Zizivizo"); }

    TestEnvironment env;
    Keyring keyring;
};

TEST_F(RecordsKeyringTest, TheModelKeyLivesInTheKeyring)
{
    // The callback asks the keyring anew each time, so the store acts on the keyring's state at
    // that moment.
    KeyStore store(root(), keyring, [this] { return !keyring.isAvailable(); });
    EXPECT_TRUE(runTask(store.save(QStringLiteral(" sk-real-123\n"))));
    EXPECT_EQ(runTask(keyring.read(KeyStore::service, KeyStore::account)), QStringLiteral("sk-real-123"));
    EXPECT_FALSE(QFile::exists(store.filePath()));
    // A second store has nothing of the first one in memory, so the key it loads must come from
    // the keyring.
    KeyStore next(root(), keyring, [this] { return !keyring.isAvailable(); });
    EXPECT_EQ(runTask(next.load()), QStringLiteral("sk-real-123"));

    // A key an older run left in the file moves in and the file goes.
    env.writeFile(QStringLiteral("data/Zizivizo/model.key"), "sk-from-file");
    // The keyring still holds sk-real-123 at this point. The key in the file wins and replaces it,
    // as in the tests with the memory backend.
    EXPECT_EQ(runTask(next.load()), QStringLiteral("sk-from-file"));
    EXPECT_EQ(runTask(keyring.read(KeyStore::service, KeyStore::account)), QStringLiteral("sk-from-file"));
    EXPECT_FALSE(QFile::exists(next.filePath()));

    EXPECT_TRUE(runTask(next.save(QString())));
    EXPECT_EQ(runTask(keyring.read(KeyStore::service, KeyStore::account)), std::nullopt);
    EXPECT_EQ(runTask(next.load()), QString());
}

TEST_F(RecordsKeyringTest, TheAccountTokenLivesInTheKeyring)
{
    // RODAZA_HOME points into the test's own folder, so the session files are written there and
    // not in the user's home.
    AccountSession session(keyring, {{QStringLiteral("RODAZA_HOME"), env.rodazaHome()}});
    // The result tells where the token ended up, which a plain success would not show.
    EXPECT_EQ(runTask(session.saveSession(QStringLiteral("tok-real"), QStringLiteral("a@b.c"), QStringLiteral("123456"), 7)),
              AccountSession::TokenKept::Keyring);
    EXPECT_EQ(runTask(keyring.read(AccountGate::tokenService, AccountGate::tokenAccount)), QStringLiteral("tok-real"));
    EXPECT_FALSE(bytesOf(session.sessionPath()).contains("tok-real"));
    const SavedLogin expected{QStringLiteral("tok-real"), QStringLiteral("a@b.c"), QStringLiteral("123456"), 7};
    // The session file was just seen not to hold the token, so a full login here means that the
    // token was put back in from the keyring.
    EXPECT_EQ(runTask(session.loadSession()), expected);
    EXPECT_TRUE(runTask(session.clearSession()));
    EXPECT_EQ(runTask(keyring.read(AccountGate::tokenService, AccountGate::tokenAccount)), std::nullopt);
}

TEST_F(RecordsKeyringTest, OldSettingsSecretsMoveIntoTheKeyring)
{
    env.writeFile(QStringLiteral("data/Zizivizo/settings.json"), oldSettings());
    SettingsStore store(root(), keyring);
    const auto loaded = runTask(store.load({}));
    // An empty list means that each secret found in the file was taken by the keyring.
    EXPECT_TRUE(loaded.secretsNotKept.isEmpty());
    EXPECT_EQ(runTask(keyring.read(SettingsStore::secretService, SettingsStore::secretAccount(QStringLiteral("xfyunKey")))),
              QStringLiteral("xf-key-old"));
    // The load itself rewrites the file; no save is called in this test.
    EXPECT_FALSE(bytesOf(store.path()).contains("xf-key-old"));
    SettingsStore next(root(), keyring);
    // The second store reads a file without the secrets and must still arrive at equal settings,
    // by filling them in from the keyring.
    EXPECT_EQ(runTask(next.load({})).settings, loaded.settings);
}

// Runs in a copy of this executable whose session bus leads nowhere (below): no Secret Service
// answers there.
TEST(RecordsWithoutKeyring, KeepWhatTheyMayAndSaySo)
{
    // A plain TEST without the fixture above, whose SetUp would skip wherever the throwaway
    // keyring is not set up.
    if (!insideWithoutSecretService())
        GTEST_SKIP() << "runs inside RecordsWithoutASecretService";
    TestEnvironment env;
    Keyring keyring;
    const QString root = env.root() + QStringLiteral("/data/Zizivizo");

    // The model key waits in a file only the owner may read.
    KeyStore store(root, keyring, [&keyring] { return !keyring.isAvailable(); });
    EXPECT_TRUE(runTask(store.save(QStringLiteral("sk-alone"))));
    EXPECT_TRUE(runTask(store.save(QStringLiteral("sk-alone-2"))));
    // The second save must replace the first key: the whole file is compared, so nothing of the
    // old content may remain.
    EXPECT_EQ(bytesOf(store.filePath()), QByteArray("sk-alone-2"));
    EXPECT_EQ(modeOf(store.filePath()), 0600);
    EXPECT_EQ(modeOf(root), 0700);
    EXPECT_EQ(runTask(store.load()), QStringLiteral("sk-alone-2"));

    // The login keeps its token in the first pair only, privately.
    AccountSession session(keyring, {});
    EXPECT_EQ(runTask(session.saveSession(QStringLiteral("tok-alone"), QString(), QString(), std::nullopt)),
              AccountSession::TokenKept::PrivateFile);
    EXPECT_EQ(modeOf(session.sessionTargets().first().session), 0600);
    // The session has several places to write to, and the token may be in the first one only. The
    // last one is looked at to show that it was not copied further.
    EXPECT_FALSE(bytesOf(session.sessionTargets().last().session).contains("tok-alone"));
    EXPECT_EQ(runTask(session.loadSession()).token, QStringLiteral("tok-alone"));

    // Settings secrets are not written to the file: the store says which it could not keep.
    env.writeFile(QStringLiteral("data/Zizivizo/settings.json"), oldSettings());
    SettingsStore settings(root, keyring);
    const auto loaded = runTask(settings.load({}));
    // The old file holds this key in clear text, but no keyring can take it, so the load names it.
    // The caller has to look at this list, since the load gives usable settings all the same.
    EXPECT_TRUE(loaded.secretsNotKept.contains(QStringLiteral("xfyunKey")));
    DeskSettings changed = loaded.settings;
    changed.xfyunPassword = QStringLiteral("pw-new");
    const auto saved = runTask(settings.save(changed));
    // The same holds for a secret that is new in memory: the save reports the name and leaves the
    // value out of the file.
    EXPECT_TRUE(saved.secretsNotKept.contains(QStringLiteral("xfyunPassword")));
    EXPECT_FALSE(bytesOf(settings.path()).contains("pw-new"));
}

TEST(RecordsWithoutASecretService, KeepWhatTheyMayAndSaySo)
{
    // Keeps a copy from starting a copy of its own, should this test ever be run inside one.
    if (insideWithoutSecretService())
        GTEST_SKIP() << "already the copy";
    TestEnvironment env;
    const ChildRun copy = rerunWithoutSecretService(QStringLiteral("RecordsWithoutKeyring.*"), env.root());
    ASSERT_TRUE(copy.finished);
    EXPECT_EQ(copy.exitCode, 0) << copy.output.toStdString();
    // An exit code of 0 is not enough, because a skipped test or a filter that matches nothing
    // gives it too. The summary line shows that one test really ran and passed.
    EXPECT_TRUE(copy.output.contains("[  PASSED  ] 1 test")) << copy.output.toStdString();
    EXPECT_FALSE(copy.output.contains("SKIPPED")) << copy.output.toStdString();
    // The copy saves the model key twice and loads it once, and the warning must still appear a
    // single time.
    EXPECT_EQ(copy.output.count("model key: no Secret Service answers"), 1) << "one warning line";
}

// The desk's records over the store the desk uses, in copies of this executable on a private
// session bus: kept without a Secret Service, read back by the next session, moved into the
// keyring once one answers (RecordsOnAPrivateBus below).
namespace {

QString dataRoot()
{
    // Read from the environment because the copies make no TestEnvironment of their own: this is
    // how they all find the one data folder.
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Zizivizo");
}

// Far enough ahead that the date stored with the weekly key is still to come when the later copies
// read it.
QDateTime nextWeek()
{
    return QDateTime::currentDateTimeUtc().addDays(7);
}

// Each record as a new session reads it.
void expectRecordsBack(KeyringOrFile &secrets)
{
    // The stores are made anew over the one secrets object, so whatever they return was read from
    // storage and not remembered.
    KeyStore keys(dataRoot(), secrets, [&secrets] { return secrets.keyringAbsent(); });
    EXPECT_EQ(runTask(keys.load()), QStringLiteral("sk-own-7e21"));
    AccountSession session(secrets);
    EXPECT_EQ(runTask(session.loadSession()).token, QStringLiteral("tok-acct-5d90"));
    SettingsStore settings(dataRoot(), secrets);
    // None of the copies saves this value by hand. It comes from the old settings file that the
    // outer test lays down, and the first copy's load takes it out of there.
    EXPECT_EQ(runTask(settings.load({})).settings.xfyunKey, QStringLiteral("xf-key-old"));
    SystemFallbackStore weekly(dataRoot(), secrets);
    EXPECT_EQ(runTask(weekly.peek()).key, QStringLiteral("sk-week-c3b8"));
}

}

TEST(RecordsOnTheBus, AreKeptWithoutASecretService)
{
    if (!SecretServiceBus::insideChild())
        GTEST_SKIP() << "runs inside RecordsOnAPrivateBus";
    KeyringOrFile secrets(dataRoot() + QLatin1Char('/') + KeyringOrFile::fileName);
    KeyStore keys(dataRoot(), secrets, [&secrets] { return secrets.keyringAbsent(); });
    EXPECT_TRUE(runTask(keys.save(QStringLiteral("sk-own-7e21"))));
    AccountSession session(secrets);
    // No Secret Service runs yet, but the session sees only that its secret store accepted the
    // token. The fallback to a file happens inside KeyringOrFile, so the answer is not
    // PrivateFile.
    EXPECT_EQ(runTask(session.saveSession(QStringLiteral("tok-acct-5d90"), QStringLiteral("a@b.c"), QString(), std::nullopt)),
              AccountSession::TokenKept::Keyring)
        << "the secret store took it";
    SettingsStore settings(dataRoot(), secrets);
    // Unlike the bare Keyring in the test above, this store has a file to fall back on, so no
    // secret is reported as not kept.
    EXPECT_TRUE(runTask(settings.load({})).secretsNotKept.isEmpty());
    SystemFallbackStore weekly(dataRoot(), secrets);
    EXPECT_TRUE(runTask(weekly.remember(QStringLiteral("sk-week-c3b8"), nextWeek(), QStringLiteral("ok"), QString())));
    EXPECT_TRUE(secrets.keyringAbsent());

    // Only the owner-only file holds them.
    EXPECT_EQ(modeOf(secrets.path()), 0600);
    EXPECT_EQ(modeOf(dataRoot()), 0700);
    // KeyStore's own fallback file must not appear: KeyringOrFile took the write, so there was no
    // refusal to act on.
    EXPECT_FALSE(QFile::exists(keys.filePath()));
    // Each record is searched for all four secrets, so one that strayed into another store's file
    // is found too.
    for (const QString &record : {session.sessionPath(), settings.path(), weekly.metaPath()}) {
        const QByteArray bytes = bytesOf(record);
        for (const char *secret : {"sk-own-7e21", "tok-acct-5d90", "xf-key-old", "sk-week-c3b8"})
            EXPECT_FALSE(bytes.contains(secret)) << qPrintable(record) << " holds " << secret;
    }
}

TEST(RecordsOnTheBus, AreThereInTheNextSession)
{
    if (!SecretServiceBus::insideChild())
        GTEST_SKIP() << "runs inside RecordsOnAPrivateBus";
    KeyringOrFile secrets(dataRoot() + QLatin1Char('/') + KeyringOrFile::fileName);
    // Nothing is saved in this process, so all four values must come from what the first copy left
    // on disk.
    expectRecordsBack(secrets);
    EXPECT_TRUE(secrets.keyringAbsent());
}

TEST(RecordsOnTheBus, MoveIntoTheKeyringOnceOneAnswers)
{
    if (!SecretServiceBus::insideChild())
        GTEST_SKIP() << "runs inside RecordsOnAPrivateBus";
    KeyringOrFile secrets(dataRoot() + QLatin1Char('/') + KeyringOrFile::fileName);
    // Must come before the checks below: reading the records is what brings the secrets over into
    // the keyring and lets the file go.
    expectRecordsBack(secrets);
    EXPECT_FALSE(secrets.keyringAbsent());
    EXPECT_FALSE(QFile::exists(secrets.path()));
    // A bare Keyring knows nothing of the fallback file, so what it finds really is in the Secret
    // Service.
    Keyring keyring;
    EXPECT_EQ(runTask(keyring.read(KeyStore::service, KeyStore::account)), QStringLiteral("sk-own-7e21"));
    EXPECT_EQ(runTask(keyring.read(AccountGate::tokenService, AccountGate::tokenAccount)), QStringLiteral("tok-acct-5d90"));
    EXPECT_EQ(runTask(keyring.read(SystemFallbackStore::service, SystemFallbackStore::account)), QStringLiteral("sk-week-c3b8"));
}

TEST(RecordsOnAPrivateBus, KeepSecretsInAFileUntilASecretServiceAnswers)
{
    // Both kinds of copy have to be ruled out, or this test could start further copies from inside
    // one.
    if (SecretServiceBus::insideChild() || insideWithoutSecretService())
        GTEST_SKIP() << "already a copy";
    TestEnvironment env;
    // writeFile wants a path relative to the environment's root while dataHome() is absolute,
    // hence the conversion. The file must be there before the first copy runs, as that copy's load
    // migrates it.
    env.writeFile(QDir(env.root()).relativeFilePath(env.dataHome() + QStringLiteral("/Zizivizo/settings.json")), oldSettings());
    SecretServiceBus bus;
    ASSERT_TRUE(bus.up());
    // Uses EXPECT and not ASSERT, so that after a failed copy the others still run and show their
    // output. It also makes sure that none of the secrets was printed.
    const auto passes = [](const ChildRun &run) {
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
        EXPECT_FALSE(run.output.contains("SKIPPED")) << run.output.toStdString();
        for (const char *secret : {"sk-own-7e21", "tok-acct-5d90", "xf-key-old", "sk-week-c3b8"})
            EXPECT_FALSE(run.output.contains(secret)) << "logged: " << run.output.toStdString();
    };
    passes(bus.runHere(QStringLiteral("RecordsOnTheBus.AreKeptWithoutASecretService")));
    passes(bus.runHere(QStringLiteral("RecordsOnTheBus.AreThereInTheNextSession")));
    // Started only now: the first two copies must find no service, and the third must find one.
    ASSERT_TRUE(bus.startSecretService());
    passes(bus.runHere(QStringLiteral("RecordsOnTheBus.MoveIntoTheKeyringOnceOneAnswers")));
    // Read after the last copy, so that it covers whatever the three runs wrote into it.
    const QByteArray trace = bytesOf(env.tracePath());
    for (const char *secret : {"sk-own-7e21", "tok-acct-5d90", "xf-key-old", "sk-week-c3b8"})
        EXPECT_FALSE(trace.contains(secret)) << secret;
}
