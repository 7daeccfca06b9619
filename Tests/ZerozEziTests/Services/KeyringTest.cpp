#include "Services/AccountGate.h"
#include "Services/CapabilityHub.h"
#include "Services/CapabilityStore.h"
#include "Services/Keyring.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SilentSecretService.h"
#include "Support/TestEnvironment.h"
#include "Support/WithoutSecretService.h"

#include <QFile>

#include <gtest/gtest.h>

// These tests talk to a real Secret Service. CTest runs them through
// Tests/Support/with-throwaway-keyring.sh, which gives them a private bus and a fresh keyring;
// anywhere else they skip, so that the user's own keyring is never touched.
class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("VOZE_THROWAWAY_KEYRING") != QStringLiteral("1"))
            GTEST_SKIP() << "needs the throwaway keyring of with-throwaway-keyring.sh";
    }
    const QString service = QStringLiteral("com.tamrel.zizivizo.test");
    Keyring keyring;
};

TEST_F(KeyringTest, WriteReadOverwriteRemove)
{
    EXPECT_EQ(runTask(keyring.read(service, QStringLiteral("absent"))), std::nullopt);
    EXPECT_TRUE(runTask(keyring.remove(service, QStringLiteral("absent"))));

    ASSERT_TRUE(runTask(keyring.write(service, QStringLiteral("k"), QStringLiteral("密钥 sk-1"))));
    EXPECT_EQ(runTask(keyring.read(service, QStringLiteral("k"))), QStringLiteral("密钥 sk-1"));
    ASSERT_TRUE(runTask(keyring.write(service, QStringLiteral("k"), QStringLiteral("sk-2"))));
    EXPECT_EQ(runTask(keyring.read(service, QStringLiteral("k"))), QStringLiteral("sk-2"));
    // Entries are told apart by service and account.
    EXPECT_EQ(runTask(keyring.read(QStringLiteral("com.tamrel.other"), QStringLiteral("k"))), std::nullopt);
    EXPECT_TRUE(runTask(keyring.remove(service, QStringLiteral("k"))));
    EXPECT_EQ(runTask(keyring.read(service, QStringLiteral("k"))), std::nullopt);
    EXPECT_TRUE(keyring.isAvailable());
}

TEST_F(KeyringTest, ACallReturnsAtOnceAndAnswersLater)
{
    auto writing = keyring.write(service, QStringLiteral("w"), QStringLiteral("v"));
    EXPECT_FALSE(writing.isReady()) << "the caller's thread went on while the keyring worked";
    EXPECT_TRUE(runTask(std::move(writing)));
    EXPECT_EQ(runTask(keyring.read(service, QStringLiteral("w"))), QStringLiteral("v"));
}

TEST_F(KeyringTest, AnAbandonedCallStillFinishesInOrder)
{
    Keyring impatient(std::chrono::milliseconds(0));
    EXPECT_FALSE(runTask(impatient.write(service, QStringLiteral("late"), QStringLiteral("v1")))) << "gave up waiting";
    // Jobs run one after another, so this read sees the abandoned write done.
    EXPECT_EQ(runTask(keyring.read(service, QStringLiteral("late"))), QStringLiteral("v1"));
}

TEST_F(KeyringTest, CapabilityKeysAndFlagsLiveInTheKeyring)
{
    TestEnvironment env;
    const CapabilityStore store(CapabilityStore::defaultFolder(), keyring);
    CapabilityStore::Doc doc = CapabilityStore::Doc::defaults();
    doc.personal = {{{"id", "acct-1"}, {"apiKey", "sk-real"}}};
    ASSERT_FALSE(runTask(store.save(doc)));
    QFile file(store.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("sk-real"));
    EXPECT_EQ(runTask(keyring.read(CapabilityStore::secretService, QStringLiteral("personal:acct-1"))), QStringLiteral("sk-real"));

    EXPECT_FALSE(runTask(store.isPicked(CapabilityKind::Tts)));
    EXPECT_FALSE(runTask(store.setPicked(CapabilityKind::Tts, true)));
    EXPECT_TRUE(runTask(store.isPicked(CapabilityKind::Tts)));
    EXPECT_FALSE(runTask(store.setPicked(CapabilityKind::Tts, false)));
    EXPECT_FALSE(runTask(store.isPicked(CapabilityKind::Tts)));
}

TEST_F(KeyringTest, AccountTokenLivesInTheKeyring)
{
    TestEnvironment env;
    const QString old = env.writeFile(QStringLiteral("home/.rodaza/family_token"), "tok-old");
    EXPECT_EQ(runTask(AccountGate::persistedToken(keyring)), QStringLiteral("tok-old"));
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(runTask(AccountGate::persistTokenToDisk(keyring, QStringLiteral("tok-new"))));
    EXPECT_EQ(runTask(keyring.read(AccountGate::tokenService, AccountGate::tokenAccount)), QStringLiteral("tok-new"));
    EXPECT_EQ(runTask(AccountGate::persistedToken(keyring)), QStringLiteral("tok-new"));
}

