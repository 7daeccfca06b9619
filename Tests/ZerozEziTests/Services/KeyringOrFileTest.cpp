#include "Services/KeyringOrFile.h"
#include "Support/FileChecks.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SecretServiceBus.h"
#include "Support/Json.h"
#include "Support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

// The cases named KeptSecrets run in copies of this executable on a private session bus,
// first without a Secret Service, then with a fresh one (KeyringOrFileOnAPrivateBus below);
// the file they share lies in the parent's throwaway home.
namespace {

struct Entry {
    const char *service;
    const char *account;
    const char *secret;
};
// What the desk keeps: the model key, the account token, the weekly key, a provider key, a
// recognition secret.
const Entry entries[] = {
    {"com.tamrel.zizivizo.mac", "model-api-key", "sk-own-5f3a9c"},
    {"com.tamrel.zizivizo.mac.family", "family_token", "tok-acct-77a1"},
    {"com.tamrel.zizivizo.mac", "system-week-api-key", "sk-week-90b2"},
    {"com.tamrel.zizivizo.mac.capability", "personal:deepseek", "sk-ds-44c1"},
    {"com.tamrel.zizivizo.mac", "settings.xfyunKey", "讯飞-secret-31"},
};
const QString service = QStringLiteral("com.tamrel.zizivizo.test");

QString secretsPath()
{
    return qEnvironmentVariable("VOZE_TEST_SECRETS_PATH");
}

}

TEST(KeptSecrets, GoToAnOwnerOnlyFileWithoutASecretService)
{
    if (!SecretServiceBus::insideChild())
        GTEST_SKIP() << "runs inside KeyringOrFileOnAPrivateBus";
    const QString path = secretsPath();
    const QString folder = QFileInfo(path).absolutePath();
    // A folder open to others and a file this store cannot read: the folder closes, the file is
    // kept aside rather than overwritten.
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther));
    {
        QFile garbled(path);
        ASSERT_TRUE(garbled.open(QIODevice::WriteOnly));
        garbled.write("{not json");
    }

    KeyringOrFile store(path);
    EXPECT_FALSE(store.keyringAbsent()) << "not asked yet";
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.account);
        EXPECT_TRUE(runTask(store.write(e.service, e.account, QString::fromUtf8(e.secret))));
    }
    EXPECT_TRUE(store.keyringAbsent());
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(folder), 0700);
    const QStringList aside = QDir(folder).entryList({QStringLiteral("secrets.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(bytesOf(folder + QLatin1Char('/') + aside.first()), QByteArray("{not json"));
    EXPECT_EQ(modeOf(folder + QLatin1Char('/') + aside.first()), 0600);

    // Replaced, removed, and a removal of what an earlier run's keyring may hold (below).
    EXPECT_TRUE(runTask(store.write(service, QStringLiteral("k"), QStringLiteral("v1"))));
    EXPECT_TRUE(runTask(store.write(service, QStringLiteral("k"), QStringLiteral("v2"))));
    EXPECT_EQ(runTask(store.read(service, QStringLiteral("k"))), QStringLiteral("v2"));
    EXPECT_TRUE(runTask(store.remove(service, QStringLiteral("k"))));
    EXPECT_EQ(runTask(store.read(service, QStringLiteral("k"))), std::nullopt);
    EXPECT_TRUE(runTask(store.remove(service, QStringLiteral("earlier"))));
    EXPECT_EQ(runTask(store.read(service, QStringLiteral("absent"))), std::nullopt);
    // Many more calls: the Secret Service was asked once this run (the parent counts the lines).
    for (int i = 0; i < 20; ++i)
        (void)runTask(store.read(service, QStringLiteral("absent")));
}

TEST(KeptSecrets, AreThereInTheNextSession)
{
    if (!SecretServiceBus::insideChild())
        GTEST_SKIP() << "runs inside KeyringOrFileOnAPrivateBus";
    KeyringOrFile store(secretsPath());
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.account);
        EXPECT_EQ(runTask(store.read(e.service, e.account)), QString::fromUtf8(e.secret));
    }
    EXPECT_EQ(runTask(store.read(service, QStringLiteral("k"))), std::nullopt);
    EXPECT_TRUE(store.keyringAbsent());
    EXPECT_EQ(modeOf(store.path()), 0600);
}

TEST(KeptSecrets, MoveIntoTheKeyringOnceOneAnswers)
{
    if (!SecretServiceBus::insideChild())
        GTEST_SKIP() << "runs inside KeyringOrFileOnAPrivateBus";
    // What an earlier run's keyring held.
    Keyring keyring;
    ASSERT_TRUE(runTask(keyring.write(service, QStringLiteral("earlier"), QStringLiteral("old-secret"))));

    KeyringOrFile store(secretsPath());
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.account);
        EXPECT_EQ(runTask(store.read(e.service, e.account)), QString::fromUtf8(e.secret));
        EXPECT_EQ(runTask(keyring.read(e.service, e.account)), QString::fromUtf8(e.secret)) << "in the keyring itself";
    }
    EXPECT_FALSE(store.keyringAbsent());
    EXPECT_FALSE(QFile::exists(store.path()));
    EXPECT_EQ(runTask(store.read(service, QStringLiteral("earlier"))), QStringLiteral("old-secret"))
        << "a run that could not read the keyring removed nothing from it";

    // From now on the keyring alone.
    EXPECT_TRUE(runTask(store.write(service, QStringLiteral("new"), QStringLiteral("v3"))));
    EXPECT_EQ(runTask(keyring.read(service, QStringLiteral("new"))), QStringLiteral("v3"));
    EXPECT_FALSE(QFile::exists(store.path()));
}

