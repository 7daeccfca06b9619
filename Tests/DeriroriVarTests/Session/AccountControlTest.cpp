#include "Account/AccountControl.h"
#include "Records/SettingsStore.h"
#include "Services/AccountGate.h"
#include "Support/DeskVersion.h"
#include "Support/FileChecks.h"
#include "Support/HeldBackKeyring.h"
#include "Support/Json.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

const QString goodToken = QStringLiteral("acct-token-0123456789");

}

// A session whose account service is a loopback one that takes goodToken only. The weekly key
// in hand is valid and minted for goodToken, so the runs a sign-in kicks ask nothing; a run
// that would ask reaches the loopback service only.
class AccountControlTest : public ::testing::Test {
protected:
    AccountControlTest()
    {
        service.route("GET", "/v1/account/capability-prefs", [](const HttpRequest &r) {
            return r.header("Authorization") == "Bearer " + goodToken.toUtf8()
                       ? HttpResponse::json(200, R"({"data":{"prefs":{},"email":"pupil@example.cn"}})")
                       : HttpResponse::json(401, "{}");
        });
    }

    // The session of own, made and booted; before its first boot step when start is false.
    std::unique_ptr<SessionStore> openSession(SessionKit &own, bool start = true)
    {
        own.env.set("RODAZA_PUBLIC_URL", service.baseUrl());
        SystemFallbackStore &weekly = own.services->weeklyKey();
        EXPECT_TRUE(runTask(weekly.remember(QStringLiteral("sk-weekly-0123456789"),
                                            QDateTime::currentDateTimeUtc().addDays(3), QStringLiteral("refreshed"),
                                            service.baseUrl())));
        weekly.stampMint(goodToken, DeskVersion::buildNumber());
        auto session = own.open();
        QObject::connect(session->chat(), &ChatState::statusLineChanged, session.get(),
                         [this, s = session.get()] { statuses.append(s->chat()->statusLine()); });
        if (start)
            session->boot(QStringLiteral("launch"));
        return session;
    }
    // The settings record of a desk signed in with goodToken (as typed, with a blank before it).
    static void writeSignedIn(const SessionKit &own)
    {
        QJsonObject stored = DeskSettings::defaults({}).toJson();
        stored.insert(QStringLiteral("accountToken"), QStringLiteral("  ") + goodToken);
        own.writeRecord(QStringLiteral("settings.json"), QJsonDocument(stored).toJson());
    }
    QString savedToken() { return runTask(kit.services->accountSession().loadSession()).token; }


    TestEnvironment outer;
    LoopbackHttpServer service;
    bool credentialsHere = [this] {
        outer.set("RODAZA_SYSTEM_CREDENTIALS_URL", service.baseUrl() + "/v1/system/credentials");
        return true;
    }();
    SessionKit kit;
    QStringList statuses;
};

TEST_F(AccountControlTest, ATokenInTheSettingsIsKeptInTheAccountFilesAtStart)
{
    writeSignedIn(kit);
    const auto session = openSession(kit);
    ASSERT_TRUE(runUntil([&] { return savedToken() == goodToken; }));
    EXPECT_TRUE(session->records()->settings().signedIn);
}

TEST_F(AccountControlTest, AWaitingSignInLinkIsHeldForThePupilThenSignsIn)
{
    struct Case {
        const char *name;
        bool beforeStart; // else written by another process while the desk runs
    };
    const QString link = "rodaza://auth-code?token=" + goodToken + "&email=pupil%40example.cn";
    for (const Case &c : {Case{"waiting before start", true}, Case{"taken by the poll", false}}) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        SessionKit own;
        if (c.beforeStart)
            own.services->accountSession().writePendingURI(link);
        const auto session = openSession(own);
        auto *account = session->controller<AccountControl>();
        ASSERT_NE(account, nullptr);
        if (!c.beforeStart) {
            ASSERT_TRUE(runUntil([&] { return account->startedUp(); }));
            EXPECT_TRUE(session->sheets()->heldAccount().isEmpty());
            own.services->accountSession().writePendingURI(link);
        }

        ASSERT_TRUE(runUntil([&] { return !session->sheets()->heldAccount().isEmpty(); }));
        EXPECT_TRUE(session->sheets()->heldAccount().contains("pupil@example.cn"));
        EXPECT_FALSE(session->records()->settings().signedIn);
        // The pupil is told which account waits; the start-up weekly key fetch may say its own
        // line after it.
        EXPECT_FALSE(statuses.filter("pupil@example.cn").isEmpty()) << statuses.join('\n').toStdString();

        const qint64 ticks = session->records()->systemKeyTick();
        ASSERT_TRUE(runTask(account->signIn().confirmHeldLink()));
        EXPECT_EQ(session->records()->settings().accountToken, goodToken);
        EXPECT_TRUE(session->sheets()->heldAccount().isEmpty());
        EXPECT_TRUE(statuses.contains(AccountSignIn::signedInText));
        // The sign-in kicks the weekly key, whose run redraws the views showing it.
        ASSERT_TRUE(runUntil([&] { return session->records()->systemKeyTick() > ticks; }));
        ASSERT_TRUE(runUntil([&] { return runTask(own.services->accountSession().loadSession()).token == goodToken; }));
        for (const QString &s : statuses) {
            EXPECT_FALSE(s.contains(goodToken.left(10)));
        }
    }
}

