#include "AskRig.h"
#include "HeldFileWords.h"

#include "Account/AccountControl.h"
#include "Account/ModelKeyActions.h"
#include "Account/SystemPageState.h"
#include "Chat/LLMDefaults.h"
#include "Clients/AccountSession.h"
#include "Clients/SystemFallbackStore.h"
#include "Drawer/ConversationArchive.h"
#include "Records/HistoryItem.h"
#include "Services/AccountGate.h"
#include "Services/AccountPrefsSync.h"
#include "Services/KeyringOrFile.h"
#include "Services/ModelBook.h"
#include "Session/DeskServices.h"
#include "Support/CancellingPrompter.h"
#include "Support/DeskVersion.h"
#include "Support/FileChecks.h"
#include "Support/Printers.h"
#include "Support/SecretServiceBus.h"
#include "Support/SilentSecretService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The desk's own keyring store against a keyring locked at start, whose prompt nobody answers
// (SilentSecretService on a private bus, in a copy of this executable): the sign-in at start,
// the key load and the ask road as the desk runs them.
namespace {

// The copy ran its one test to the end and it passed.
void expectPassedAlone(const ChildRun &copy)
{
    ASSERT_TRUE(copy.finished) << copy.output.toStdString();
    EXPECT_EQ(copy.exitCode, 0) << copy.output.toStdString();
    EXPECT_TRUE(copy.output.contains("[  PASSED  ] 1 test")) << copy.output.toStdString();
    EXPECT_FALSE(copy.output.contains("SKIPPED")) << copy.output.toStdString();
}

// The keyring store as the desk makes it, its file kept in home: a short first wait, so a locked
// keyring does not hold the start.
std::unique_ptr<KeyringOrFile> desksKeyring(const QTemporaryDir &home)
{
    return std::make_unique<KeyringOrFile>(home.filePath(KeyringOrFile::fileName), std::chrono::seconds(5),
                                           std::chrono::milliseconds(500));
}

// The tests of filter, run alone in a copy of this program on a private session bus where a
// locked keyring is started by the test itself; they pass there.
void passInASilentBusCopy(const QString &filter)
{
    if (insideSilentBusCopy() || SecretServiceBus::insideChild())
        GTEST_SKIP() << "already the copy";
    PrivateBus bus(PrivateBus::Kind::Session);
    ASSERT_TRUE(bus.up());
    expectPassedAlone(silentBusCopy(filter, bus));
}

// The tests of filter, run alone in a copy of this program beside a real Secret Service on a
// private bus; they pass there.
void passBesideASecretService(const QString &filter)
{
    if (SecretServiceBus::insideChild() || insideSilentBusCopy())
        GTEST_SKIP() << "already the copy";
    SecretServiceBus bus;
    ASSERT_TRUE(bus.up());
    ASSERT_TRUE(bus.startSecretService());
    expectPassedAlone(bus.runHere(filter));
}

// The store the desk makes, with every removal asked of it counted.
class CountedRemovals final : public SecretStore {
public:
    explicit CountedRemovals(std::unique_ptr<SecretStore> inner)
        : m_inner(std::move(inner))
    {
        m_inner->whenAnswering(&m_listening, [this] { tellAnswering(); });
    }
    QCoro::Task<std::optional<QString>> read(QString service, QString account) override
    {
        co_return co_await m_inner->read(service, account);
    }
    QCoro::Task<bool> write(QString service, QString account, QString secret) override
    {
        co_return co_await m_inner->write(service, account, secret);
    }
    QCoro::Task<bool> remove(QString service, QString account) override
    {
        removals.append(service + u'/' + account);
        co_return co_await m_inner->remove(service, account);
    }
    [[nodiscard]] bool answering() const override { return m_inner->answering(); }
    void askAgain() override { m_inner->askAgain(); }

    QStringList removals; // "service/account"

private:
    std::unique_ptr<SecretStore> m_inner;
    QObject m_listening;
};

}