TEST(KeyringOrFileOnAPrivateBus, KeepsSecretsInAFileUntilASecretServiceAnswers)
{
    if (SecretServiceBus::insideChild())
        GTEST_SKIP() << "already the copy";
    TestEnvironment env;
    SecretServiceBus bus;
    ASSERT_TRUE(bus.up());
    env.set("VOZE_TEST_SECRETS_PATH", env.dataHome() + QStringLiteral("/Zizivizo/") + KeyringOrFile::fileName);

    const auto passes = [](const ChildRun &run) {
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
        EXPECT_FALSE(run.output.contains("SKIPPED")) << run.output.toStdString();
        for (const Entry &e : entries) {
            EXPECT_FALSE(run.output.contains(e.secret)) << "a secret was logged: " << run.output.toStdString();
        }
    };
    const ChildRun first = bus.runHere(QStringLiteral("KeptSecrets.GoToAnOwnerOnlyFileWithoutASecretService"));
    passes(first);
    // One line naming the failure and one saying where secrets go, for some thirty calls.
    EXPECT_LE(first.output.count("keyring:"), 2) << first.output.toStdString();
    EXPECT_EQ(first.output.count("keyring: no Secret Service answers; secrets are kept in a file only this user can read"), 1);

    passes(bus.runHere(QStringLiteral("KeptSecrets.AreThereInTheNextSession")));
    ASSERT_TRUE(bus.startSecretService());
    passes(bus.runHere(QStringLiteral("KeptSecrets.MoveIntoTheKeyringOnceOneAnswers")));

    const QByteArray trace = bytesOf(env.tracePath());
    EXPECT_EQ(trace.count(Keyring::fileLine.toUtf8()), 2) << "once in each run without a Secret Service";
    EXPECT_FALSE(trace.contains(Keyring::missingLine.toUtf8()));
    for (const Entry &e : entries) {
        EXPECT_FALSE(trace.contains(e.secret)) << e.account;
    }
}

