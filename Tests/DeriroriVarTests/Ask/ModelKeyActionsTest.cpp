/*
 * Checks how the model key is loaded, saved and asked for again once its stored copy is lost. The
 * short tests call ModelKeyActions directly and compare the key in start().apiKey with the stored
 * copy and the trace. The two long ones need a process without a Secret Service, so they skip
 * themselves in a normal run, and a partner test with A before its name reruns them in a child
 * process. They write the secrets and settings files before opening the session, then look up the
 * QML items the pupil would see.
 */
#include "SessionAskKit.h"

#include "Account/ModelKeyActions.h"
#include "Ask/AskPipeline.h"
#include "Clients/ModelClient.h"
#include "Records/KeyStore.h"
#include "Services/KeyringOrFile.h"
#include "Support/FileChecks.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/TraceLines.h"
#include "Support/WithoutSecretService.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Reads the store itself rather than the key held in memory, so a test can tell a key that was
// written from one that is only in use. An empty optional means nothing is stored, which differs
// from a stored empty string.
std::optional<QString> storedKey(const SessionKit &kit)
{
    return kit.secrets->peek(KeyStore::service, KeyStore::account);
}

// Writes behind the back of ModelKeyActions, so the key in memory stays as it was. A failed ASSERT
// here is recorded but leaves only this helper, not the calling test.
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
    // The stored text has spaces and a line break around it. They are trimmed on load, which
    // leaves the 12 characters that the trace line reports as len=12.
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
    // The delay keeps the load unfinished while the next lines run, so the typed key arrives in
    // the middle of it. Without it the old key could be loaded before the save, and the test would
    // no longer show which one wins.
    s.kit.secrets->setDelay(50ms);
    int loaded = 0;
    QObject::connect(&s.feature, &ModelKeyActions::keyLoaded, [&] { ++loaded; });
    s.feature.startKeyLoad();
    s.feature.saveKeyIfChanged(QStringLiteral(" sk-typed "));
    // keyLoaded still comes once although the typed key has taken over. Waiting for it means the
    // old key has had its chance to replace the typed one before apiKey is checked.
    ASSERT_TRUE(runUntil([&] { return loaded == 1; }));
    EXPECT_EQ(s.store->start().apiKey, QStringLiteral("sk-typed"));
    ASSERT_TRUE(runUntil([&] { return storedKey(s.kit) == QStringLiteral("sk-typed"); }));
}

// The keyring went unanswered when the key was loaded: the key it holds comes once it answers
// again, unless the pupil saved one meanwhile.
TEST(ModelKeyActions, AKeyTheKeyringHeldBackComesWhenItAnswers)
{
    // lateLoads is how many keyLoaded signals must come after the keyring answers again. The
    // second case leaves it at 0, because a key saved meanwhile must not be followed by the old
    // one.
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
        // The wait has to end even though the keyring is silent: the key counts as ready while
        // apiKey is still empty.
        runTask(s.feature.waitForKey());
        EXPECT_TRUE(s.store->records()->keyReady());
        EXPECT_EQ(s.store->start().apiKey, QString());
        if (!c.typed.isEmpty())
            s.feature.saveKey(c.typed);
        // Connected only after the first load and the optional save, so the count holds late loads
        // alone.
        int loaded = 0;
        QObject::connect(&s.feature, &ModelKeyActions::keyLoaded, [&] { ++loaded; });

        s.kit.secrets->setSilent(false);
        EXPECT_TRUE(runUntil([&] { return loaded == c.lateLoads && s.store->start().apiKey == c.expected; }));
        // With a typed key the condition above is already true at its first check. This turn of
        // the event loop lets a late signal arrive before the count and the key are compared
        // again.
        QCoreApplication::processEvents();
        EXPECT_EQ(s.store->start().apiKey, c.expected);
        EXPECT_EQ(loaded, c.lateLoads);
        // sk-kept-123 has 11 characters and sk-typed has 8, so len=11 can only stand for the key
        // the keyring held back.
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

    // Trimmed, this equals the key in use, so nothing is written and sk-elsewhere stays in the
    // store. The blank text on the next line is ignored too and does not clear the key.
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
    // The text is only spaces and a line break. The call answers with blankFirstRunKey, leaves the
    // sheet open for another try and stores nothing.
    EXPECT_EQ(runTask(s.feature.saveFirstRunKey(QStringLiteral(" \n "))), ModelKeyActions::blankFirstRunKey);
    EXPECT_TRUE(s.store->sheets()->showFirstRunKey());
    EXPECT_FALSE(storedKey(s.kit).has_value());
}

