/*
 * Drives the account card of the settings page through a SystemRig. A test puts a sign-in into the
 * rig, shows the page, clicks and types by item identifier, then reads back the visible rows,
 * their texts, the status line and the stored token. The rig's own service answers the requests,
 * so routes are set before the step that triggers them. Whatever depends on an answer is awaited
 * with waitFor before the remaining checks. Most expectations rest on three faces, signed out,
 * signed in and switching, which expectFace compares row by row.
 */
#include "SystemRig.h"

#include "Account/SettingsModelKeyActions.h"
#include "Account/SystemPageState.h"
#include "Clients/SystemFallbackStore.h"
#include "Services/AccountGate.h"
#include "Session/DeskServices.h"
#include "Support/DeskVersion.h"
#include "Support/HeldBackKeyring.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

namespace {

// The two tokens differ, so the stored token tells which sign-in is in force. The good code has
// six digits because shorter input is turned down with a message of its own.
const QString oldToken = QStringLiteral("acct-token-old-0123456789");
const QString codeToken = QStringLiteral("acct-token-from-code-42");
const QString goodCode = QStringLiteral("123456");

// The rows each face shows, by identifier.
struct Face {
    bool summary = false;
    // Set only while switching, the one state where the note about signing in again shows.
    bool switchNote = false;
    // Set when signed out and also while switching, since both need the code form.
    bool loginControls = false;
    bool signedInButtons = false;
};

// Each flag speaks for a group of rows, and a false flag demands that its rows are hidden, so a
// leftover row fails as surely as a missing one. The quit, profile and support buttons must show
// on every face.
void expectFace(const SystemRig &rig, const Face &face)
{
    EXPECT_EQ(rig.shown("AccountUserName"), face.summary);
    EXPECT_EQ(rig.shown("AuthStatus"), face.summary);
    EXPECT_EQ(rig.shown("AccountReloginNote"), face.switchNote);
    EXPECT_EQ(rig.shown("AccountCodeHint"), face.loginControls);
    EXPECT_EQ(rig.shown("AccountOpenH5"), face.loginControls);
    EXPECT_EQ(rig.shown("AccountCodeInput"), face.loginControls);
    EXPECT_EQ(rig.shown("AccountCodeConfirm"), face.loginControls);
    EXPECT_EQ(rig.shown("AccountRelogin"), face.signedInButtons);
    EXPECT_EQ(rig.shown("AccountLogout"), face.signedInButtons);
    for (const char *always : {"AccountExit", "AccountProfile", "AccountSupport"})
        EXPECT_TRUE(rig.shown(QString::fromLatin1(always))) << always;
}

// The values follow the order of the fields: summary, switch note, login controls, signed-in
// buttons.
const Face signedOut{false, false, true, false};
const Face signedIn{true, false, false, true};
// Switching hides the name and status although the token is still held, and shows the login form
// together with the buttons of a signed-in account.
const Face switching{false, true, true, true};

// The account service of the rig exchanges goodCode for codeToken, with or without an e-mail.
void routeCodes(SystemRig &rig, const QByteArray &email)
{
    // The e-mail is captured by copy because the handler runs later, after this function has
    // returned and its reference may be gone.
    rig.service.route("POST", "/v1/account/login-code", [email](const HttpRequest &r) {
        const QString code = QJsonDocument::fromJson(r.body).object().value("code").toString();
        if (code != goodCode)
            return HttpResponse::json(400, R"({"error":"bad code"})");
        QByteArray body = R"({"data":{"token":")" + codeToken.toUtf8() + '"';
        if (!email.isEmpty())
            body += R"(,"email":")" + email + '"';
        return HttpResponse::json(200, body + "}}");
    });
}

} // namespace