// A secrets file that is no readable JSON object is set aside when the store is made, as the
// desk's other records are at start, and told once, the same way; before any secret is asked
// for or kept, so no keyring is reached here.
TEST(KeyringOrFile, ADamagedFileIsSetAsideAndToldAtStart)
{
    TestEnvironment env;
    const QString path = env.writeFile(QStringLiteral("home/.local/share/Zizivizo/") + KeyringOrFile::fileName, "{not json");
    const QString folder = QFileInfo(path).absolutePath();
    const auto aside = [&] { return QDir(folder).entryList({QStringLiteral("secrets.json.unreadable-*")}, QDir::Files); };
    const auto told = [&] {
        QFile trace(env.tracePath());
        const QString lines = trace.open(QIODevice::ReadOnly) ? QString::fromUtf8(trace.readAll()) : QString();
        return lines.count(QStringLiteral("status records unreadable kept=secrets.json.unreadable-"));
    };
    {
        KeyringOrFile store(path);
        EXPECT_FALSE(QFile::exists(path));
        ASSERT_EQ(aside().size(), 1);
        EXPECT_EQ(bytesOf(folder + QLatin1Char('/') + aside().first()), QByteArray("{not json"));
        EXPECT_EQ(modeOf(folder + QLatin1Char('/') + aside().first()), 0600);
        EXPECT_EQ(told(), 1);
    }
    // A readable file, or none, stays as it is and is not told.
    KeyringOrFile again(path);
    env.writeFile(QStringLiteral("home/.local/share/Zizivizo/") + KeyringOrFile::fileName, R"({"s":{"a":"v"}})");
    KeyringOrFile readable(path);
    EXPECT_EQ(bytesOf(path), QByteArray(R"({"s":{"a":"v"}})"));
    EXPECT_EQ(aside().size(), 1);
    EXPECT_EQ(told(), 1);
}

// One of two desks that keep their secrets in the same file at the same moment, no Secret
// Service answering either (KeyringOrFileTwoWriters below runs both).
TEST(KeptSecretsWriter, WritesItsShareBesideAnother)
{
    const QString writer = qEnvironmentVariable("VOZE_TEST_SECRETS_WRITER");
    if (!insideWithoutSecretService() || writer.isEmpty())
        GTEST_SKIP() << "runs inside KeyringOrFileTwoWriters";
    // Both start writing together: each says it is ready and waits for the other.
    const QString folder = QFileInfo(secretsPath()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile ready(folder + QStringLiteral("/ready-") + writer);
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.close();
    const QString other = folder + QStringLiteral("/ready-") + (writer == QStringLiteral("a") ? u'b' : u'a');
    ASSERT_TRUE(runUntil([&] { return QFile::exists(other); }, 20000));

    KeyringOrFile store(secretsPath());
    for (int i = 0; i < 150; ++i) {
        EXPECT_TRUE(runTask(store.write(service, writer + QString::number(i), QStringLiteral("密-%1-%2").arg(writer).arg(i))));
    }
}

TEST(KeyringOrFileTwoWriters, NeitherLosesTheOthersEntries)
{
    if (insideWithoutSecretService())
        GTEST_SKIP() << "already a copy";
    TestEnvironment env;
    const QString path = env.dataHome() + QStringLiteral("/Zizivizo/") + KeyringOrFile::fileName;
    QProcess writers[2];
    const QString names[2] = {QStringLiteral("a"), QStringLiteral("b")};
    for (int i = 0; i < 2; ++i) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + env.root() + QStringLiteral("/no-bus"));
        e.insert(QStringLiteral("VOZE_KEYRING_ABSENT"), QStringLiteral("1"));
        e.remove(QStringLiteral("VOZE_THROWAWAY_KEYRING"));
        e.insert(QStringLiteral("VOZE_TEST_SECRETS_PATH"), path);
        e.insert(QStringLiteral("VOZE_TEST_SECRETS_WRITER"), names[i]);
        writers[i].setProcessEnvironment(e);
        writers[i].setProcessChannelMode(QProcess::MergedChannels);
        writers[i].start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=KeptSecretsWriter.*")});
    }
    for (QProcess &w : writers) {
        ASSERT_TRUE(w.waitForFinished(60000));
        const QByteArray output = w.readAll();
        EXPECT_EQ(w.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }

    const std::optional<QJsonObject> kept = Json::parseObject(bytesOf(path));
    ASSERT_TRUE(kept.has_value());
    const QJsonObject accounts = kept->value(service).toObject();
    QStringList lost;
    for (const QString &name : names) {
        for (int i = 0; i < 150; ++i) {
            if (accounts.value(name + QString::number(i)).toString() != QStringLiteral("密-%1-%2").arg(name).arg(i))
                lost << name + QString::number(i);
        }
    }
    EXPECT_EQ(accounts.size(), 300);
    EXPECT_EQ(lost, QStringList());
    EXPECT_EQ(modeOf(path), 0600);
}