// Runs in a copy of this executable whose session bus leads nowhere (below): no Secret Service
// answers there.
TEST(KeyringAbsent, SaysSoOnceAndKeepsNothing)
{
    if (!insideWithoutSecretService())
        GTEST_SKIP() << "runs inside KeyringWithoutASecretService";
    TestEnvironment env;
    Keyring keyring;
    EXPECT_TRUE(keyring.isAvailable());
    EXPECT_FALSE(runTask(keyring.write(QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("secret"))));
    EXPECT_FALSE(keyring.isAvailable());
    EXPECT_EQ(runTask(keyring.read(QStringLiteral("s"), QStringLiteral("a"))), std::nullopt);

    // A pick needs its flag in the keyring: without one it fails rather than claiming success.
    CapabilityStore store(CapabilityStore::defaultFolder(), keyring);
    CapabilityHub hub(store);
    const auto picked = runTask(hub.select(CapabilityKind::Asr, QStringLiteral("local:phone")));
    ASSERT_TRUE(picked && picked->writeError);
    EXPECT_EQ(picked->writeError->code, CapabilityStore::Error::SecretNotKept);

    QFile trace(env.tracePath());
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    EXPECT_EQ(trace.readAll().count(Keyring::missingLine.toUtf8()), 1) << "said once";
}

TEST(KeyringWithoutASecretService, SaysSoOnceAndKeepsNothing)
{
    if (insideWithoutSecretService())
        GTEST_SKIP() << "already the copy";
    TestEnvironment env;
    const ChildRun copy = rerunWithoutSecretService(QStringLiteral("KeyringAbsent.*"), env.root());
    ASSERT_TRUE(copy.finished);
    EXPECT_EQ(copy.exitCode, 0) << copy.output.toStdString();
    EXPECT_TRUE(copy.output.contains("[  PASSED  ] 1 test")) << copy.output.toStdString();
    EXPECT_FALSE(copy.output.contains("SKIPPED")) << copy.output.toStdString();
}

// Runs in a copy of this executable on a bus of its own (below), where a stand-in for a locked
// keyring takes every call and answers none until released. The first call gives up after its
// wait; later calls start no job of their own (each would only queue behind the unanswered one)
// until the pupil acts or a minute has passed; once the keyring answers, the owner is told.
TEST(KeyringLocked, LeftAloneUntilThePupilActsOrAMinutePasses)
{
    if (!insideSilentBusCopy())
        GTEST_SKIP() << "runs inside KeyringThatNeverAnswers";
    TestEnvironment env;
    SilentSecretService locked(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(locked.up());
    qint64 nowMs = 0;
    Clock clock = Clock::system();
    clock.monotonicMs = [&nowMs] { return nowMs; };
    Keyring keyring(std::chrono::milliseconds(300), Keyring::WhenAbsent::OwnerFile, clock);
    int told = 0;
    QObject listener;
    keyring.whenAnswering(&listener, [&told] { ++told; });
    const QString service = QStringLiteral("com.tamrel.zizivizo.test");

    EXPECT_EQ(runTask(keyring.read(service, QStringLiteral("k"))), std::nullopt);
    EXPECT_FALSE(keyring.isAvailable());
    ASSERT_TRUE(runUntil([&] { return locked.calls() > 0; }, 5000)) << "the first call reached the keyring";

    enum class Call { Read, Write, Remove };
    struct Step {
        const char *name;
        bool asks; // the call starts a job of its own
        std::function<void()> before = {};
        Call call = Call::Read;
    };
    const Step steps[] = {
        {"a read at once", false},
        {"a write at once", false, {}, Call::Write},
        {"a removal at once", false, {}, Call::Remove},
        {"59 s later", false, [&] { nowMs += 59'000; }},
        {"the pupil acted", true, [&] { keyring.askAgain(); }},
        {"at once after that", false},
        {"a minute after that", true, [&] { nowMs += 60'000; }},
    };
    int jobs = 1;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.before)
            step.before();
        if (step.call == Call::Write)
            EXPECT_FALSE(runTask(keyring.write(service, QStringLiteral("k"), QStringLiteral("v"))));
        else if (step.call == Call::Remove)
            EXPECT_FALSE(runTask(keyring.remove(service, QStringLiteral("k"))));
        else
            EXPECT_EQ(runTask(keyring.read(service, QStringLiteral("k"))), std::nullopt);
        EXPECT_FALSE(keyring.isAvailable());
        jobs += step.asks ? 1 : 0;
    }
    EXPECT_EQ(told, 0);

    // Unlocked: the abandoned job's answer counts, and the owner hears of it once.
    locked.release();
    ASSERT_TRUE(runUntil([&] { return told > 0; }, 10000));
    EXPECT_TRUE(keyring.isAvailable());
    // A call now queues behind every job started before, so when it ends all of them have run;
    // each job first opens a session (none ever opened here).
    EXPECT_EQ(runTask(keyring.read(service, QStringLiteral("k"))), std::nullopt);
    const QStringList called = locked.called();
    EXPECT_EQ(called.count(QStringLiteral("org.freedesktop.Secret.Service.OpenSession")), jobs + 1)
        << called.join(u' ').toStdString();
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(keyring.isAvailable());
}

TEST(KeyringThatNeverAnswers, LeftAloneUntilThePupilActsOrAMinutePasses)
{
    if (insideSilentBusCopy())
        GTEST_SKIP() << "already the copy";
    PrivateBus bus(PrivateBus::Kind::Session);
    ASSERT_TRUE(bus.up());
    const ChildRun copy = silentBusCopy(QStringLiteral("KeyringLocked.*"), bus);
    ASSERT_TRUE(copy.finished) << copy.output.toStdString();
    EXPECT_EQ(copy.exitCode, 0) << copy.output.toStdString();
    EXPECT_TRUE(copy.output.contains("[  PASSED  ] 1 test")) << copy.output.toStdString();
    EXPECT_FALSE(copy.output.contains("SKIPPED")) << copy.output.toStdString();
}