// The pupil's own model set up (自定义: their base address and model), its key in the file the
// desk keeps while no Secret Service answers; that file cut short before this start, or not
// there at all. A cut-short file is kept aside; the settings keep the own route, no first-run
// sheet offers the first-run vendor in its place (nor is anything sent there), and the status
// line asks for that route's key where it is set, as does the card there until it is given.
TEST(ModelKeyLostWithTheSecretsFile, TheOwnRouteStaysAndItsKeyIsAskedForWhereItIsSet)
{
    if (!insideWithoutSecretService())
        GTEST_SKIP() << "runs inside AModelKeyLostWithTheSecretsFile";
    struct Case {
        const char *name;
        std::optional<QByteArray> file;
        QString line;
    };
    // The first file stops inside the key's own string, with no closing quote or brace, so it
    // cannot be parsed as JSON. With nullopt no file is written at all. The two cases expect
    // different sentences, but both name the route by the host of its base address, without port
    // or path, and by its model.
    const Case cases[] = {
        {"a cut-short secrets.json", QByteArray(R"({"com.tamrel.zizivizo.mac":{"model-api-key":"sk-own-7e)"),
         QStringLiteral("保存的密钥读不出来，已放在一边：请在「设置 → 语音和大模型」重新填入「127.0.0.2 · own-model-7b」的 Key")},
        {"no secrets.json at all", std::nullopt,
         QStringLiteral("没有找到保存的密钥：请在「设置 → 语音和大模型」填入「127.0.0.2 · own-model-7b」的 Key")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The trace of the start, from before the keys' store is made.
        TestEnvironment start;
        QTemporaryDir keys;
        ASSERT_TRUE(keys.isValid());
        const QString secretsPath = keys.filePath(KeyringOrFile::fileName);
        // The file must be complete on disk before KeyringOrFile is made below. Leaving this block
        // destroys the QFile, which flushes and closes it.
        if (c.file) {
            QFile out(secretsPath);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            ASSERT_EQ(out.write(*c.file), c.file->size());
        }
        SessionKit kit(std::make_unique<KeyringOrFile>(secretsPath, 5s, 500ms));
        // The first-run vendor is a stand-in that notes whatever reaches it.
        LoopbackHttpServer vendor;
        std::optional<ModelPreset> firstRun = ModelClient::defaultFirstRun();
        ASSERT_TRUE(firstRun.has_value());
        // Points the first-run vendor at the local server, so a request sent there by mistake is
        // recorded and found by the last check of the loop.
        firstRun->base = QStringLiteral("http://localhost:%1/v1").arg(vendor.port());
        kit.services->models().setFirstRun(firstRun);
        QJsonObject stored = DeskSettings::defaults({}).toJson();
        stored.insert(QStringLiteral("modelPreset"), QStringLiteral("custom"));
        stored.insert(QStringLiteral("modelBase"), QStringLiteral("http://127.0.0.2:8080/v1"));
        stored.insert(QStringLiteral("modelName"), QStringLiteral("own-model-7b"));
        stored.insert(QStringLiteral("ttsRoute"), QStringLiteral("@system"));
        // Kept as bytes so that the file can be compared exactly later: the start must not rewrite
        // the pupil's settings.
        const QByteArray settingsBytes = QJsonDocument(stored).toJson(QJsonDocument::Compact);
        const QString settingsFile = kit.writeRecord(QStringLiteral("settings.json"), settingsBytes);

        const auto session = kit.open();
        auto &actions = *session->controller<ModelKeyActions>();
        actions.setFirstRunDelay(100ms);
        actions.startKeyLoad();
        // That no first-run sheet is shown proves something only once the decision has been made,
        // so the test waits for it first.
        ASSERT_TRUE(runUntil([&] { return session->start().firstRunDecided; }, 20000));
        runUntil([&] { return !kit.services->weeklyPrefetch().isRunning(); }, 20000);
        QCoreApplication::processEvents();

        EXPECT_FALSE(session->sheets()->showFirstRunKey()) << "the first-run vendor's sheet";
        EXPECT_EQ(session->chat()->statusLine(), c.line);
        const DeskSettings &s = session->records()->settings();
        EXPECT_EQ(s.modelPreset, QStringLiteral("custom"));
        EXPECT_EQ(s.modelBase, QStringLiteral("http://127.0.0.2:8080/v1"));
        EXPECT_EQ(s.modelName, QStringLiteral("own-model-7b"));
        EXPECT_EQ(bytesOf(settingsFile), settingsBytes);
        // The cut file is kept under its own name with .unreadable- and a suffix added. Its bytes
        // must be unchanged, and the trace must give the same name. With no file to begin with,
        // nothing may be put aside.
        const QStringList aside = QDir(keys.path()).entryList({KeyringOrFile::fileName + QStringLiteral(".unreadable-*")});
        if (c.file) {
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(bytesOf(keys.filePath(aside.first())), *c.file);
            EXPECT_TRUE(traceLines(start).contains(QStringLiteral("status records unreadable kept=") + aside.first()))
                << traceLines(start).join(u'\n').toStdString();
        } else {
            EXPECT_TRUE(aside.isEmpty());
        }

        // The phone search's line takes the status line within seconds; the card where the key
        // is set goes on asking for it until the pupil gives it again.
        session->chat()->setStatusLine(QStringLiteral("正在检测 USB iPhone…"));
        QQuickView view;
        // Initial properties take effect only when the root object is created, so they are set
        // before setSource. The view is declared after the session and is therefore destroyed
        // before it.
        view.setInitialProperties({{"session", QVariant::fromValue(session.get())}});
        session->sheets()->setSettingsTab(1);
        session->sheets()->setShowSettings(true);
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Settings/SettingsView.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        view.resize(980, 680);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // Walks the visual children depth first. A missing item and a hidden one both give the
        // marker text, so a card that is shown with empty text is not mistaken for one that is not
        // there.
        const auto lost = [&view] {
            const std::function<QQuickItem *(QQuickItem *)> find = [&find](QQuickItem *under) -> QQuickItem * {
                if (under->objectName() == QLatin1String("ModelKeyLost"))
                    return under;
                for (QQuickItem *child : under->childItems()) {
                    if (QQuickItem *found = find(child))
                        return found;
                }
                return nullptr;
            };
            QQuickItem *found = find(view.rootObject());
            return found && found->isVisible() ? found->property("text").toString() : QStringLiteral("<not shown>");
        };
        EXPECT_TRUE(runUntil([&] { return lost() == c.line; })) << lost().toStdString();
        // Saves a picture only when the variable names a folder. No check depends on it.
        if (const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS"); !keep.isEmpty())
            view.grabWindow().save(keep + QStringLiteral("/voice-page-model-key-lost-%1.png").arg(c.file ? "cut" : "none"));

        // Given again: nothing more to ask.
        actions.saveKey(QStringLiteral("sk-own-7e2"));
        EXPECT_TRUE(runUntil([&] { return lost() == QStringLiteral("<not shown>"); })) << lost().toStdString();
        // Checked last, so it covers the load, the first-run decision, the settings page and the
        // newly saved key.
        EXPECT_TRUE(vendor.requests().isEmpty()) << "the first-run vendor was sent something";
    }
}

TEST(AModelKeyLostWithTheSecretsFile, TheOwnRouteStaysAndItsKeyIsAskedForWhereItIsSet)
{
    if (insideWithoutSecretService())
        GTEST_SKIP() << "already the copy";
    TestEnvironment scratch;
    // The filter has to match a whole test name, so it picks the test without the leading A and
    // this one does not start itself again.
    const ChildRun copy = rerunWithoutSecretService(QStringLiteral("ModelKeyLostWithTheSecretsFile.*"), scratch.root());
    ASSERT_TRUE(copy.finished) << copy.output.toStdString();
    EXPECT_EQ(copy.exitCode, 0) << copy.output.toStdString();
    // The exit code is also 0 when the filter matches nothing or the test skips itself. The count
    // of passed tests shows that it really ran.
    EXPECT_TRUE(copy.output.contains("[  PASSED  ] 1 test")) << copy.output.toStdString();
}

// The pupil's own model set up, its key gone with a secrets file cut short before this start: the
// question they ask next is answered by a line that says so and where the key is given again,
// not by the line of a desk that never had a key.
TEST(KeyLostBeforeAQuestion, TheQuestionsLineSaysTheSavedKeyWasLost)
{
    if (!insideWithoutSecretService())
        GTEST_SKIP() << "runs inside AKeyLostBeforeAQuestion";
    QTemporaryDir keys;
    ASSERT_TRUE(keys.isValid());
    const QByteArray cut = R"({"com.tamrel.zizivizo.mac":{"model-api-key":"sk-own-7e)";
    {
        QFile out(keys.filePath(KeyringOrFile::fileName));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(cut), cut.size());
    }
    SessionKit kit(std::make_unique<KeyringOrFile>(keys.filePath(KeyringOrFile::fileName), 5s, 500ms));
    QJsonObject stored = DeskSettings::defaults({}).toJson();
    stored.insert(QStringLiteral("modelPreset"), QStringLiteral("custom"));
    stored.insert(QStringLiteral("modelBase"), QStringLiteral("http://127.0.0.2:8080/v1"));
    stored.insert(QStringLiteral("modelName"), QStringLiteral("own-model-7b"));
    stored.insert(QStringLiteral("ttsRoute"), QStringLiteral("@system"));
    (void)kit.writeRecord(QStringLiteral("settings.json"), QJsonDocument(stored).toJson(QJsonDocument::Compact));
    const auto session = kit.open();
    auto &actions = *session->controller<ModelKeyActions>();
    actions.setFirstRunDelay(100ms);
    actions.startKeyLoad();
    // The question must come after the lost key has been noticed and the start has settled, so
    // that the answer does not depend on timing.
    ASSERT_TRUE(runUntil([&] { return session->start().firstRunDecided; }, 20000));
    runUntil([&] { return !kit.services->weeklyPrefetch().isRunning(); }, 20000);

    QQuickView view;
    view.setInitialProperties({{"session", QVariant::fromValue(session.get())}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Drawer/TranscriptView.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.resize(420, 720);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    AskRequest question;
    question.user = QStringLiteral("3x+5=20 怎么解？");
    question.restoreText = question.user;
    runTask(session->controller<AskPipeline>()->ask(question));
    // The same sentence as the status line after a start with a cut-short file, with a closing
    // part that tells the pupil to ask again afterwards.
    const QString told =
        QStringLiteral("保存的密钥读不出来，已放在一边：请在「设置 → 语音和大模型」重新填入「127.0.0.2 · own-model-7b」的 Key 后再问。");
    EXPECT_EQ(session->chat()->statusLine(), told);
    // A copy of the last message. Its id, written without braces, is part of the bubble's object
    // name, so the search below finds this very message.
    const ChatMessage line = session->chat()->messages().last();
    const std::function<QQuickItem *(QQuickItem *, const QString &)> find = [&find](QQuickItem *under, const QString &name) -> QQuickItem * {
        if (under->objectName() == name)
            return under;
        for (QQuickItem *child : under->childItems())
            if (QQuickItem *found = find(child, name))
                return found;
        return nullptr;
    };
    QQuickItem *bubble = nullptr;
    ASSERT_TRUE(runUntil([&] {
        (void)view.grabWindow();
        bubble = find(view.rootObject(), QStringLiteral("ChatBubble-") + line.id.toString(QUuid::WithoutBraces));
        return bubble != nullptr;
    }));
    QQuickItem *text = find(bubble, QStringLiteral("BubbleText"));
    ASSERT_NE(text, nullptr);
    // The bubble's text may hold zero-width spaces, which are taken out so that only the visible
    // wording is compared.
    EXPECT_EQ(text->property("text").toString().remove(QChar(0x200B)), told);
    // False for a button that is missing as well as for one that is hidden, so either way of
    // leaving out the retry is accepted.
    const auto shown = [&](const QString &name) {
        QQuickItem *found = find(bubble, name);
        return found && found->isVisible();
    };
    EXPECT_FALSE(shown(QStringLiteral("ChatRetry"))) << "a retry would be told the same";
    EXPECT_TRUE(shown(QStringLiteral("ChatSwitchModel"))) << "the way to the page where the key is given";
    if (const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS"); !keep.isEmpty())
        view.grabWindow().save(keep + QStringLiteral("/lost-key-question.png"));
}

TEST(AKeyLostBeforeAQuestion, TheQuestionsLineSaysTheSavedKeyWasLost)
{
    if (insideWithoutSecretService())
        GTEST_SKIP() << "already the copy";
    TestEnvironment scratch;
    // Works like the other rerun: only the test without the leading A matches, and the child gets
    // the root of this scratch environment, which outlives it.
    const ChildRun copy = rerunWithoutSecretService(QStringLiteral("KeyLostBeforeAQuestion.*"), scratch.root());
    ASSERT_TRUE(copy.finished) << copy.output.toStdString();
    EXPECT_EQ(copy.exitCode, 0) << copy.output.toStdString();
    EXPECT_TRUE(copy.output.contains("[  PASSED  ] 1 test")) << copy.output.toStdString();
}