TEST(AccountCard, TheCodeFieldKeepsOnlySixNumbers)
{
    struct Case {
        const char *name;
        QString typed;
        QString kept;
    };
    // Digits are kept as typed, not turned into ASCII, and counted by character instead of by
    // UTF-16 unit: the fifth case takes eight units, two pairs and four singles, yet is six digits
    // and stays whole. The first case drops the blank, the dash and the letter, and then the 7 as
    // a seventh digit.
    const Case cases[] = {
        {"digits among blanks, dashes and letters", QStringLiteral("12 34-56x7"), QStringLiteral("123456")},
        {"a seventh digit is dropped", QStringLiteral("1234567"), QStringLiteral("123456")},
        {"full-width digits count as numbers", QStringLiteral("１２３ ４５６７"), QStringLiteral("１２３４５６")},
        {"digits beyond the basic plane count as one each", QStringLiteral("𝟙𝟚3456"), QStringLiteral("𝟙𝟚3456")},
        {"letters only", QStringLiteral("abc"), QString()},
        {"empty", QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SystemPageState::filterCode(c.typed), c.kept);
    }

    // As typed into the field: what does not count never shows.
    SystemRig rig;
    rig.showPage(QStringLiteral("SystemSettingsPage.qml"));
    rig.type(QStringLiteral("AccountCodeInput"), QStringLiteral("12 34-56x7"));
    EXPECT_EQ(rig.text(QStringLiteral("AccountCodeInput")), QStringLiteral("123456"));
    rig.keepGrab(QStringLiteral("system-page-signed-out.png"));
}

TEST(AccountCard, FacesFollowTheTokenAndTheSwitch)
{
    SystemRig rig;
    rig.showPage(QStringLiteral("SystemSettingsPage.qml"));
    expectFace(rig, signedOut);

    rig.signInAs(oldToken, QStringLiteral("alice@example.cn"));
    expectFace(rig, signedIn);
    // The name row masks the address: the first letter, three stars, then the domain.
    EXPECT_EQ(rig.text(QStringLiteral("AccountUserName")), QStringLiteral("当前账号 a***@example.cn"));
    EXPECT_EQ(rig.text(QStringLiteral("AuthStatus")), QStringLiteral("已登录"));
    rig.keepGrab(QStringLiteral("system-page-signed-in.png"));

    rig.click(QStringLiteral("AccountRelogin"));
    expectFace(rig, switching);
    rig.keepGrab(QStringLiteral("system-page-switching.png"));

    // An empty token is how a test signs the rig out.
    rig.signInAs(QString());
    expectFace(rig, signedOut);
    // The same token comes back on purpose: had the switch survived the sign-out, the switching
    // face would show here.
    rig.signInAs(oldToken);
    SCOPED_TRACE("switching ended with the sign-out");
    expectFace(rig, signedIn);
}