TEST(KeyringLockedAtStart, KeepsTheSignInAndHoldsTheQuestion)
{
    if (!insideSilentBusCopy())
        GTEST_SKIP() << "runs inside AKeyringLockedAtStart";
    SilentSecretService locked(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(locked.up());
    QTemporaryDir secretsHome;
    ASSERT_TRUE(secretsHome.isValid());
    auto counted = std::make_unique<CountedRemovals>(desksKeyring(secretsHome));
    CountedRemovals &secrets = *counted;
    AskRig rig(AskRig::quickLimits(), std::move(counted));
    rig.weekly.value = {};
    const QString tokenEntry = AccountGate::tokenService + u'/' + AccountGate::tokenAccount;

    // Signed in as the desk leaves it: e-mail, bind code and issue time in the file, the token in
    // the keyring.
    const QString file = rig.kit.services->accountSession().sessionPath();
    const QByteArray bytes = R"({"bind_code":"123456","email":"pupil@example.cn","issued_at":1772600000,"token":""})";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    rig.store->records()->editSettings([](DeskSettings &s) {
        s.signedIn = true;
        s.accountEmail = QStringLiteral("pupil@example.cn");
        s.answerBindCode = QStringLiteral("123456");
    });

    // The key loads from the keyring, which does not answer; then the sign-in of the start.
    rig.store->records()->setKeyReady(false);
    rig.store->start().keyLoadStarted = false;
    rig.store->start().apiKey.clear();
    rig.store->controller<ModelKeyActions>()->startKeyLoad();
    ASSERT_TRUE(runUntil([&] { return rig.store->records()->keyReady(); }, 20000));
    EXPECT_FALSE(secrets.answering());
    auto *account = rig.store->controller<AccountControl>();
    account->bootStep(BootStep::AccountToken);
    ASSERT_TRUE(runUntil([&] { return account->startedUp(); }, 20000));
    EXPECT_EQ(bytesOf(file), bytes);
    EXPECT_EQ(secrets.removals.count(tokenEntry), 0) << secrets.removals.join(u' ').toStdString();
    EXPECT_GT(locked.calls(), 0) << "the desk asked the keyring";

    // A question meanwhile waits, saying why.
    AskRequest question;
    question.user = QStringLiteral("这题怎么做？");
    question.restoreText = question.user;
    rig.ask(question);
    EXPECT_TRUE(rig.providerRequests().isEmpty());
    ASSERT_EQ(rig.chat.messages().size(), 2);
    EXPECT_TRUE(rig.answer().text.contains(QStringLiteral("密钥环"))) << rig.answer().text.toStdString();
    EXPECT_NE(rig.answer().text, ChatPlain::noKeyLine);

    // Unlocked, holding nothing this desk asks for: now the question hears that no key came.
    locked.release();
    ASSERT_TRUE(runUntil([&] { return rig.answer().text == ChatPlain::noKeyLine; }, 20000))
        << rig.answer().text.toStdString();
    ASSERT_EQ(rig.chat.messages().size(), 2);
    EXPECT_EQ(rig.chat.messages().first().text, QStringLiteral("这题怎么做？"));
    EXPECT_TRUE(rig.providerRequests().isEmpty());
    EXPECT_EQ(bytesOf(file), bytes);
    EXPECT_EQ(secrets.removals.count(tokenEntry), 0) << secrets.removals.join(u' ').toStdString();
}

TEST(AKeyringLockedAtStart, KeepsTheSignInAndHoldsTheQuestion)
{
    passInASilentBusCopy(QStringLiteral("KeyringLockedAtStart.*"));
}

// Two questions wait for a locked keyring when the desk quits: at the next start both are back
// in the drawer, in order, waiting again, and in the history; once the keyring answers and a key
// is there, both go, in the order they were asked.
TEST(KeyringLockedAtQuit, KeepsTheHeldQuestionsForTheNextStart)
{
    if (!insideSilentBusCopy())
        GTEST_SKIP() << "runs inside AKeyringLockedAtQuit";
    SilentSecretService locked(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(locked.up());
    QTemporaryDir secretsHome;
    ASSERT_TRUE(secretsHome.isValid());
    AskRig rig(AskRig::quickLimits(), desksKeyring(secretsHome));
    rig.weekly.value = {};
    const auto loadKey = [](SessionStore &store) {
        store.records()->setKeyReady(false);
        store.start().keyLoadStarted = false;
        store.start().apiKey.clear();
        store.controller<ModelKeyActions>()->startKeyLoad();
        return runUntil([&] { return store.records()->keyReady(); }, 20000);
    };
    ASSERT_TRUE(loadKey(*rig.store));
    const QString first = QStringLiteral("第一题：3x+5=20，x 是多少？");
    const QString second = QStringLiteral("第二题：三角形内角和是多少？");
    for (const QString &text : {first, second}) {
        AskRequest question;
        question.user = text;
        question.restoreText = text;
        rig.ask(question);
    }
    ASSERT_TRUE(rig.providerRequests().isEmpty());

    // The desk quits with both waiting, and starts again on the same records.
    rig.store->controller<ConversationArchive>()->flush();
    rig.store.reset();
    std::unique_ptr<SessionStore> next = rig.kit.open();
    auto *pipeline = next->controller<AskPipeline>();
    pipeline->setModels(&rig.models);
    pipeline->setWeeklyKey(&rig.weekly);
    ASSERT_TRUE(loadKey(*next));
    pipeline->bootStep(BootStep::KeyLoad);
    const auto texts = [&] {
        QStringList all;
        for (const ChatMessage &m : next->chat()->messages())
            all.append(m.text);
        return all;
    };
    ASSERT_TRUE(runUntil([&] { return texts().contains(second); }, 5000)) << texts().join(u'|').toStdString();
    runUntil([] { return false; }, 1000);
    QStringList shown = texts();
    EXPECT_EQ(shown.count(first), 1) << shown.join(u'|').toStdString();
    EXPECT_EQ(shown.count(second), 1) << shown.join(u'|').toStdString();
    EXPECT_LT(shown.indexOf(first), shown.indexOf(second));
    EXPECT_EQ(shown.last(), AskPipeline::keyringWaitLine) << shown.join(u'|').toStdString();
    next->controller<ConversationArchive>()->flush();
    const QByteArray history = bytesOf(rig.kit.root() + QStringLiteral("/history.json"));
    EXPECT_TRUE(history.contains("第一题") && history.contains("第二题")) << history.toStdString();

    // Unlocked, with the weekly key there: both go, the first first.
    Gateway::instance().answer([](const HttpRequest &request) {
        const bool two = request.body.contains("第二题");
        return HttpResponse::sse({sse(two ? QStringLiteral("答第二题") : QStringLiteral("答第一题")), "data: [DONE]\n\n"});
    });
    rig.weekly.value = {QStringLiteral("wk-1"), true, std::nullopt, QStringLiteral("ok"), Gateway::instance().base()};
    const qsizetype before = Gateway::instance().seen();
    locked.release();
    ASSERT_TRUE(runUntil([&] { return texts().contains(QStringLiteral("答第二题")); }, 30000)) << texts().join(u'|').toStdString();
    shown = texts();
    EXPECT_LT(shown.indexOf(QStringLiteral("答第一题")), shown.indexOf(second)) << shown.join(u'|').toStdString();
    EXPECT_EQ(shown.count(first), 1) << shown.join(u'|').toStdString();
    EXPECT_FALSE(shown.contains(AskPipeline::keyringWaitLine)) << shown.join(u'|').toStdString();
    QList<HttpRequest> sent = Gateway::instance().requests().mid(before);
    sent.removeIf([](const HttpRequest &request) { return request.path() != "/v1/chat/completions"; });
    ASSERT_GE(sent.size(), 2);
    EXPECT_TRUE(sent.first().body.contains("第一题"));
    // Nothing waits any more once the last answer is whole: a start after this one holds nothing.
    EXPECT_TRUE(runUntil([&] { return !pipeline->holdsQuestion(); }, 30000));
    next.reset();
    EXPECT_FALSE(QFile::exists(rig.kit.root() + u'/' + AskPipeline::heldFileName));
}

TEST(AKeyringLockedAtQuit, KeepsTheHeldQuestionsForTheNextStart)
{
    passInASilentBusCopy(QStringLiteral("KeyringLockedAtQuit.*"));
}

namespace {

// The key load of a start, against the keyring the store has.
bool loadKeyOf(SessionStore &store)
{
    store.records()->setKeyReady(false);
    store.start().keyLoadStarted = false;
    store.start().apiKey.clear();
    store.controller<ModelKeyActions>()->startKeyLoad();
    return runUntil([&] { return store.records()->keyReady(); }, 20000);
}

}

// Five questions wait for a locked keyring; it answers, and as the first held answer ends the
// pupil grades the page, an answer that takes its time. The grading goes first; every held
// question is then sent once, none lost on the way: each either went or is still held.
TEST(KeyringUnlockedWithQuestionsHeld, AGradingAskedAsTheFirstHeldAnswerEndsLosesNone)
{
    if (!insideSilentBusCopy())
        GTEST_SKIP() << "runs inside AKeyringUnlockedWithQuestionsHeld";
    SilentSecretService locked(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(locked.up());
    QTemporaryDir secretsHome;
    ASSERT_TRUE(secretsHome.isValid());
    AskRig rig(AskRig::quickLimits(), desksKeyring(secretsHome));
    rig.weekly.value = {};
    ASSERT_TRUE(loadKeyOf(*rig.store));
    QStringList questions;
    for (int n = 1; n <= 5; ++n) {
        questions.append(QStringLiteral("第%1题：%1×7 等于多少？").arg(n));
        AskRequest question;
        question.user = questions.last();
        question.restoreText = question.user;
        rig.ask(question);
    }
    // Saved on the saver's thread.
    runUntil([&] { return heldFileWords(rig.kit.root()) == questions; }, 5000);
    ASSERT_EQ(heldFileWords(rig.kit.root()), questions);

    // Each question its own answer; the grading takes its time.
    const QString gradeWords = QStringLiteral("批改这一页");
    Gateway::instance().answer([](const HttpRequest &request) {
        if (request.body.contains("批改这一页"))
            return HttpResponse::sse({sse(QStringLiteral("总分：90 分。")), "data: [DONE]\n\n"}, 600);
        const QString body = QString::fromUtf8(request.body);
        const qsizetype at = body.indexOf(QStringLiteral("题："));
        const QString n = at > 0 ? body.mid(at - 1, 1) : QStringLiteral("?");
        return HttpResponse::sse({sse(QStringLiteral("答第%1题").arg(n)), "data: [DONE]\n\n"});
    });
    rig.weekly.value = {QStringLiteral("wk-1"), true, std::nullopt, QStringLiteral("ok"), Gateway::instance().base()};
    const qsizetype before = Gateway::instance().seen();
    bool graded = false;
    const auto texts = [&] {
        QStringList all;
        for (const ChatMessage &m : rig.chat.messages())
            all.append(m.text);
        return all;
    };
    // As the first held answer is filed, the pupil's click.
    QObject::connect(&rig.pipeline, &AskPipeline::archiveRequested, &rig.pipeline, [&] {
        if (graded || !texts().contains(QStringLiteral("答第1题")))
            return;
        graded = true;
        AskRequest grading;
        grading.user = gradeWords;
        grading.grade = true;
        grading.jpeg = QByteArray("\xff\xd8\xff\xe0 page", 10);
        grading.system = QStringLiteral("批改");
        QCoro::connect(rig.pipeline.ask(grading), &rig.pipeline, [] {});
        // On a busy desk the grading is under way before the next held question is taken up.
        runUntil([&] { return rig.chat.solving(); }, 5000);
    });
    locked.release();
    const auto sentTimes = [&](const QString &question) {
        qsizetype n = 0;
        for (const HttpRequest &request : Gateway::instance().requests().mid(before))
            n += request.path() == "/v1/chat/completions" && request.body.contains(question.toUtf8()) ? 1 : 0;
        return n;
    };
    runUntil([&] {
        return graded && !rig.chat.solving() && !rig.pipeline.holdsQuestion()
            && texts().contains(QStringLiteral("答第5题"));
    }, 30000);
    runUntil([] { return false; }, 500);
    ASSERT_TRUE(graded) << texts().join(u'|').toStdString();
    rig.store->controller<ConversationArchive>()->flush();
    const QStringList held = heldFileWords(rig.kit.root());
    for (const QString &question : std::as_const(questions)) {
        const qsizetype sent = sentTimes(question);
        EXPECT_TRUE(sent == 1 || (sent == 0 && held.contains(question)))
            << question.toStdString() << " sent " << sent << " times, and " << (held.contains(question) ? "" : "not ")
            << "held; drawer: " << texts().join(u'|').toStdString();
    }
    EXPECT_EQ(sentTimes(gradeWords), 1);
    // Nothing kept them: each went, after the grading, and each answer stands in the history.
    EXPECT_TRUE(held.isEmpty()) << held.join(u'|').toStdString();
    const QByteArray history = bytesOf(rig.kit.root() + QStringLiteral("/history.json"));
    for (int n = 1; n <= 5; ++n)
        EXPECT_TRUE(history.contains(QStringLiteral("答第%1题").arg(n).toUtf8())) << n << ' ' << history.toStdString();
}

TEST(AKeyringUnlockedWithQuestionsHeld, AGradingAskedAsTheFirstHeldAnswerEndsLosesNone)
{
    passInASilentBusCopy(QStringLiteral("KeyringUnlockedWithQuestionsHeld.*"));
}

// Questions held for a keyring that stays locked through three starts: each start brings them
// back into the drawer, and the history holds their conversation once, not once a start.
TEST(KeyringLockedThroughStarts, TheHeldConversationIsFiledOnce)
{
    if (!insideSilentBusCopy())
        GTEST_SKIP() << "runs inside AKeyringLockedThroughStarts";
    SilentSecretService locked(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(locked.up());
    QTemporaryDir secretsHome;
    ASSERT_TRUE(secretsHome.isValid());
    AskRig rig(AskRig::quickLimits(), desksKeyring(secretsHome));
    rig.weekly.value = {};
    ASSERT_TRUE(loadKeyOf(*rig.store));
    // A conversation answered before the keyring locked, then two questions held.
    rig.store->start().apiKey = QStringLiteral("sk-own");
    rig.provider.route("POST", "/v1/chat/completions", HttpResponse::sse({sse(QStringLiteral("先前的回答：15。")), "data: [DONE]\n\n"}));
    {
        AskRequest earlier;
        earlier.user = QStringLiteral("先前的一题：3×5=?");
        rig.ask(earlier);
    }
    rig.store->start().apiKey.clear();
    const QString first = QStringLiteral("第一题：3x+5=20，x 是多少？");
    const QString second = QStringLiteral("第二题：三角形内角和是多少？");
    for (const QString &text : {first, second}) {
        AskRequest question;
        question.user = text;
        question.restoreText = text;
        rig.ask(question);
    }
    runUntil([&] { return heldFileWords(rig.kit.root()) == QStringList{first, second}; }, 5000);
    ASSERT_EQ(heldFileWords(rig.kit.root()), (QStringList{first, second}));
    rig.store->controller<ConversationArchive>()->flush();
    rig.store.reset();

    const auto filings = [&] {
        const QList<HistoryItem> items =
            HistoryItem::loadAll(rig.kit.root(), QDateTime::currentDateTimeUtc()).items;
        QStringList found;
        for (const HistoryItem &item : items) {
            if (item.body.contains(first))
                found.append(item.body);
        }
        return found;
    };
    for (int start = 2; start <= 3; ++start) {
        SCOPED_TRACE(start);
        std::unique_ptr<SessionStore> next = rig.kit.open();
        auto *pipeline = next->controller<AskPipeline>();
        pipeline->setModels(&rig.models);
        pipeline->setWeeklyKey(&rig.weekly);
        ASSERT_TRUE(loadKeyOf(*next));
        pipeline->bootStep(BootStep::KeyLoad);
        ASSERT_TRUE(runUntil([&] { return next->chat()->messages().size() >= 3; }, 5000));
        runUntil([] { return false; }, 300);
        next->controller<ConversationArchive>()->flush();
        const QStringList filed = filings();
        ASSERT_EQ(filed.size(), 1) << "start " << start << ": filed " << filed.size() << " times:\n"
                                   << filed.join(QStringLiteral("\n----\n")).toStdString();
        // Whole: what was answered before the keyring locked, then the held questions.
        EXPECT_TRUE(filed.first().contains(QStringLiteral("先前的回答：15。"))) << filed.first().toStdString();
        EXPECT_LT(filed.first().indexOf(QStringLiteral("先前的一题")), filed.first().indexOf(first));
        EXPECT_LT(filed.first().indexOf(first), filed.first().indexOf(second));
        EXPECT_EQ(heldFileWords(rig.kit.root()), (QStringList{first, second}));
    }
}

TEST(AKeyringLockedThroughStarts, TheHeldConversationIsFiledOnce)
{
    passInASilentBusCopy(QStringLiteral("KeyringLockedThroughStarts.*"));
}

namespace {

const QString deskToken = QStringLiteral("acct-token-7f3a");

// The account's service as a stand-in: the weekly key, the providers list and the choices, each
// refused with 401 unless asked with the account's token. The desk fetches its weekly key there.
void serveAccount(LoopbackHttpServer &service)
{
    const auto withToken = [](const QByteArray &body) {
        return [body](const HttpRequest &request) {
            if (request.header("authorization") != "Bearer " + deskToken.toUtf8())
                return HttpResponse::json(401, R"({"error":"no token"})");
            return HttpResponse::json(200, body);
        };
    };
    service.route("POST", "/v1/system/credentials", withToken(R"({"data":{"api_key":"wk-fresh-0002"}})"));
    service.route("GET", "/v1/account/providers", withToken(R"({"data":[]})"));
    service.route("GET", "/v1/account/capability-prefs", withToken(R"({"ok":true,"data":{}})"));
    qputenv("RODAZA_SYSTEM_CREDENTIALS_URL", (service.baseUrl() + QStringLiteral("/v1/system/credentials")).toUtf8());
}
// What the desk says once the pupil cancelled the keyring's prompt, and with a question waiting.
const QString cancelledLine =
    QStringLiteral("密钥环没有解锁，保存的密钥和账号登录暂时用不了。再问一道题时会再请你解锁：输入电脑的登录密码。");
const QString askAgainLine =
    QStringLiteral("密钥环还锁着，这道题先留着：在弹出的「解锁密钥环」窗口输入电脑的登录密码，解锁后会自动发出。");
// Once that prompt is cancelled too, there is no window left to type into.
const QString cancelledHeldLine =
    QStringLiteral("密钥环没有解锁，这道题先留着。再问一道题时会再请你解锁：输入电脑的登录密码，解锁后会自动发出。");
const QString keptWeeklyKey = QStringLiteral("wk-kept-0001");

// A signed-in desk on the system model as it meets a real Secret Service on the test's bus: the
// account token and the weekly key wait in the keyring, the weekly key's record (minted for this
// token and build, valid for daysLeft more days) beside the records, and the account's service
// (the weekly key, the providers list and the choices) is a stand-in that refuses a request
// without the account's token. Each part the desk's own: its keyring store, account session,
// weekly key store, fetch, account sync and model client.
struct SignedInDesk {
    explicit SignedInDesk(int daysLeft = 3)
    {
        serveAccount(credentials);
        // What the keyring holds, put there before the desk's own store asks it anything.
        Keyring seeder;
        seeded = runTask(seeder.write(AccountGate::tokenService, AccountGate::tokenAccount, deskToken))
                 && runTask(seeder.write(SystemFallbackStore::service, SystemFallbackStore::account, keptWeeklyKey));
        // As the desk makes it: a short first wait, so a keyring that does not answer does not
        // hold the start.
        rig = std::make_unique<AskRig>(AskRig::quickLimits(), desksKeyring(secretsHome));
        DeskServices &services = *rig->kit.services;
        route = std::make_unique<CapabilityRoute>(services.capabilityHub(), services.providers(), services.weeklyKey(),
                                                  services.accountSession(), services.http());
        models = std::make_unique<ModelClient>(services.http(), *route, AskRig::quickLimits());
        rig->pipeline.setModels(models.get());
        rig->pipeline.setWeeklyKey(&services.weeklyKey());
        rig->kit.env.set("RODAZA_CAP_HUB", QStringLiteral("1"));
        rig->kit.env.set("RODAZA_PUBLIC_URL", credentials.baseUrl());

        sessionFile = services.accountSession().sessionPath();
        sessionBytes = R"({"bind_code":"123456","email":"pupil@example.cn","issued_at":1772600000,"token":""})";
        QDir().mkpath(QFileInfo(sessionFile).path());
        write(sessionFile, sessionBytes);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QJsonObject meta{
            {QStringLiteral("build"), DeskVersion::buildNumber()},
            {QStringLiteral("deviceId"), QStringLiteral("5A1C2B3D-0000-4000-8000-00000000D35C")},
            {QStringLiteral("expiresAt"), LLMDefaults::isoString(now.addDays(daysLeft))},
            {QStringLiteral("fetchedAt"), LLMDefaults::isoString(now.addDays(daysLeft - 7))},
            {QStringLiteral("keyTail"), keptWeeklyKey.right(4)},
            {QStringLiteral("lastError"), QString()},
            {QStringLiteral("lastStatus"), QStringLiteral("refreshed")},
            {QStringLiteral("llmBase"), Gateway::instance().base()},
            {QStringLiteral("tokenHash"), AccountPrefsSync::tokenHash(deskToken)},
            {QStringLiteral("validityDays"), 7},
        };
        metaPath = services.weeklyKey().metaPath();
        metaBytes = QJsonDocument(meta).toJson(QJsonDocument::Compact);
        QDir().mkpath(QFileInfo(metaPath).path());
        write(metaPath, metaBytes);
        rig->store->records()->editSettings([](DeskSettings &s) {
            s.signedIn = true;
            s.accountEmail = QStringLiteral("pupil@example.cn");
            s.answerBindCode = QStringLiteral("123456");
            s.modelPreset = ModelBook::presets().first().id;
            s.modelName = QString();
            s.modelBase = QString();
        });
        // The gateway answers each question with its own words.
        Gateway::instance().answer([](const HttpRequest &request) {
            const bool second = request.body.contains("第二题");
            return HttpResponse::sse({sse(second ? QStringLiteral("答第二题") : QStringLiteral("答第一题")),
                                      "data: [DONE]\n\n"});
        });
    }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
    }

    // The start as the desk runs it: the pupil's key load, then the start-up's sign-in.
    void start()
    {
        rig->store->records()->setKeyReady(false);
        rig->store->start().keyLoadStarted = false;
        rig->store->start().apiKey.clear();
        rig->store->controller<ModelKeyActions>()->startKeyLoad();
        ASSERT_TRUE(runUntil([&] { return rig->store->records()->keyReady(); }, 20000));
        auto *account = rig->store->controller<AccountControl>();
        account->bootStep(BootStep::AccountToken);
        ASSERT_TRUE(runUntil([&] { return account->startedUp(); }, 20000));
    }

    // Asked while nothing else runs, as the pupil types it into the drawer.
    void ask(const QString &text)
    {
        AskRequest question;
        question.user = text;
        question.restoreText = text;
        rig->ask(question);
    }

    [[nodiscard]] QStringList texts() const
    {
        QStringList all;
        for (const ChatMessage &m : rig->chat.messages())
            all.append(m.text);
        return all;
    }

    // Requests to the account's service that carried no account token.
    [[nodiscard]] qsizetype tokenlessFetches() const
    {
        qsizetype n = 0;
        for (const HttpRequest &request : credentials.requests())
            n += request.header("authorization") != "Bearer " + deskToken.toUtf8() ? 1 : 0;
        return n;
    }

    // Requests to the account's service for path.
    [[nodiscard]] qsizetype asked(const QByteArray &path) const
    {
        qsizetype n = 0;
        for (const HttpRequest &request : credentials.requests())
            n += request.path() == path ? 1 : 0;
        return n;
    }

    QTemporaryDir secretsHome;
    LoopbackHttpServer credentials;
    bool seeded = false;
    std::unique_ptr<AskRig> rig;
    std::unique_ptr<CapabilityRoute> route;
    std::unique_ptr<ModelClient> models;
    QString sessionFile;
    QByteArray sessionBytes;
    QString metaPath;
    QByteArray metaBytes;
};

}

// The keyring's service stopped for a while at start, then going on: the weekly key and its
// record stay as they were, nothing asks the weekly key's service without the token, and the
// two questions asked meanwhile both stay in the drawer and in the history, then go through the
// gateway in the order they were asked, with the key the keyring gave.
TEST(KeyringStoppedAtStart, KeepsTheWeeklyKeyAndSendsEveryHeldQuestion)
{
    if (!SecretServiceBus::insideChild())
        GTEST_SKIP() << "runs inside AKeyringStoppedAtStart";
    SignedInDesk desk;
    ASSERT_TRUE(desk.seeded);
    ASSERT_TRUE(SecretServiceBus::stopWhile());
    desk.start();
    EXPECT_FALSE(desk.rig->kit.services->secrets().answering());

    desk.ask(QStringLiteral("第一题：3x+5=20，x 是多少？"));
    desk.ask(QStringLiteral("第二题：三角形内角和是多少？"));
    // The weekly key's run has had time to run while the keyring waits.
    runUntil([] { return false; }, 1500);
    const QStringList held = desk.texts();
    EXPECT_EQ(held.count(QStringLiteral("第一题：3x+5=20，x 是多少？")), 1) << held.join(u'|').toStdString();
    EXPECT_EQ(held.count(QStringLiteral("第二题：三角形内角和是多少？")), 1) << held.join(u'|').toStdString();
    desk.rig->store->controller<ConversationArchive>()->flush();
    const QByteArray history = bytesOf(desk.rig->kit.root() + QStringLiteral("/history.json"));
    EXPECT_TRUE(history.contains("第一题") && history.contains("第二题")) << history.toStdString();
    EXPECT_EQ(desk.tokenlessFetches(), 0) << "the weekly key was asked for without the account's token";
    EXPECT_EQ(bytesOf(desk.metaPath), desk.metaBytes);

    const qsizetype before = Gateway::instance().seen();
    ASSERT_TRUE(SecretServiceBus::goOn());
    ASSERT_TRUE(runUntil([&] { return desk.texts().contains(QStringLiteral("答第二题")); }, 30000))
        << desk.texts().join(u'|').toStdString();
    QList<HttpRequest> sent = Gateway::instance().requests().mid(before);
    // The gateway's model list is probed too; the questions go to its chat.
    sent.removeIf([](const HttpRequest &request) { return request.path() != "/v1/chat/completions"; });
    // A short answer may be asked once more by the length gate; the order is what counts.
    ASSERT_GE(sent.size(), 2);
    EXPECT_TRUE(sent.first().body.contains("第一题") && !sent.first().body.contains("第二题"));
    EXPECT_TRUE(sent.last().body.contains("第二题"));
    for (const HttpRequest &request : sent)
        EXPECT_EQ(request.header("authorization"), "Bearer " + keptWeeklyKey.toUtf8());
    const QStringList after = desk.texts();
    EXPECT_LT(after.indexOf(QStringLiteral("答第一题")), after.indexOf(QStringLiteral("第二题：三角形内角和是多少？")))
        << after.join(u'|').toStdString();
    EXPECT_FALSE(after.contains(ChatPlain::noKeyLine)) << after.join(u'|').toStdString();
    // What waited for the token runs with it: the account's providers list.
    EXPECT_TRUE(runUntil([&] { return desk.asked("/v1/account/providers") > 0; }, 10000))
        << "the providers list was not asked for with the token that came";
    EXPECT_EQ(desk.tokenlessFetches(), 0);
    // Still valid for this token: nothing to fetch, and its record as it was, byte for byte.
    EXPECT_EQ(desk.asked("/v1/system/credentials"), 0);
    EXPECT_EQ(bytesOf(desk.metaPath), desk.metaBytes);
    EXPECT_EQ(desk.rig->store->records()->settings().accountToken, deskToken);
    EXPECT_EQ(bytesOf(desk.sessionFile), desk.sessionBytes);
}

// The same with the weekly key run out: nothing fetches it while the token is unknown, and once
// the keyring answers it is fetched once, with the token, and the held question goes with the
// new key.
TEST(KeyringStoppedAtStart, FetchesARunOutWeeklyKeyWithTheTokenOnceItComes)
{
    if (!SecretServiceBus::insideChild())
        GTEST_SKIP() << "runs inside AKeyringStoppedAtStart";
    SignedInDesk desk(-1);
    ASSERT_TRUE(desk.seeded);
    ASSERT_TRUE(SecretServiceBus::stopWhile());
    desk.start();
    desk.ask(QStringLiteral("第一题：3x+5=20，x 是多少？"));
    runUntil([] { return false; }, 1500);
    EXPECT_TRUE(desk.texts().contains(QStringLiteral("第一题：3x+5=20，x 是多少？"))) << desk.texts().join(u'|').toStdString();
    EXPECT_TRUE(desk.credentials.requests().isEmpty()) << "the account's service was asked before the token came";
    EXPECT_EQ(bytesOf(desk.metaPath), desk.metaBytes);

    const qsizetype before = Gateway::instance().seen();
    ASSERT_TRUE(SecretServiceBus::goOn());
    ASSERT_TRUE(runUntil([&] { return desk.texts().contains(QStringLiteral("答第一题")); }, 30000))
        << desk.texts().join(u'|').toStdString();
    EXPECT_EQ(desk.asked("/v1/system/credentials"), 1);
    EXPECT_EQ(desk.tokenlessFetches(), 0);
    QList<HttpRequest> sent = Gateway::instance().requests().mid(before);
    sent.removeIf([](const HttpRequest &request) { return request.path() != "/v1/chat/completions"; });
    ASSERT_FALSE(sent.isEmpty());
    for (const HttpRequest &request : sent)
        EXPECT_EQ(request.header("authorization"), "Bearer wk-fresh-0002");
    const QJsonObject meta = QJsonDocument::fromJson(bytesOf(desk.metaPath)).object();
    EXPECT_EQ(meta.value(QStringLiteral("keyTail")).toString(), QStringLiteral("0002")) << bytesOf(desk.metaPath).toStdString();
    EXPECT_EQ(meta.value(QStringLiteral("tokenHash")).toString(), AccountPrefsSync::tokenHash(deskToken));
    EXPECT_FALSE(desk.texts().contains(ChatPlain::noKeyLine)) << desk.texts().join(u'|').toStdString();
}

TEST(AKeyringStoppedAtStart, KeepsTheWeeklyKeyAndSendsEveryHeldQuestion)
{
    passBesideASecretService(QStringLiteral("KeyringStoppedAtStart.KeepsTheWeeklyKeyAndSendsEveryHeldQuestion"));
}

TEST(AKeyringStoppedAtStart, FetchesARunOutWeeklyKeyWithTheTokenOnceItComes)
{
    passBesideASecretService(QStringLiteral("KeyringStoppedAtStart.FetchesARunOutWeeklyKeyWithTheTokenOnceItComes"));
}

// The keyring locked, its password prompt answered with Cancel: the desk asks no more on its own
// nor when the pupil merely acts, says what is missing and how to unlock, keeps the sign-in, and
// asks once more for each question the pupil asks, which waits in the drawer.
TEST(KeyringPromptCancelled, AsksOncePerQuestionAndSaysHowToUnlock)
{
    if (!SecretServiceBus::insideChild())
        GTEST_SKIP() << "runs inside AKeyringPromptCancelled";
    SignedInDesk desk;
    ASSERT_TRUE(desk.seeded);
    CancellingPrompter prompter(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(prompter.up());
    // Locked as after a login without the keyring's password.
    QDBusMessage lock = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                       QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))});
    const QDBusMessage locked = QDBusConnection::sessionBus().call(lock, QDBus::Block, 5000);
    ASSERT_NE(locked.type(), QDBusMessage::ErrorMessage) << locked.errorMessage().toStdString();

    desk.start();
    ASSERT_TRUE(runUntil([&] { return prompter.prompts() >= 1; }, 10000)) << "the start asked the keyring";
    // Long enough for every load the start began to have run.
    runUntil([] { return false; }, 3000);
    EXPECT_EQ(prompter.prompts(), 1) << "a cancel brought the prompt back";
    EXPECT_EQ(desk.rig->chat.statusLine(), cancelledLine);
    // The pupil clicks and types about the desk: no prompt for that.
    desk.rig->kit.services->secrets().askAgain();
    runUntil([] { return false; }, 1500);
    EXPECT_EQ(prompter.prompts(), 1) << "a click brought the prompt back";

    // A question needs the key: one prompt for it, whose window the line points to.
    desk.ask(QStringLiteral("第一题：3x+5=20，x 是多少？"));
    EXPECT_EQ(desk.rig->chat.statusLine(), askAgainLine);
    ASSERT_TRUE(runUntil([&] { return prompter.prompts() >= 2; }, 10000));
    runUntil([] { return false; }, 3000);
    EXPECT_EQ(prompter.prompts(), 2);
    // Cancelled, the question waits, and the line no longer sends the pupil to a window that
    // is gone: it says how to have the prompt back.
    const QStringList texts = desk.texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("第一题：3x+5=20，x 是多少？"))) << texts.join(u'|').toStdString();
    EXPECT_EQ(desk.rig->answer().text, cancelledHeldLine);
    EXPECT_EQ(desk.rig->chat.statusLine(), cancelledHeldLine);
    EXPECT_FALSE(texts.contains(askAgainLine)) << texts.join(u'|').toStdString();
    EXPECT_EQ(desk.tokenlessFetches(), 0);
    EXPECT_EQ(bytesOf(desk.metaPath), desk.metaBytes);
    EXPECT_EQ(bytesOf(desk.sessionFile), desk.sessionBytes);
    EXPECT_TRUE(desk.rig->store->records()->settings().signedIn);
}

