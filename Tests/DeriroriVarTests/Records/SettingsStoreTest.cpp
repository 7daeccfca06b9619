/*
 * Runs load and save of a SettingsStore against a real settings.json below a test folder and a
 * keyring held in memory. A test usually puts a stored sample in place first, runs the task to its
 * end with runTask, then compares three things: the returned result, the bytes on disk and the
 * keyring's entries. A second store built on the same root and keyring plays the next start of the
 * program, which shows what really outlived the first store. File and keyring are checked together
 * because a secret should end up in one and be blank in the other.
 */
#include "Records/SettingsStore.h"
#include "Services/MemorySecrets.h"
#include "Support/FileChecks.h"
#include "Support/Json.h"
#include "Support/Printers.h"
#include "Fixtures.h"
#include "Support/RefusingSecrets.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Time stands still here, so the time stamp in a kept-aside file's name can be worked out by the
// test instead of being searched for.
Clock fixedClock()
{
    return {[] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC); }, [] { return qint64(0); }};
}

}

class SettingsStoreTest : public ::testing::Test {
protected:
    QString root() const { return env.root() + QStringLiteral("/data/Zizivizo"); }
    QString file() const { return root() + QStringLiteral("/settings.json"); }
    // The relative path here and the one built by root() and file() must name the same file;
    // change one without the other and load would find no file.
    void put(const char *name) const { env.writeFile(QStringLiteral("data/Zizivizo/settings.json"), golden(name)); }
    QByteArray stored() const { return bytesOf(file()); }
    QString storedText(const QString &key) const
    {
        return Json::string(Json::parseObject(stored()).value_or(QJsonObject()), key).value_or(QStringLiteral("<none>"));
    }
    // Looks straight into the keyring, past the store; nullopt means there is no entry for the
    // key.
    std::optional<QString> kept(const QString &key) const
    {
        return secrets.peek(SettingsStore::secretService, SettingsStore::secretAccount(key));
    }

    // Members are built in this order and destroyed in reverse. The store's initializer calls
    // root(), which reads env, and is handed secrets, so both must stay declared above it.
    TestEnvironment env;
    MemorySecrets secrets;
    SettingsStore store{root(), secrets, fixedClock()};
};

TEST_F(SettingsStoreTest, NoFileGivesTheDefaultsWrittenPrivately)
{
    const auto loaded = runTask(store.load({}));
    EXPECT_EQ(loaded.settings, DeskSettings::defaults({}));
    EXPECT_TRUE(loaded.written);
    EXPECT_EQ(loaded.keptAside, std::nullopt);
    EXPECT_EQ(DeskSettings::fromJson(*Json::parseObject(stored())), DeskSettings::defaults({}));
    // Octal modes: the owner alone may read and write the file, and the folder adds the execute
    // bit, without which its owner could not enter it.
    EXPECT_EQ(modeOf(file()), 0600);
    EXPECT_EQ(modeOf(root()), 0700);
}

TEST_F(SettingsStoreTest, AFileThatDoesNotDecodeIsKeptAsideBeforeTheDefaults)
{
    for (const char *name : {"settings/torn.json", "settings/not-an-object.json"}) {
        SCOPED_TRACE(name);
        put(name);
        // A new store for each sample, so the second pass carries nothing over from the first
        // load. The defaults that load wrote are replaced by put.
        SettingsStore fresh(root(), secrets, fixedClock());
        const auto loaded = runTask(fresh.load({}));
        ASSERT_TRUE(loaded.keptAside);
        // The stamp is in local time although the clock gives UTC: 05:06:07 becomes
        // 20260304-050607 on a machine set to UTC and 20260304-130607 at UTC+8. Converting here as
        // well lets the test pass in either zone.
        EXPECT_EQ(QFileInfo(*loaded.keptAside).fileName(), QStringLiteral("settings.json.unreadable-") +
                                                               fixedClock().now().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
        QFile aside(*loaded.keptAside);
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), golden(name)) << "kept as it was";
        EXPECT_EQ(modeOf(*loaded.keptAside), 0600);
        EXPECT_EQ(loaded.settings, DeskSettings::defaults({}));
        EXPECT_TRUE(loaded.written);
        // With the clock fixed, both samples ask for the same kept-aside name, so the first copy
        // has to go before the second pass.
        QFile::remove(*loaded.keptAside);
    }
    QFile trace(env.tracePath());
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    EXPECT_TRUE(trace.readAll().contains("status records unreadable kept=settings.json.unreadable-"));
}