// The quit button promises a kept login only while there is one, and while nobody is signed in
// it says it quits the program, so that it is not read as signing out.
TEST(AccountCard, TheQuitButtonSaysWhatItDoesOnEachFace)
{
    struct Case {
        const char *name;
        QString token;
        bool switching;
        QString title;
        QString tip;
    };
    // One rig walks through the rows in order, so each starts from the state the row before left.
    // The third begins already signed in with the same token, and the fourth signs out in the
    // middle of a switch.
    const Case cases[] = {
        {"nobody signed in", {}, false, QStringLiteral("退出程序"), QStringLiteral("关掉voze")},
        {"signed in", oldToken, false, QStringLiteral("退出"), QStringLiteral("退出程序，登录会保留")},
        {"switching accounts", oldToken, true, QStringLiteral("退出"), QStringLiteral("退出程序，登录会保留")},
        {"signed out again", {}, false, QStringLiteral("退出程序"), QStringLiteral("关掉voze")},
    };
    SystemRig rig;
    rig.showPage(QStringLiteral("SystemSettingsPage.qml"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig.signInAs(c.token);
        if (c.switching)
            rig.click(QStringLiteral("AccountRelogin"));
        ASSERT_TRUE(rig.shown(QStringLiteral("AccountExit")));
        EXPECT_EQ(rig.text(QStringLiteral("AccountExit")), c.title);
        // The tip is read as a property by name; if the item had none, the text would be empty and
        // the check would fail.
        EXPECT_EQ(rig.item(QStringLiteral("AccountExit"))->property("tip").toString(), c.tip);
        // Blanks become dashes, so "signed in" is kept as account-quit-signed-in.png.
        rig.keepGrab(QStringLiteral("account-quit-") + QString::fromLatin1(c.name).replace(u' ', u'-') + QStringLiteral(".png"));
    }
    rig.click(QStringLiteral("AccountExit"));
    EXPECT_EQ(rig.quits, 1) << "it quits whatever it reads";
}

TEST(AccountCard, TheSameTokenKeepsSwitchingAndAnotherEndsIt)
{
    SystemRig rig;
    rig.signInAs(oldToken);
    rig.showPage(QStringLiteral("SystemSettingsPage.qml"));
    // Without an e-mail the row still says that an account is signed in, only without naming it.
    EXPECT_EQ(rig.text(QStringLiteral("AccountUserName")), QStringLiteral("当前账号已登录")) << "no e-mail known";

    rig.click(QStringLiteral("AccountRelogin"));
    // Only the e-mail changes here. Neither this nor the same token set again may end the switch;
    // a different token, further down, does.
    rig.store->records()->editSettings([](DeskSettings &s) { s.accountEmail = QStringLiteral("same@example.cn"); });
    expectFace(rig, switching);
    rig.signInAs(oldToken, QStringLiteral("same@example.cn"));
    expectFace(rig, switching);

    rig.signInAs(QStringLiteral("acct-token-new-9876543210"), QStringLiteral("bob@example.cn"));
    expectFace(rig, signedIn);
    EXPECT_EQ(rig.text(QStringLiteral("AccountUserName")), QStringLiteral("当前账号 b***@example.cn"));
}

TEST(AccountCard, AConfirmedCodeSignsInAndEndsSwitchingEvenForTheSameToken)
{
    struct Case {
        const char *name;
        QString before; // the token when the card is shown; switching begins when set
        QByteArray email;
        QString identity;
    };
    const Case cases[] = {
        {"signed out, no e-mail known", {}, {}, QStringLiteral("当前账号已登录")},
        {"signed out, the service names the e-mail", {}, "code@example.cn", QStringLiteral("当前账号 c***@example.cn")},
        {"switching to the account already in use", codeToken, {}, QStringLiteral("当前账号已登录")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case, so that neither the token nor the route of one reaches the
        // next.
        SystemRig rig;
        routeCodes(rig, c.email);
        rig.signInAs(c.before);
        rig.showPage(QStringLiteral("SystemSettingsPage.qml"));
        if (!c.before.isEmpty())
            rig.click(QStringLiteral("AccountRelogin"));
        rig.type(QStringLiteral("AccountCodeInput"), goodCode);
        rig.click(QStringLiteral("AccountCodeConfirm"));
        // The name row is hidden both when signed out and while switching, so its appearance marks
        // the end of the sign-in in every case. The stored token could not serve for that: in the
        // last case it equals codeToken from the start.
        ASSERT_TRUE(SystemRig::waitFor([&] { return rig.shown(QStringLiteral("AccountUserName")); }));
        expectFace(rig, signedIn);
        EXPECT_EQ(rig.store->chat()->statusLine(), QStringLiteral("已登录"));
        EXPECT_EQ(rig.store->records()->settings().accountToken, codeToken);
        EXPECT_EQ(rig.text(QStringLiteral("AccountUserName")), c.identity);
        // The signed-in face hides the code field, so switching is opened again to show it and
        // read what it holds.
        rig.click(QStringLiteral("AccountRelogin"));
        EXPECT_EQ(rig.text(QStringLiteral("AccountCodeInput")), QString()) << "the field was emptied";
    }
}

// The account service answers 401 to the token the desk is signed in with: the card keeps the
// account but says the sign-in is no more and offers a new one beside it, the status line says
// where to go, and the saved sign-in stays until a new one replaces it.
TEST(AccountCard, ATokenTheServiceRefusesIsToldAndANewSignInOffered)
{
    SystemRig rig;
    routeCodes(rig, {});
    // Only the old token is refused. Any other gets a key, so the sign-in by code at the end of
    // the test is not refused in its turn.
    rig.service.route("POST", SystemRig::credentialsPath, [](const HttpRequest &r) {
        if (r.header("authorization") == "Bearer " + oldToken.toUtf8())
            return HttpResponse::json(401, R"({"error":"token expired"})");
        return HttpResponse::json(200, R"({"data":{"api_key":"sk-week-fresh-0000ABCD"}})");
    });
    AccountSession &saved = rig.kit.services->accountSession();
    // The session must really be in the keyring, because the test later loads it again to show
    // that the refusal did not remove it.
    ASSERT_EQ(runTask(saved.saveSession(oldToken, QStringLiteral("alice@example.cn"), {}, std::nullopt)),
              AccountSession::TokenKept::Keyring);
    rig.signInAs(oldToken, QStringLiteral("alice@example.cn"));
    rig.showPage(QStringLiteral("SystemSettingsPage.qml"));
    expectFace(rig, signedIn);
    // The note must be absent beforehand, or waiting for it below would prove nothing.
    EXPECT_FALSE(rig.shown(QStringLiteral("AccountRefusedNote")));

    // As the desk asks at start and each time the voice page shows.
    rig.kit.services->weeklyPrefetch().kick(rig.store.get(), false);
    ASSERT_TRUE(SystemRig::waitFor([&] { return rig.shown(QStringLiteral("AccountRefusedNote")); }))
        << rig.text(QStringLiteral("AuthStatus")).toStdString();
    EXPECT_EQ(rig.text(QStringLiteral("AuthStatus")), QStringLiteral("登录已失效"));
    EXPECT_EQ(rig.text(QStringLiteral("AccountUserName")), QStringLiteral("当前账号 a***@example.cn"));
    EXPECT_EQ(rig.text(QStringLiteral("AccountRefusedNote")), SystemPageState::refusedNote);
    // This state matches none of the three faces: the summary, the login controls and the
    // signed-in buttons show together. The rows are therefore checked by name.
    for (const char *offered : {"AccountCodeHint", "AccountOpenH5", "AccountCodeInput", "AccountCodeConfirm",
                                "AccountRelogin", "AccountLogout"})
        EXPECT_TRUE(rig.shown(QString::fromLatin1(offered))) << offered;
    EXPECT_EQ(rig.store->chat()->statusLine(), AccountControl::refusedLine);
    // One refusal leaves exactly one line in the trace.
    EXPECT_EQ(rig.trace(QStringLiteral("status account refused status=auth_required")).size(), 1);
    EXPECT_EQ(runTask(saved.loadSession()).token, oldToken) << "kept until a new sign-in";
    rig.keepGrab(QStringLiteral("system-page-refused.png"));

    rig.type(QStringLiteral("AccountCodeInput"), goodCode);
    rig.click(QStringLiteral("AccountCodeConfirm"));
    // The wait is for the new token in the settings. The name row would not do here, as it already
    // shows during the refusal.
    ASSERT_TRUE(SystemRig::waitFor([&] { return rig.store->records()->settings().accountToken == codeToken; }));
    expectFace(rig, signedIn);
    EXPECT_FALSE(rig.shown(QStringLiteral("AccountRefusedNote")));
    EXPECT_EQ(rig.text(QStringLiteral("AuthStatus")), QStringLiteral("已登录"));
}

// The weekly key in hand is still good for days, so nothing asks for one; the account's providers
// list, asked for at start with the token, answers 401: the card says the sign-in is no more and
// the status line where to go, as for a refusal of the weekly key's request.
TEST(AccountCard, TheProvidersListRefusingTheTokenIsTold)
{
    SystemRig rig;
    // Both account lists answer 401, so whichever is asked first, the token is refused.
    rig.service.route("GET", "/v1/account/providers", [](const HttpRequest &) {
        return HttpResponse::json(401, R"({"error":"token expired"})");
    });
    rig.service.route("GET", "/v1/account/capability-prefs", [](const HttpRequest &) {
        return HttpResponse::json(401, R"({"error":"token expired"})");
    });
    SystemFallbackStore &weekly = rig.kit.services->weeklyKey();
    // The key gets an expiry three days ahead and the address of this rig's service, and is then
    // stamped with the token and the build number. The loop at the end checks that with all this
    // in place no new key was requested.
    ASSERT_TRUE(runTask(weekly.remember(QStringLiteral("sk-weekly-0123456789"), QDateTime::currentDateTimeUtc().addDays(3),
                                        QStringLiteral("refreshed"), rig.service.baseUrl())));
    weekly.stampMint(oldToken, DeskVersion::buildNumber());
    ASSERT_EQ(runTask(rig.kit.services->accountSession().saveSession(oldToken, QStringLiteral("alice@example.cn"), {},
                                                                     std::nullopt)),
              AccountSession::TokenKept::Keyring);
    rig.signInAs(oldToken, QStringLiteral("alice@example.cn"));
    // The account service is given the token as well, since the request for the providers must
    // carry it in its header.
    rig.kit.services->account().setToken(oldToken);
    rig.showPage(QStringLiteral("SystemSettingsPage.qml"));
    EXPECT_EQ(rig.text(QStringLiteral("AuthStatus")), QStringLiteral("已登录"));

    // As the desk does once its window shows: the weekly key's run, then the account's lists.
    rig.kit.services->weeklyPrefetch().kick(rig.store.get(), false);
    // The weekly key's run has to finish before the lists are asked for, so that the two do not
    // overlap.
    ASSERT_TRUE(SystemRig::waitFor([&] { return !rig.kit.services->weeklyPrefetch().isRunning(); }));
    // The task is started without waiting for it. Its continuation is empty because the test
    // follows the outcome through the service's requests and the card.
    QCoro::connect(rig.kit.services->syncAccount(), rig.store.get(), [] {});
    // Reads the list of requests anew on each call, which lets waitFor poll it. The path alone is
    // not enough: the request has to carry the old token.
    const auto askedForProviders = [&] {
        const QList<HttpRequest> requests = rig.service.requests();
        return std::any_of(requests.cbegin(), requests.cend(), [](const HttpRequest &r) {
            return r.path() == "/v1/account/providers" && r.header("authorization") == "Bearer " + oldToken.toUtf8();
        });
    };
    ASSERT_TRUE(SystemRig::waitFor(askedForProviders, 15000)) << "the providers list was not asked for with the token";
    // Waited for apart from the request, so a failure tells whether the list was never asked for
    // or its answer never reached the card.
    ASSERT_TRUE(SystemRig::waitFor([&] { return rig.shown(QStringLiteral("AccountRefusedNote")); }, 15000))
        << rig.text(QStringLiteral("AuthStatus")).toStdString();
    EXPECT_EQ(rig.text(QStringLiteral("AuthStatus")), QStringLiteral("登录已失效"));
    EXPECT_EQ(rig.text(QStringLiteral("AccountUserName")), QStringLiteral("当前账号 a***@example.cn"));
    EXPECT_EQ(rig.store->chat()->statusLine(), AccountControl::refusedLine);
    // Two routes refuse the token here, so more than one line is accepted.
    EXPECT_FALSE(rig.trace(QStringLiteral("status account refused status=auth_required")).isEmpty());
    for (const HttpRequest &request : rig.service.requests())
        EXPECT_NE(request.path(), QByteArray(SystemRig::credentialsPath)) << "the weekly key in hand was good";
    rig.keepGrab(QStringLiteral("system-page-providers-refused.png"));
}

// While the keyring has not given the token of a sign-in the settings hold, the card keeps the
// sign-in by its e-mail and says how to unlock, with no login form; once the keyring gives the
// token the note goes.
TEST(AccountCard, ASignInTheKeyringHoldsBackStaysAndSaysHowToUnlock)
{
    auto keyring = std::make_unique<HeldBackKeyring>();
    // The reference is taken before the pointer is moved into the rig. The move hands over
    // ownership but leaves the object where it is, so the test can still steer the keyring for as
    // long as the rig keeps it.
    HeldBackKeyring &held = *keyring;
    held.setSilent();
    // The token goes straight into the inner store, so it is there to be given later although the
    // keyring is silent for now.
    ASSERT_TRUE(runTask(held.held.write(AccountGate::tokenService, AccountGate::tokenAccount, oldToken)));
    SystemRig rig({}, std::move(keyring));
    const QString file = rig.kit.services->accountSession().sessionPath();
    // QFile does not create missing folders, so the folder of the session file is made first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    {
        // The inner block destroys the file object, which flushes and closes it, before the boot
        // step below.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The saved session names the account but has an empty token; the token itself is only in
        // the keyring.
        out.write(R"({"bind_code":"","email":"alice@example.cn","issued_at":1772600000,"token":""})");
    }
    // The settings say signed in and hold the e-mail, but no token is set. That is the state in
    // which the card must not fall back to the login form.
    rig.store->records()->editSettings([](DeskSettings &s) {
        s.signedIn = true;
        s.accountEmail = QStringLiteral("alice@example.cn");
    });
    // The boot step is run by hand and awaited before the page is shown, so the card is first seen
    // with the token already held back.
    rig.account().bootStep(BootStep::AccountToken);
    ASSERT_TRUE(SystemRig::waitFor([&] { return rig.account().startedUp(); }));
    rig.showPage(QStringLiteral("SystemSettingsPage.qml"));

    expectFace(rig, signedIn);
    EXPECT_EQ(rig.text(QStringLiteral("AccountUserName")), QStringLiteral("当前账号 a***@example.cn"));
    EXPECT_EQ(rig.text(QStringLiteral("AuthStatus")), SystemPageState::tokenHeldText);
    EXPECT_TRUE(rig.shown(QStringLiteral("AccountKeyringNote")));
    EXPECT_EQ(rig.text(QStringLiteral("AccountKeyringNote")), SystemPageState::tokenHeldNote);
    rig.keepGrab(QStringLiteral("system-page-keyring-held.png"));

    held.answer(HeldBackKeyring::Mode::Gives);
    // Two waits, as the token reaches the settings and the note leaves the card, and each has to
    // happen.
    ASSERT_TRUE(SystemRig::waitFor([&] { return rig.store->records()->settings().accountToken == oldToken; }));
    ASSERT_TRUE(SystemRig::waitFor([&] { return !rig.shown(QStringLiteral("AccountKeyringNote")); }));
    expectFace(rig, signedIn);
    EXPECT_EQ(rig.text(QStringLiteral("AuthStatus")), QStringLiteral("已登录"));
}

TEST(AccountCard, ARefusedCodeKeepsTheFieldAndTheFace)
{
    struct Case {
        const char *name;
        QString typed;
        QString status;
    };
    // Fewer than six digits give the request to type six. The third code has the right length, so
    // it goes to the service, whose 400 gives a different message.
    const Case cases[] = {
        {"nothing typed", {}, QStringLiteral("请输入 6 位数字验证码")},
        {"five digits", QStringLiteral("12345"), QStringLiteral("请输入 6 位数字验证码")},
        {"a code the service refuses", QStringLiteral("999999"), QStringLiteral("验证码不对或已过期，请在登录页重新获取。")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SystemRig rig;
        routeCodes(rig, {});
        rig.showPage(QStringLiteral("SystemSettingsPage.qml"));
        if (!c.typed.isEmpty())
            rig.type(QStringLiteral("AccountCodeInput"), c.typed);
        rig.click(QStringLiteral("AccountCodeConfirm"));
        // The refusal may have to come back from the service, so the line is awaited before the
        // face and the field are checked.
        ASSERT_TRUE(SystemRig::waitFor([&] { return rig.store->chat()->statusLine() == c.status; }))
            << rig.store->chat()->statusLine().toStdString();
        expectFace(rig, signedOut);
        // The typed digits stay in the field, so they can be corrected instead of typed again.
        EXPECT_EQ(rig.text(QStringLiteral("AccountCodeInput")), c.typed);
        EXPECT_EQ(rig.store->records()->settings().accountToken, QString());
    }
}

TEST(AccountCard, LogoutAsksFirstAndOnlyItsFirstButtonSignsOut)
{
    SystemRig rig;
    rig.signInAs(oldToken, QStringLiteral("alice@example.cn"));
    rig.showPage(QStringLiteral("SystemSettingsPage.qml"));
    // The height is raised to at least 500; a page that is already taller keeps its own.
    rig.view.resize(SystemRig::pageWidth, std::max(rig.view.height(), 500));

    rig.click(QStringLiteral("AccountLogout"));
    ASSERT_TRUE(SystemRig::waitFor([&] { return rig.shown(QStringLiteral("AccountLogoutConfirmTitle")); }));
    EXPECT_EQ(rig.text(QStringLiteral("AccountLogoutConfirmTitle")),
              QStringLiteral("确定注销当前登录？只有这一步会清除本机登录。退出程序不会清除。"));
    rig.keepGrab(QStringLiteral("system-page-logout-confirm.png"));
    rig.click(QStringLiteral("AccountLogoutCancel"));
    ASSERT_TRUE(SystemRig::waitFor([&] { return !rig.shown(QStringLiteral("AccountLogoutConfirmTitle")); }));
    // Cancelling has to leave both the token and the face as they were.
    EXPECT_EQ(rig.store->records()->settings().accountToken, oldToken);
    expectFace(rig, signedIn);

    // Logging out while switching, with a code half typed.
    rig.click(QStringLiteral("AccountRelogin"));
    // The two digits are there to be cleared: the signed-out face shows the same field, so a
    // leftover would be seen at the end.
    rig.type(QStringLiteral("AccountCodeInput"), QStringLiteral("12"));
    rig.click(QStringLiteral("AccountLogout"));
    ASSERT_TRUE(SystemRig::waitFor([&] { return rig.shown(QStringLiteral("AccountLogoutConfirmed")); }));
    rig.click(QStringLiteral("AccountLogoutConfirmed"));
    // The status line is awaited first, and only then are the token, the face and the field
    // checked.
    ASSERT_TRUE(SystemRig::waitFor([&] { return rig.store->chat()->statusLine() == QStringLiteral("已退出登录"); }));
    EXPECT_EQ(rig.store->records()->settings().accountToken, QString());
    expectFace(rig, signedOut);
    EXPECT_EQ(rig.text(QStringLiteral("AccountCodeInput")), QString());
}

TEST(AccountCard, TheButtonsReachTheBrowserTheQuitAndTheSupportCard)
{
    SystemRig rig;
    rig.signInAs(oldToken);
    rig.showPage(QStringLiteral("SystemSettingsPage.qml"));

    rig.click(QStringLiteral("AccountExit"));
    EXPECT_EQ(rig.quits, 1);
    EXPECT_EQ(rig.store->records()->settings().accountToken, oldToken) << "quitting keeps the sign-in";

    // A spy records only what is emitted after it was made, so it has to exist before the click.
    QSignalSpy scrolls(rig.viewState, &SettingsViewState::supportScrollWanted);
    rig.click(QStringLiteral("AccountSupport"));
    EXPECT_EQ(scrolls.count(), 1);

    // The button for the login page belongs to the login controls, which a signed-in card shows
    // only while switching.
    rig.click(QStringLiteral("AccountRelogin"));
    rig.click(QStringLiteral("AccountOpenH5"));
    // Asserted rather than expected, because the lines below index the first entry.
    ASSERT_EQ(rig.openedUrls.size(), 1);
    // Only the beginning is fixed, the service's address followed by /h5; whatever comes after it
    // is left open.
    EXPECT_TRUE(rig.openedUrls[0].toString().startsWith(rig.service.baseUrl() + QStringLiteral("/h5")))
        << rig.openedUrls[0].toString().toStdString();
    EXPECT_EQ(rig.trace(QStringLiteral("account open-login")).size(), 1);

    QList<QUrl> pages;
    // The profile page is opened through this controller, so its addresses are gathered in a list
    // apart from the rig's openedUrls.
    rig.store->controller<SettingsModelKeyActions>()->setOpenURL([&](const QUrl &url) { pages.append(url); });
    rig.click(QStringLiteral("AccountProfile"));
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].toString().endsWith(QStringLiteral("/index.html"))) << pages[0].toString().toStdString();
    EXPECT_EQ(rig.trace(QStringLiteral("account open-personal-center")).size(), 1);
}