TEST(AKeyringPromptCancelled, AsksOncePerQuestionAndSaysHowToUnlock)
{
    passBesideASecretService(QStringLiteral("KeyringPromptCancelled.*"));
}

// While a locked keyring has not answered, the system page's account card shows the sign-in the
// settings hold, by its e-mail, and says the keyring holds its token and how to unlock, not
// the login form.
TEST(KeyringSilentAtStart, TheAccountCardKeepsTheSignIn)
{
    if (!insideSilentBusCopy())
        GTEST_SKIP() << "runs inside AKeyringSilentAtStart";
    SilentSecretService locked(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(locked.up());
    QTemporaryDir secretsHome;
    ASSERT_TRUE(secretsHome.isValid());
    AskRig rig(AskRig::quickLimits(), desksKeyring(secretsHome));
    const QString file = rig.kit.services->accountSession().sessionPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    SignedInDesk::write(file, R"({"bind_code":"123456","email":"pupil@example.cn","issued_at":1772600000,"token":""})");
    rig.store->records()->editSettings([](DeskSettings &s) {
        s.signedIn = true;
        s.accountEmail = QStringLiteral("pupil@example.cn");
    });
    auto *account = rig.store->controller<AccountControl>();
    account->bootStep(BootStep::AccountToken);
    ASSERT_TRUE(runUntil([&] { return account->startedUp(); }, 20000));
    ASSERT_FALSE(rig.kit.services->secrets().answering());

    SystemPageState card;
    card.setSession(rig.store.get());
    EXPECT_TRUE(card.signedIn());
    EXPECT_TRUE(card.showSummary());
    EXPECT_FALSE(card.showLoginControls()) << "the login form shows for a sign-in the keyring holds";
    EXPECT_TRUE(card.identityLine().startsWith(QStringLiteral("当前账号 "))) << card.identityLine().toStdString();
    EXPECT_EQ(card.authText(), QStringLiteral("已登录（登录凭据还在密钥环里）"));
    EXPECT_EQ(card.property("keyringNote").toString(),
              QStringLiteral("系统密钥环还没有交出这个账号的登录凭据，账号的系统模型和同步先等着。解锁密钥环（输入电脑的登录密码）后自动恢复，不用重新登录。"));
}

TEST(AKeyringSilentAtStart, TheAccountCardKeepsTheSignIn)
{
    passInASilentBusCopy(QStringLiteral("KeyringSilentAtStart.*"));
}

// A Secret Service that owns its name but answers every call with an error (UnknownMethod) is a
// keyring whose word is unknown, as a silent one's: a desk signed in on the system model starts
// with its settings and the weekly key's record byte for byte as they were, asks the account's
// service nothing without the token, and says nothing of a file it does not write.
TEST(KeyringAnsweringErrors, KeepsTheSignInAndTheWeeklyKey)
{
    if (!insideSilentBusCopy())
        GTEST_SKIP() << "runs inside AKeyringAnsweringErrors";
    SilentSecretService erring(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), SilentSecretService::Reply::UnknownMethod);
    ASSERT_TRUE(erring.up());
    LoopbackHttpServer service;
    serveAccount(service);
    QTemporaryDir secretsHome;
    ASSERT_TRUE(secretsHome.isValid());
    SessionKit kit(desksKeyring(secretsHome));
    kit.env.set("RODAZA_PUBLIC_URL", service.baseUrl());
    kit.env.set("RODAZA_CAP_HUB", QStringLiteral("1"));
    DeskServices &services = *kit.services;

    // Signed in as the desk leaves it: the sign-in file without its token, the settings saying
    // so, and a weekly key minted for the token, valid three more days.
    const QString sessionFile = services.accountSession().sessionPath();
    const QByteArray sessionBytes = R"({"bind_code":"123456","email":"pupil@example.cn","issued_at":1772600000,"token":""})";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(sessionFile).path()));
    SignedInDesk::write(sessionFile, sessionBytes);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QJsonObject meta{
        {QStringLiteral("build"), DeskVersion::buildNumber()},
        {QStringLiteral("deviceId"), QStringLiteral("5A1C2B3D-0000-4000-8000-00000000D35C")},
        {QStringLiteral("expiresAt"), LLMDefaults::isoString(now.addDays(3))},
        {QStringLiteral("fetchedAt"), LLMDefaults::isoString(now.addDays(-4))},
        {QStringLiteral("keyTail"), keptWeeklyKey.right(4)},
        {QStringLiteral("lastError"), QString()},
        {QStringLiteral("lastStatus"), QStringLiteral("refreshed")},
        {QStringLiteral("llmBase"), Gateway::instance().base()},
        {QStringLiteral("tokenHash"), AccountPrefsSync::tokenHash(deskToken)},
        {QStringLiteral("validityDays"), 7},
    };
    const QString metaPath = services.weeklyKey().metaPath();
    const QByteArray metaBytes = QJsonDocument(meta).toJson(QJsonDocument::Compact);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(metaPath).path()));
    SignedInDesk::write(metaPath, metaBytes);
    QJsonObject stored = DeskSettings::defaults({}).toJson();
    stored.insert(QStringLiteral("accountEmail"), QStringLiteral("pupil@example.cn"));
    stored.insert(QStringLiteral("answerBindCode"), QStringLiteral("123456"));
    stored.insert(QStringLiteral("signedIn"), true);
    stored.insert(QStringLiteral("ttsRoute"), QStringLiteral("@system"));
    const QByteArray settingsBytes = QJsonDocument(stored).toJson(QJsonDocument::Compact);
    const QString settingsFile = kit.writeRecord(QStringLiteral("settings.json"), settingsBytes);

    const auto session = kit.open();
    session->boot(QStringLiteral("launch"));
    auto *account = session->controller<AccountControl>();
    ASSERT_TRUE(runUntil([&] { return account->startedUp() && session->records()->keyReady(); }, 20000));
    // As the window shows: the account's lists.
    QCoro::connect(services.syncAccount(), session.get(), [] {});
    runUntil([] { return false; }, 3000);
    ASSERT_TRUE(runUntil([&] { return !services.weeklyPrefetch().isRunning(); }, 20000));

    EXPECT_GT(erring.calls(), 0) << "the desk asked the keyring";
    EXPECT_FALSE(services.secrets().answering());
    EXPECT_TRUE(session->records()->settings().signedIn);
    EXPECT_EQ(bytesOf(settingsFile), settingsBytes);
    EXPECT_EQ(bytesOf(metaPath), metaBytes);
    EXPECT_EQ(bytesOf(sessionFile), sessionBytes);
    for (const HttpRequest &request : service.requests())
        EXPECT_EQ(request.header("authorization"), "Bearer " + deskToken.toUtf8())
            << request.method.toStdString() << ' ' << request.path().toStdString() << " without the token";
    const QStringList trace = traceLines(kit.env);
    EXPECT_FALSE(trace.contains(Keyring::fileLine.trimmed())) << trace.join(u'\n').toStdString();
    EXPECT_FALSE(QFile::exists(secretsHome.filePath(KeyringOrFile::fileName)));

    // The account card keeps the sign-in and says what is wrong: a keyring that errs is not
    // locked, so no unlock is asked of the pupil.
    SystemPageState card;
    card.setSession(session.get());
    EXPECT_TRUE(card.showSummary());
    const QString note = card.property("keyringNote").toString();
    EXPECT_FALSE(note.contains(QStringLiteral("解锁"))) << note.toStdString();
    EXPECT_EQ(note, QStringLiteral("系统密钥环出了错（不是锁着），这个账号的登录凭据暂时读不出来，账号的系统模型和同步先等着。"
                                   "密钥环恢复正常后会接上，不用重新登录。"));
    qunsetenv("RODAZA_SYSTEM_CREDENTIALS_URL");
}

TEST(AKeyringAnsweringErrors, KeepsTheSignInAndTheWeeklyKey)
{
    passInASilentBusCopy(QStringLiteral("KeyringAnsweringErrors.*"));
}
