#include "SessionAskKit.h"

#include "Account/ModelKeyActions.h"
#include "Records/KeyStore.h"
#include "Support/Printers.h"
#include "Support/TraceLines.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

std::optional<QString> storedKey(const SessionKit &kit)
{
    return kit.secrets->peek(KeyStore::service, KeyStore::account);
}

void putStoredKey(SessionKit &kit, const QString &key)
{
    ASSERT_TRUE(runTask(kit.secrets->write(KeyStore::service, KeyStore::account, key)));
}
}

TEST(ModelKeyActions, WaitingForTheKeyStartsItsLoad)
{
    SessionWith<ModelKeyActions> s;
    putStoredKey(s.kit, QStringLiteral("  sk-saved-123 \n"));
    EXPECT_FALSE(s.store->records()->keyReady());

    runTask(s.feature.waitForKey());
    EXPECT_TRUE(s.store->start().keyLoadStarted);
    EXPECT_TRUE(s.store->records()->keyReady());
    EXPECT_EQ(s.store->start().apiKey, QStringLiteral("sk-saved-123"));
    EXPECT_TRUE(traceLines(s.kit.env).contains(QStringLiteral("status key len=12 ready=1")));
    // The first loaded key starts a weekly key fetch, which ends with its own trace line.
    EXPECT_TRUE(runUntil([&] { return !traceLines(s.kit.env).filter(QStringLiteral("status system-key prefetch")).isEmpty(); }));

    // Once ready, waiting returns at once.
    runTask(s.feature.waitForKey(), 100);
}

TEST(ModelKeyActions, AKeySavedDuringTheLoadWins)
{
    SessionWith<ModelKeyActions> s;
    putStoredKey(s.kit, QStringLiteral("sk-old"));
    s.kit.secrets->setDelay(50ms);
    int loaded = 0;
    QObject::connect(&s.feature, &ModelKeyActions::keyLoaded, [&] { ++loaded; });
    s.feature.startKeyLoad();
    s.feature.saveKeyIfChanged(QStringLiteral(" sk-typed "));
    ASSERT_TRUE(runUntil([&] { return loaded == 1; }));
    EXPECT_EQ(s.store->start().apiKey, QStringLiteral("sk-typed"));
    ASSERT_TRUE(runUntil([&] { return storedKey(s.kit) == QStringLiteral("sk-typed"); }));
}

// The keyring went unanswered when the key was loaded: the key it holds comes once it answers
// again, unless the pupil saved one meanwhile.
TEST(ModelKeyActions, AKeyTheKeyringHeldBackComesWhenItAnswers)
{
    struct Case {
        const char *name;
        QString typed; // saved by the pupil while the keyring was silent
        QString expected;
        int lateLoads = 0;
    };
    const Case cases[] = {
        {"nothing typed meanwhile", {}, QStringLiteral("sk-kept-123"), 1},
        {"a key typed meanwhile stays", QStringLiteral("sk-typed"), QStringLiteral("sk-typed")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SessionWith<ModelKeyActions> s;
        putStoredKey(s.kit, QStringLiteral("sk-kept-123"));
        s.kit.secrets->setSilent(true);
        runTask(s.feature.waitForKey());
        EXPECT_TRUE(s.store->records()->keyReady());
        EXPECT_EQ(s.store->start().apiKey, QString());
        if (!c.typed.isEmpty())
            s.feature.saveKey(c.typed);
        int loaded = 0;
        QObject::connect(&s.feature, &ModelKeyActions::keyLoaded, [&] { ++loaded; });

        s.kit.secrets->setSilent(false);
        EXPECT_TRUE(runUntil([&] { return loaded == c.lateLoads && s.store->start().apiKey == c.expected; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(s.store->start().apiKey, c.expected);
        EXPECT_EQ(loaded, c.lateLoads);
        EXPECT_EQ(traceLines(s.kit.env).count(QStringLiteral("status key len=11 ready=1")), c.lateLoads);
    }
}

TEST(ModelKeyActions, TheSettingsWindowNeitherRewritesNorClears)
{
    SessionWith<ModelKeyActions> s;
    s.feature.saveKey(QStringLiteral("sk-one"));
    ASSERT_TRUE(runUntil([&] { return storedKey(s.kit) == QStringLiteral("sk-one"); }));
    // Something else changed the stored copy: a save of the same key would put it back.
    putStoredKey(s.kit, QStringLiteral("sk-elsewhere"));

    s.feature.saveKeyIfChanged(QStringLiteral("sk-one\n"));
    s.feature.saveKeyIfChanged(QStringLiteral("   "));
    QCoreApplication::processEvents();
    EXPECT_EQ(storedKey(s.kit), QStringLiteral("sk-elsewhere"));
    EXPECT_EQ(s.store->start().apiKey, QStringLiteral("sk-one"));

    s.feature.saveKeyIfChanged(QStringLiteral("sk-two"));
    ASSERT_TRUE(runUntil([&] { return storedKey(s.kit) == QStringLiteral("sk-two"); }));
}

TEST(ModelKeyActions, ABlankFirstRunKeyIsRefusedAtOnce)
{
    SessionWith<ModelKeyActions> s;
    s.store->sheets()->setShowFirstRunKey(true);
    EXPECT_EQ(runTask(s.feature.saveFirstRunKey(QStringLiteral(" \n "))), ModelKeyActions::blankFirstRunKey);
    EXPECT_TRUE(s.store->sheets()->showFirstRunKey());
    EXPECT_FALSE(storedKey(s.kit).has_value());
}