TEST(AccountCard, InTheSettingsWindowSupportBringsTheSupportCardIntoView)
{
    // Both tab numbers have to lead to the system page, which the check for SystemSettingsPage
    // confirms for each.
    for (const int tab : {7, 3}) {
        SCOPED_TRACE(tab);
        SystemRig rig;
        rig.signInAs(oldToken, QStringLiteral("alice@example.cn"));
        rig.store->sheets()->setSettingsTab(tab);
        rig.store->sheets()->setShowSettings(true);
        // Low enough that the support card starts out of sight.
        rig.show(QStringLiteral("Settings/SettingsView.qml"), {}, 980, 0);
        rig.view.resize(980, 420);
        QCoreApplication::processEvents();
        ASSERT_TRUE(rig.shown(QStringLiteral("SystemSettingsPage")));
        QQuickItem *area = rig.item(QStringLiteral("SettingsPageArea"));
        QQuickItem *support = rig.item(QStringLiteral("SupportFeedbackCard"));
        ASSERT_TRUE(area && support);
        // Gives the lower edge of the support card in the coordinates of the page area. It is
        // worked out anew on each call, so waitFor sees it move while the page scrolls.
        const auto bottomInArea = [&] { return support->mapToItem(area, QPointF(0, support->height())).y(); };
        // The card must start below the visible part, or the wait after the click would succeed
        // without any scrolling.
        EXPECT_GT(bottomInArea(), area->height());

        rig.click(QStringLiteral("AccountSupport"));
        // In view means that the card's lower edge is no further down than the area's; the extra
        // pixel allows for rounding.
        ASSERT_TRUE(SystemRig::waitFor([&] { return bottomInArea() <= area->height() + 1; }));
        EXPECT_EQ(rig.store->records()->settings().accountToken, oldToken);
        rig.keepGrab(QStringLiteral("settings-system-tab-%1.png").arg(tab));
    }
}