// The keyring holding the account's token went unanswered at start: the desk starts signed
// out and signs in once the keyring answers again, unless the pupil signed out meanwhile. A
// press in any window of the desk lets the keyring be asked again.
TEST_F(AccountControlTest, ATokenTheKeyringHeldBackSignsInWhenItAnswers)
{
    struct Case {
        const char *name;
        bool signOutMeanwhile;
        bool signedIn;
    };
    for (const Case &c : {Case{"nothing done meanwhile", false, true}, Case{"signed out meanwhile", true, false}}) {
        SCOPED_TRACE(c.name);
        SessionKit own;
        ASSERT_EQ(runTask(own.services->accountSession().saveSession(goodToken, QStringLiteral("pupil@example.cn"), {}, 1)),
                  AccountSession::TokenKept::Keyring);
        own.secrets->setSilent(true);
        const auto session = openSession(own);
        auto *account = session->controller<AccountControl>();
        ASSERT_TRUE(runUntil([&] { return account->startedUp(); }));
        EXPECT_FALSE(session->records()->settings().signedIn);

        QWindow window;
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), QPointF(4, 4), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        EXPECT_EQ(own.secrets->askedAgain(), 1);

        if (c.signOutMeanwhile)
            runTask(account->signIn().logout());
        own.secrets->setSilent(false);
        QCoreApplication::processEvents();
        EXPECT_EQ(session->records()->settings().signedIn, c.signedIn);
        EXPECT_EQ(session->records()->settings().accountToken, c.signedIn ? goodToken : QString());
        EXPECT_EQ(own.services->account().token(), c.signedIn ? goodToken : QString());
    }
}

// Signed in with an account's model, the token in the keyring, which does not answer at start:
// the token is unknown, not gone, so the settings file stays byte for byte; once the keyring
// answers the desk is signed in with the account's model as it was chosen.
TEST_F(AccountControlTest, AnAccountModelOutlastsAKeyringThatHoldsTheTokenBack)
{
    struct Case {
        const char *name;
        bool answersLate;
    };
    const QString accountModel = QStringLiteral("acct-7");
    for (const Case &c : {Case{"a keyring that never answers", false}, Case{"a keyring that answers late", true}}) {
        SCOPED_TRACE(c.name);
        SessionKit own;
        ASSERT_EQ(runTask(own.services->accountSession().saveSession(goodToken, QStringLiteral("pupil@example.cn"), {}, 1)),
                  AccountSession::TokenKept::Keyring);
        ASSERT_TRUE(runTask(own.secrets->write(SettingsStore::secretService,
                                               SettingsStore::secretAccount(QStringLiteral("accountToken")), goodToken)));
        // As the desk writes it signed in: the token's key is there, empty.
        QJsonObject stored = DeskSettings::defaults({}).toJson();
        stored.insert(QStringLiteral("modelPreset"), accountModel);
        stored.insert(QStringLiteral("modelBase"), QStringLiteral("https://models.example.org/v1"));
        stored.insert(QStringLiteral("modelName"), QStringLiteral("gpt-x"));
        stored.insert(QStringLiteral("accountEmail"), QStringLiteral("pupil@example.cn"));
        stored.insert(QStringLiteral("accountToken"), QString());
        stored.insert(QStringLiteral("signedIn"), true);
        // A current speech route: nothing else of the file is due for a rewrite.
        stored.insert(QStringLiteral("ttsRoute"), QStringLiteral("@system"));
        const QByteArray bytes = QJsonDocument(stored).toJson(QJsonDocument::Compact);
        const QString file = own.writeRecord(QStringLiteral("settings.json"), bytes);
        own.secrets->setSilent(true);

        const auto session = openSession(own);
        auto *account = session->controller<AccountControl>();
        ASSERT_TRUE(runUntil([&] { return account->startedUp() && !own.services->weeklyPrefetch().isRunning(); }));
        EXPECT_EQ(bytesOf(file), bytes);
        EXPECT_EQ(session->records()->settings().modelPreset, accountModel);
        if (!c.answersLate)
            continue;

        own.secrets->setSilent(false);
        ASSERT_TRUE(runUntil([&] { return session->records()->settings().signedIn; }));
        EXPECT_EQ(session->records()->settings().modelPreset, accountModel);
        EXPECT_EQ(session->records()->settings().modelName, QStringLiteral("gpt-x"));
        ASSERT_TRUE(runUntil([&] { return Json::parseObject(bytesOf(file)).value_or(QJsonObject()) == stored; }))
            << bytesOf(file).toStdString();
    }
}