TEST_F(SettingsStoreTest, ASparseFileKeepsWhatItHasAndSaysWhatWasDefaulted)
{
    put("settings/lacks-clarity.json");
    const auto loaded = runTask(store.load({}));
    EXPECT_EQ(loaded.keptAside, std::nullopt);
    EXPECT_EQ(loaded.settings.ttsRoute, QStringLiteral("@system"));
    EXPECT_EQ(loaded.settings.clarity, DeskSettings::defaults({}).clarity);
    // Filling in missing keys is not by itself a reason to write: the defaults live in the loaded
    // settings and the file stays sparse.
    EXPECT_FALSE(loaded.written);
    QFile trace(env.tracePath());
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    // The match stops at a comma, so more defaulted keys may follow these three, but their order
    // at the start of the list is fixed.
    EXPECT_TRUE(trace.readAll().contains("status settings defaulted keys=clarity,autoCut,sharpen,"));
}

TEST_F(SettingsStoreTest, SecretsOfAnOldFileMoveIntoTheKeyringAndLeaveTheFile)
{
    put("settings/family-era.json");
    const auto loaded = runTask(store.load({}));
    EXPECT_TRUE(loaded.written);
    EXPECT_TRUE(loaded.secretsNotKept.isEmpty());
    EXPECT_EQ(loaded.settings.accountToken, QStringLiteral("tok-family-era"));
    EXPECT_EQ(loaded.settings.xfyunSecret, QStringLiteral("xf-secret-old"));
    EXPECT_EQ(kept(QStringLiteral("accountToken")), QStringLiteral("tok-family-era"));
    EXPECT_EQ(kept(QStringLiteral("xfyunSecret")), QStringLiteral("xf-secret-old"));
    EXPECT_EQ(kept(QStringLiteral("xfyunKey")), QStringLiteral("xf-key-old"));
    const QByteArray bytes = stored();
    // Searches the raw bytes rather than single keys, so a secret left under any other name would
    // be found too.
    for (const char *secret : {"tok-family-era", "xf-secret-old", "xf-key-old"})
        EXPECT_FALSE(bytes.contains(secret)) << secret;
    EXPECT_EQ(storedText(QStringLiteral("accountToken")), QString()) << "the key stays, the value goes";
    EXPECT_FALSE(bytes.contains("familyToken"));

    // The next start finds the secrets in the keyring and has nothing to write.
    SettingsStore next(root(), secrets, fixedClock());
    const auto again = runTask(next.load({}));
    EXPECT_EQ(again.settings, loaded.settings);
    EXPECT_FALSE(again.written);
}

TEST_F(SettingsStoreTest, AKeyringThatRefusesLeavesOldSecretsWhereTheyWere)
{
    put("settings/family-era.json");
    RefusingSecrets refusing;
    SettingsStore guarded(root(), refusing, fixedClock());
    const auto loaded = runTask(guarded.load({}));
    EXPECT_TRUE(loaded.written) << "the other repairs are still written";
    // Lists compare by position, so the order in which the refused secrets are reported counts as
    // well.
    EXPECT_EQ(loaded.secretsNotKept,
              (QStringList{QStringLiteral("accountToken"), QStringLiteral("xfyunSecret"), QStringLiteral("xfyunKey")}));
    EXPECT_EQ(storedText(QStringLiteral("xfyunSecret")), QStringLiteral("xf-secret-old")) << "nothing lost";
    EXPECT_EQ(Json::integer(*Json::parseObject(stored()), QStringLiteral("fps")), 15);

    // A new value the keyring refuses stays in memory only; the old one stays in the file until
    // the keyring takes a value, and a cleared secret leaves at once.
    DeskSettings changed = loaded.settings;
    // One secret is replaced and one cleared, which take different ways: the replacement needs the
    // keyring to accept it, the clearing does not.
    changed.xfyunKey = QStringLiteral("xf-key-new");
    changed.xfyunSecret.clear();
    const auto saved = runTask(guarded.save(changed));
    EXPECT_TRUE(saved.written);
    EXPECT_TRUE(saved.secretsNotKept.contains(QStringLiteral("xfyunKey")));
    EXPECT_FALSE(stored().contains("xf-key-new"));
    // File and memory differ on purpose now: the file still says xf-key-old while the settings in
    // use hold xf-key-new.
    EXPECT_EQ(storedText(QStringLiteral("xfyunKey")), QStringLiteral("xf-key-old"));
    EXPECT_EQ(storedText(QStringLiteral("xfyunSecret")), QString());
}

TEST_F(SettingsStoreTest, ACurrentFileIsNotRewritten)
{
    put("settings/current.json");
    const auto loaded = runTask(store.load({}));
    EXPECT_FALSE(loaded.written);
    // Compared byte for byte, so even a rewrite with equal values but other spacing or key order
    // would fail.
    EXPECT_EQ(stored(), golden("settings/current.json"));
    EXPECT_TRUE(secrets.entries().isEmpty());
}