// Signed in with an account's model, the token in a keyring that has not said whether it holds
// it: silent for good, unlocked late, or its prompt cancelled. The token is unknown, not gone:
// the sign-in file stays byte for byte and nothing asks the keyring to remove the token, before
// it answers, after, and at the next start with the keyring open.
TEST_F(AccountControlTest, TheSignInFileOutlastsAKeyringThatHasNotAnswered)
{
    using Mode = HeldBackKeyring::Mode;
    struct Case {
        const char *name;
        Mode answer; // Silent: it never does
        bool signedIn; // once it answered
    };
    const Case cases[] = {
        {"a keyring that never answers", Mode::Silent, false},
        {"a keyring unlocked late", Mode::Gives, true},
        {"a keyring whose prompt was cancelled", Mode::Withholds, false},
    };
    const QString tokenEntry = AccountGate::tokenService + u'/' + AccountGate::tokenAccount;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto owned = std::make_unique<HeldBackKeyring>();
        HeldBackKeyring &keyring = *owned;
        SessionKit own(std::move(owned));
        ASSERT_EQ(runTask(own.services->accountSession().saveSession(goodToken, QStringLiteral("pupil@example.cn"),
                                                                     QStringLiteral("123456"), 1772600000)),
                  AccountSession::TokenKept::Keyring);
        const QString file = own.services->accountSession().sessionPath();
        const QByteArray bytes = bytesOf(file);
        ASSERT_TRUE(bytes.contains("pupil@example.cn")) << bytes.toStdString();
        QJsonObject stored = DeskSettings::defaults({}).toJson();
        stored.insert(QStringLiteral("modelPreset"), QStringLiteral("acct-7"));
        stored.insert(QStringLiteral("modelBase"), QStringLiteral("https://models.example.org/v1"));
        stored.insert(QStringLiteral("accountEmail"), QStringLiteral("pupil@example.cn"));
        stored.insert(QStringLiteral("signedIn"), true);
        own.writeRecord(QStringLiteral("settings.json"), QJsonDocument(stored).toJson(QJsonDocument::Compact));
        keyring.setSilent();

        // No weekly key either: the keyring would keep it.
        const auto booted = [&own] {
            auto session = own.open();
            session->boot(QStringLiteral("launch"));
            return session;
        };
        {
            const auto session = booted();
            auto *account = session->controller<AccountControl>();
            ASSERT_TRUE(runUntil([&] { return account->startedUp() && !own.services->weeklyPrefetch().isRunning(); }));
            EXPECT_EQ(bytesOf(file), bytes);
            EXPECT_EQ(keyring.removals.count(tokenEntry), 0) << keyring.removals.join(u' ').toStdString();

            keyring.answer(c.answer);
            if (c.signedIn) {
                EXPECT_TRUE(runUntil([&] { return session->records()->settings().signedIn; }));
            }
            ASSERT_TRUE(runUntil([&] { return !own.services->weeklyPrefetch().isRunning(); }));
            QCoreApplication::processEvents();
            EXPECT_EQ(bytesOf(file), bytes);
            EXPECT_EQ(keyring.removals.count(tokenEntry), 0) << keyring.removals.join(u' ').toStdString();
        }
        // The next start, the keyring open: the same sign-in.
        keyring.answer(Mode::Gives);
        const auto again = booted();
        ASSERT_TRUE(runUntil([&] { return again->controller<AccountControl>()->startedUp(); }));
        EXPECT_TRUE(again->records()->settings().signedIn);
        EXPECT_EQ(again->records()->settings().accountToken, goodToken);
        EXPECT_EQ(bytesOf(file), bytes);
        ASSERT_TRUE(runUntil([&] { return !own.services->weeklyPrefetch().isRunning(); }));
    }
}

TEST_F(AccountControlTest, EveryWeeklyKeyRunForTheSessionBumpsTheTick)
{
    writeSignedIn(kit);
    const auto session = openSession(kit);
    ASSERT_TRUE(runUntil([&] { return session->controller<AccountControl>()->startedUp(); }));
    ASSERT_EQ(savedToken(), goodToken);
    ASSERT_TRUE(runUntil([&] { return !kit.services->weeklyPrefetch().isRunning(); }));
    const qint64 before = session->records()->systemKeyTick();
    statuses.clear();
    kit.services->weeklyPrefetch().kick(session.get(), false);
    ASSERT_TRUE(runUntil([&] { return session->records()->systemKeyTick() == before + 1; }));
    // A quiet run (the key still valid) leaves the status line alone.
    EXPECT_TRUE(statuses.isEmpty()) << statuses.join(" / ").toStdString();
    // A run kicked for no session is nobody's to show.
    kit.services->weeklyPrefetch().kick(nullptr, false);
    ASSERT_TRUE(runUntil([&] { return !kit.services->weeklyPrefetch().isRunning(); }));
    EXPECT_EQ(session->records()->systemKeyTick(), before + 1);
}