// Signed in with an account's model, the token in the keyring: until the keyring answers the
// token is unknown, so the file's word stands and neither the file nor the model choice
// changes; a keyring that answers without the token means signed out.
TEST_F(SettingsStoreTest, AnAccountModelWaitsForTheKeyringToSayWhetherTheTokenIsThere)
{
    // One row is a keyring state (silent, token) followed by what load must make of it (preset,
    // signedIn, rewritten).
    struct Case {
        const char *name;
        bool silent;
        std::optional<QString> token; // what the keyring holds
        QString preset;
        bool signedIn;
        bool rewritten;
    };
    const QString account = QStringLiteral("acct-7");
    const Case cases[] = {
        {"a keyring that does not answer", true, QStringLiteral("tok-kept"), account, true, false},
        {"the keyring holds the token", false, QStringLiteral("tok-kept"), account, true, false},
        {"the keyring holds none", false, std::nullopt, QStringLiteral("deepseek"), false, true},
    };
    // The file is made to claim a sign-in while its own token is blank, so only the keyring can
    // confirm or deny the claim.
    QJsonObject o = Json::parseObject(golden("settings/signed-out-account-model.json")).value();
    o.insert(QStringLiteral("accountToken"), QString());
    o.insert(QStringLiteral("signedIn"), true);
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        env.writeFile(QStringLiteral("data/Zizivizo/settings.json"), bytes);
        // A keyring per row; a shared one would still hold the second row's token when the third
        // expects none.
        MemorySecrets keyring;
        if (c.token)
            EXPECT_TRUE(runTask(keyring.write(SettingsStore::secretService,
                                              SettingsStore::secretAccount(QStringLiteral("accountToken")), *c.token)));
        // Silenced only after the token is written, so the first row has a token that exists but
        // cannot be read. Load must not take that for the third row, where the missing token turns
        // acct-7 into deepseek and signs out.
        keyring.setSilent(c.silent);
        SettingsStore locked(root(), keyring, fixedClock());
        const auto loaded = runTask(locked.load({}));
        EXPECT_EQ(loaded.settings.modelPreset, c.preset);
        EXPECT_EQ(loaded.settings.signedIn, c.signedIn);
        EXPECT_EQ(loaded.written, c.rewritten);
        if (!c.rewritten)
            EXPECT_EQ(stored(), bytes);
    }
}

TEST_F(SettingsStoreTest, SavedSettingsComeBackWithTheirSecrets)
{
    put("settings/current.json");
    DeskSettings s = runTask(store.load({})).settings;
    s.accountToken = QStringLiteral("tok-live");
    s.signedIn = true;
    // Characters outside ASCII, here and in the prompt, check that text survives both the keyring
    // and the file unchanged.
    s.xfyunPassword = QStringLiteral("pw / 密");
    s.promptSystem = QStringLiteral("用中文");
    const auto saved = runTask(store.save(s));
    EXPECT_TRUE(saved.written);
    EXPECT_TRUE(saved.secretsNotKept.isEmpty());
    EXPECT_FALSE(stored().contains("tok-live"));
    EXPECT_EQ(modeOf(file()), 0600);

    SettingsStore next(root(), secrets, fixedClock());
    // Compares the whole settings, so the secrets absent from the file must have been joined in
    // again from the keyring.
    EXPECT_EQ(runTask(next.load({})).settings, s);

    // Clearing a secret removes it from the keyring.
    s.xfyunPassword.clear();
    (void)runTask(next.save(s));
    EXPECT_EQ(kept(QStringLiteral("xfyunPassword")), std::nullopt);
}

TEST_F(SettingsStoreTest, SavesTakeTurnsSoTheLastOneStays)
{
    put("settings/current.json");
    DeskSettings s = runTask(store.load({})).settings;
    // Slows the keyring so that two saves have time to overlap; with instant answers a missing
    // turn order could go unnoticed.
    secrets.setDelay(std::chrono::milliseconds(5));
    DeskSettings first = s;
    first.accountToken = QStringLiteral("tok-first");
    DeskSettings second = s;
    second.accountToken = QStringLiteral("tok-second");
    second.canvasScale = 150;
    // Both saves are requested before either is run to its end.
    auto a = store.save(first);
    auto b = store.save(second);
    (void)runTask(std::move(a));
    (void)runTask(std::move(b));
    // The token lives in the keyring and the scale in the file, so both are checked: mixed saves
    // could leave tok-first beside a scale of 150.
    EXPECT_EQ(kept(QStringLiteral("accountToken")), QStringLiteral("tok-second"));
    EXPECT_EQ(Json::integer(*Json::parseObject(stored()), QStringLiteral("canvasScale")), 150);
}
