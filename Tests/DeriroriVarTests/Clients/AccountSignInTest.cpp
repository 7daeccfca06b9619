/*
 * Runs the account sign-in from end to end against a loopback HTTP service and checks what each
 * way in leaves behind. Typed codes, links, the pending-link file, a saved session and an
 * environment token all go through AccountSignIn. Its hooks and edits are turned into counters and
 * lists in the fixture, so a test can compare settings, the stored session, status lines, trace
 * lines and the requests the service saw. Two plain tests cover AccountCheck by itself: how it
 * reads HTTP statuses and bodies, and which addresses it will send credentials to. The last test
 * goes through the real desktop link handling, with a small shell script in place of the desk.
 */
#include "Clients/AccountSession.h"
#include "Clients/AccountSignIn.h"
#include "Records/DeskSettings.h"
#include "Services/AccountGate.h"
#include "Services/MemorySecrets.h"
#include "Support/HttpClient.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// 21 characters long, which is where the "len=21" in the expected trace lines comes from.
const QString goodToken = QStringLiteral("acct-token-0123456789");
// Differs from goodToken after the shared "acct-token-" start, so a test can tell whether the desk
// kept the token it was handed or the one a code was exchanged for.
const QString codeToken = QStringLiteral("acct-token-from-code-42");
const QString goodCode = QStringLiteral("123456");
const QString stubbornCode = QStringLiteral("654321"); // the service answers it with a "stub_" token

}

// A desk signing in against a loopback account service: it takes the token goodToken and
// exchanges goodCode for codeToken; everything else is refused.
class AccountSignInTest : public ::testing::Test {
protected:
    AccountSignInTest()
    {
        service.route("GET", "/v1/account/capability-prefs", [](const HttpRequest &r) {
            return r.header("Authorization") == "Bearer " + goodToken.toUtf8()
                       ? HttpResponse::json(200, R"({"data":{"prefs":{},"email":"Owner@Example.cn"}})")
                       : HttpResponse::json(401, "{}");
        });
        service.route("POST", "/v1/account/login-code", [](const HttpRequest &r) {
            // A body that is not JSON, or has no "code", gives an empty string here, which matches
            // neither known code and ends in the 400 below.
            const QString code = QJsonDocument::fromJson(r.body).object().value("code").toString();
            if (code == goodCode)
                return HttpResponse::json(200, R"({"data":{"token":")" + codeToken.toUtf8() + R"(","email":"code@example.cn"}})");
            // This answer has the token at the top level, while the one above wraps it in "data";
            // the desk has to read both shapes.
            if (code == stubbornCode)
                return HttpResponse::json(200, R"({"token":"stub_654321"})");
            return HttpResponse::json(400, R"({"error":"bad code"})");
        });
        settings = DeskSettings::defaults(envMap);
        // The hooks only count or record. Tests compare the totals, so a hook that fires twice
        // shows up as plainly as one that never fires.
        signIn.hooks.saveSettings = [this] { ++settingsSaved; };
        signIn.hooks.noteLogin = [this](const QString &token, const QString &) { noted.append(token); };
        signIn.hooks.kickPrefetch = [this] { ++prefetches; };
        signIn.hooks.signedOut = [this] { ++signedOut; };
        signIn.hooks.bringDeskForward = [this] { ++forward; };
        // Reports success without starting a browser; the recorded address, nonce included, is
        // left for the test to inspect.
        signIn.hooks.openBrowser = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        QObject::connect(&signIn, &AccountSignIn::statusLine, [this](const QString &s) { statuses.append(s); });
    }

    // The sign-in code changes settings through this function, so edits == 0 proves that a refused
    // or waiting link did not even attempt a change.
    SettingsEdit editSettings()
    {
        return [this](const std::function<void(DeskSettings &)> &change) {
            change(settings);
            ++edits;
        };
    }
    AccountSignIn::Config config()
    {
        AccountSignIn::Config c;
        c.env = envMap;
        // The first clock reads the member now on each call, so a test moves time forward by
        // assigning to it; the second stays at zero. pollMs is kept small so that tests waiting
        // for the pending-link poll finish quickly.
        c.clock = {[this] { return now; }, [] { return qint64(0); }};
        c.pollMs = 10;
        return c;
    }
    // The nonce of a freshly opened login page.
    QString pageNonce()
    {
        (void)signIn.openLoginPage();
        // Each call opens another login page, so it also adds an entry to opened and an open-login
        // line to the trace. Tests that look at the last trace line must call this before the step
        // they check.
        return signIn.issuedNonce();
    }
    // True does not mean signed in: a link the service refuses also returns true, so callers check
    // the settings and the session as well.
    bool handle(const QString &link) { return runTask(signIn.handleOpenURL(QUrl(link))); }
    // Reads the stored session rather than the settings, because the two are written separately
    // and have to agree after a sign-in or a logout.
    QString savedToken() { return runTask(session.loadSession()).token; }
    // Checks the settings, the stored session and the login hook together. A test that signed in
    // earlier must clear noted first, since logging out does not empty that list.
    void expectSignedOut()
    {
        EXPECT_FALSE(settings.signedIn);
        EXPECT_EQ(settings.accountToken, "");
        EXPECT_EQ(savedToken(), "");
        EXPECT_TRUE(noted.isEmpty());
    }
    // No token, whole or in part, in the trace or on screen.
    void expectNoTokenShown()
    {
        // Looks for the first ten characters, so a shortened token in a log would be caught too.
        // Both tokens begin with "acct-token", so no expected status or trace text may contain
        // that word.
        for (const QString &token : {goodToken, codeToken}) {
            EXPECT_FALSE(traceLines(env).join('\n').contains(token.left(10)));
            EXPECT_FALSE(statuses.join('\n').contains(token.left(10)));
        }
    }

    // The declaration order matters, because members are built from top to bottom. The variable
    // must be set before envMap copies the environment, and signIn's initialiser uses session,
    // http, service.baseUrl() and config(), which reads envMap, so all of these have to come
    // first.
    TestEnvironment env;
    EnvMap envMap = [this] {
        env.set("RODAZA_H5_AUTH_BASE", "https://login.example.cn/h5");
        return Places::processEnvironment();
    }();
    // A constant start time keeps the age of a nonce independent of the machine's clock.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1772600000, Qt::UTC);
    LoopbackHttpServer service;
    HttpClient http;
    MemorySecrets secrets;
    DeskSettings settings;
    AccountSession session{secrets, envMap};
    AccountSignIn signIn{editSettings(), session, AccountCheck(http, service.baseUrl(), envMap), config()};
    QStringList statuses;
    QStringList noted;
    QList<QUrl> opened;
    int settingsSaved = 0;
    int edits = 0;
    int prefetches = 0;
    int signedOut = 0;
    int forward = 0;
};

TEST_F(AccountSignInTest, TypedCodesAreCheckedWithTheService)
{
    // An empty token means the code must fail, and then expectSignedOut() applies. The request
    // count defaults to one; the five-digit case sets it to zero, because a malformed code must be
    // turned down without asking the service.
    struct Case {
        const char *name;
        QString typed;
        QString status;
        QString trace;
        QString token = {}; // signed in with it when set
        qsizetype requests = 1;
    };
    const Case cases[] = {
        {"six digits among dashes", "12-34 56", "已登录", "status account otp ok status=signed_in", codeToken},
        {"five digits", "12345", "请输入 6 位数字验证码", "status account otp invalid", {}, 0},
        {"full-width digits count as digits", "１２３４５６", "已登录", "status account otp ok status=signed_in", codeToken},
        {"a code the service refuses", "999999", AccountSignIn::codeRefusedText, "status account otp refused"},
        {"a code the service answers with a placeholder", stubbornCode, AccountSignIn::codeRefusedText,
         "status account otp refused"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The service keeps its request log across all cases, so each case compares the growth of
        // the log, not its size.
        const qsizetype before = service.requests().size();
        statuses.clear();
        const bool ok = runTask(signIn.confirmCode(c.typed));
        EXPECT_EQ(ok, !c.token.isEmpty());
        // value() returns an empty string when the list is empty, where last() would assert, so a
        // missing status line fails this one check instead of stopping the run.
        EXPECT_EQ(statuses.value(statuses.size() - 1), c.status);
        EXPECT_EQ(traceLines(env).value(traceLines(env).size() - 1), c.trace);
        EXPECT_EQ(service.requests().size() - before, c.requests);
        if (!c.token.isEmpty()) {
            EXPECT_TRUE(settings.signedIn);
            EXPECT_EQ(settings.accountToken, c.token);
            // What is stored is the cleaned code: "12-34 56" and the full-width digits both end up
            // as the ASCII "123456".
            EXPECT_EQ(settings.answerBindCode, "123456");
            EXPECT_EQ(settings.accountEmail, "code@example.cn");
            EXPECT_EQ(savedToken(), c.token);
            EXPECT_EQ(noted.value(noted.size() - 1), c.token);
            // Puts the shared fixture back to signed out, so that the next case cannot pass or
            // fail on this one's token.
            runTask(signIn.logout());
            noted.clear();
        } else {
            expectSignedOut();
        }
    }
    expectNoTokenShown();
}

TEST_F(AccountSignInTest, ALinkWithTheLoginPagesNonceSignsInOnceTheServiceAcceptsIt)
{
    // pageNonce() runs while the link is being put together, so the login page is opened, and its
    // trace line written, before the link is handled. That is why the open-login line is the first
    // in the trace and the login line the last.
    ASSERT_TRUE(handle("rodaza://auth-code?token=" + goodToken + "&email=Pupil%40Example.cn&code=111222&nonce=" + pageNonce()));
    EXPECT_TRUE(settings.signedIn);
    EXPECT_EQ(settings.accountToken, goodToken);
    EXPECT_EQ(settings.accountEmail, "owner@example.cn"); // the service's word, not the link's
    EXPECT_EQ(settings.answerBindCode, "111222");
    EXPECT_EQ(savedToken(), goodToken);
    EXPECT_EQ(statuses.last(), "已登录");
    EXPECT_EQ(traceLines(env).last(), "status auth-code login ok len=21");
    EXPECT_EQ(noted, QStringList{goodToken});
    EXPECT_EQ(prefetches, 1);
    EXPECT_EQ(forward, 1);

    // The page was opened with a nonce the trace does not show.
    ASSERT_EQ(opened.size(), 1);
    // The query is stripped because it holds the nonce, which changes from run to run; the trace
    // line below must show the address without it.
    EXPECT_EQ(opened.first().toString(QUrl::RemoveQuery), "https://login.example.cn/h5/login.html");
    EXPECT_EQ(traceLines(env).first(), "status account open-login url=https://login.example.cn/h5/login.html");
    expectNoTokenShown();
}

TEST_F(AccountSignInTest, LinksTheServiceRefusesOrCannotCheckChangeNothing)
{
    struct Case {
        const char *name;
        QString link;
        QString status;
        QString trace;
    };
    // Each link gets a valid nonce in the loop, so what stops it is the service's answer alone.
    // "stub_999999" stands for the code 999999, which the service answers with 400; "stub_abc"
    // holds no six-digit code.
    const Case cases[] = {
        {"unknown token", "rodaza://auth-code?token=someone-elses-token", AccountSignIn::linkRefusedText,
         "status account link refused"},
        {"placeholder token the service does not redeem", "vorn://family-auth?x=1#token=stub_999999",
         AccountSignIn::linkRefusedText, "status account link refused"},
        {"placeholder of another shape", "rodaza://auth-code?token=stub_abc", AccountSignIn::linkRefusedText,
         "status account link refused"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString nonce = pageNonce();
        QUrl url(c.link);
        // Adds the nonce to the query and leaves the fragment alone, where the second link carries
        // its token. The links without a fragment already have a query, so joining with "&" gives
        // a valid one in each case.
        url.setQuery(url.query() + "&nonce=" + nonce);
        EXPECT_TRUE(handle(url.toString()));
        EXPECT_EQ(statuses.last(), c.status);
        EXPECT_EQ(traceLines(env).last(), c.trace);
        expectSignedOut();
    }

    EXPECT_EQ(edits, 0);
    // From here the service drops the connection without answering. The same good token must now
    // be reported as unreachable and not as refused, since nobody has judged it.
    service.route("GET", "/v1/account/capability-prefs", HttpResponse::close());
    EXPECT_TRUE(handle("rodaza://auth-code?token=" + goodToken + "&nonce=" + pageNonce()));
    EXPECT_EQ(statuses.last(), AccountSignIn::unreachableText);
    EXPECT_EQ(traceLines(env).last(), "status account link unreachable");
    expectSignedOut();
}

TEST_F(AccountSignInTest, APlaceholderTokenSignsInOnlyAsTheAccountItsCodeStandsFor)
{
    // A family-auth fragment is taken whole first, so the nonce rides in the query.
    ASSERT_TRUE(handle("vorn://family-auth?nonce=" + pageNonce() + "#token=stub_" + goodCode));
    // "stub_123456" is never stored itself: its code 123456 is exchanged at the login-code route,
    // and the token that comes back, 23 characters long, is what reaches the settings, the session
    // and the trace.
    EXPECT_EQ(settings.accountToken, codeToken);
    EXPECT_EQ(settings.answerBindCode, goodCode);
    EXPECT_EQ(savedToken(), codeToken);
    EXPECT_EQ(traceLines(env).last(), QStringLiteral("status family-auth deeplink accepted len=%1").arg(codeToken.size()));
    EXPECT_FALSE(settings.accountToken.startsWith(AccountGate::stubPrefix));
}

TEST_F(AccountSignInTest, ALinkWithoutTheNonceWaitsForThePupilToConfirmTheAccount)
{
    const QString link = "rodaza://auth-code#token=" + goodToken + "&email=pupil%40example.cn";
    ASSERT_TRUE(handle(link));
    EXPECT_EQ(edits, 0); // the settings are not touched while the link waits
    EXPECT_EQ(signIn.heldAccount(), "owner@example.cn");
    EXPECT_EQ(traceLines(env).last(), "status account link confirm");
    EXPECT_TRUE(statuses.last().contains("owner@example.cn"));
    expectSignedOut();

    signIn.declineHeldLink();
    EXPECT_EQ(signIn.heldAccount(), "");
    EXPECT_EQ(statuses.last(), AccountSignIn::declinedText);
    // Declining forgets the link, so a late yes has nothing to act on and returns false.
    EXPECT_FALSE(runTask(signIn.confirmHeldLink()));
    expectSignedOut();

    // A stale nonce vouches for nothing; the pupil's yes does.
    const QString stale = pageNonce();
    // Only the test clock moves, by 1860 seconds, which is enough for the nonce issued above to
    // have run out.
    now = now.addSecs(31 * 60);
    ASSERT_TRUE(handle("vorn://family-auth?token=" + goodToken + "&nonce=" + stale));
    EXPECT_EQ(signIn.heldAccount(), "owner@example.cn");
    EXPECT_TRUE(runTask(signIn.confirmHeldLink()));
    EXPECT_EQ(settings.accountToken, goodToken);
    EXPECT_EQ(traceLines(env).last(), "status family-auth deeplink accepted len=21");
}

TEST_F(AccountSignInTest, TheSameLinkIsAppliedOnceThoughItArrivesTwice)
{
    // The poll has to be running before the link is handled, because this test needs the same link
    // to arrive twice: directly, and through the pending file.
    signIn.startPendingPoll();
    const QString link = "rodaza://auth-code?token=" + goodToken + "&nonce=" + pageNonce();
    ASSERT_TRUE(handle(link)); // applied, and kept in the pending file for other processes
    // Waits for both arrivals: the direct one brings the desk forward once, the poll's repeat a
    // second time. Checking the trace earlier could miss the repeat line.
    ASSERT_TRUE(runUntil([&] { return !QFile::exists(session.pendingPath()) && forward >= 2; }));
    const QStringList lines = traceLines(env);
    EXPECT_EQ(lines.filter("auth-code login ok").size(), 1);
    EXPECT_EQ(lines.filter("account link repeat").size(), 1);
    EXPECT_EQ(noted.size(), 1);

    // Signed out, the same link (its nonce spent too) does not sign in again.
    runTask(signIn.logout());
    // Emptied so that expectSignedOut() would notice a login recorded after the logout.
    noted.clear();
    EXPECT_TRUE(handle(link));
    expectSignedOut();
}

TEST_F(AccountSignInTest, APendingLinkWrittenByAnotherProcessIsTakenByThePoll)
{
    signIn.startPendingPoll();
    const QString link = "rodaza://auth-code?token=" + goodToken + "&nonce=" + pageNonce();
    // Written the way another process would: whole, then renamed into place.
    QProcess writer;
    // "sh" fills $0, so the link is $1 and the pending path $2. The link is written in double
    // quotes to a ".part" file beside the target and then renamed, so the poll sees either no file
    // or a complete one.
    writer.start("/bin/sh", {"-c", R"(printf '"%s"' "$1" > "$2.part" && mv "$2.part" "$2")", "sh", link, session.pendingPath()});
    ASSERT_TRUE(writer.waitForFinished(10000));
    ASSERT_EQ(writer.exitCode(), 0);
    ASSERT_TRUE(runUntil([&] { return settings.signedIn; }));
    EXPECT_EQ(settings.accountToken, goodToken);
    EXPECT_FALSE(QFile::exists(session.pendingPath()));
    // Waits again instead of checking at once, because the settings may change before the desk is
    // brought forward.
    EXPECT_TRUE(runUntil([&] { return forward == 1; }));
}

TEST_F(AccountSignInTest, AdoptingAtStartTakesThePendingLinkElseTheSavedLogin)
{
    // No poll is started here, so adoptDesktopLogin() itself has to pick up the pending link.
    session.writePendingURI("rodaza://auth-code?token=" + goodToken + "&nonce=" + pageNonce());
    EXPECT_TRUE(runTask(signIn.adoptDesktopLogin()));
    EXPECT_EQ(settings.accountToken, goodToken);

    // Another token in the settings keeps the saved login out.
    settings.accountToken = "another-token-in-settings";
    EXPECT_FALSE(runTask(signIn.adoptDesktopLogin()));
    EXPECT_EQ(settings.accountToken, "another-token-in-settings");
    // With both fields reset nothing competes with the stored session any more. It still holds
    // goodToken from the first adoption, and so the same call now succeeds.
    settings.accountToken.clear();
    settings.signedIn = false;
    EXPECT_TRUE(runTask(signIn.adoptDesktopLogin()));
    EXPECT_EQ(settings.accountToken, goodToken);
    EXPECT_EQ(statuses.last(), "已登录");
}

TEST_F(AccountSignInTest, SeedingTakesTheSavedLoginThenTheEnvironment)
{
    // The spaces around the token are deliberate: the settings and the session must both end up
    // with the trimmed "env-token-12345".
    env.set("RODAZA_AUTH_TOKEN", " env-token-12345 ");
    AccountSignIn::Config c = config();
    // The environment is read again because envMap was copied before this variable was set. The
    // fixture's own signIn therefore never sees it, which the last part of the test relies on.
    c.env = Places::processEnvironment();
    AccountSignIn seeding(editSettings(), session, AccountCheck(http, service.baseUrl(), c.env), c);
    runTask(seeding.seedAccountTokenIfNeeded());
    EXPECT_EQ(settings.accountToken, "env-token-12345");
    EXPECT_TRUE(settings.signedIn);
    EXPECT_EQ(savedToken(), "env-token-12345");

    env.unset("RODAZA_AUTH_TOKEN");
    // Fresh settings stand for a new start of the desk, while the session keeps what the first
    // seeding saved.
    settings = DeskSettings::defaults(envMap);
    runTask(seeding.seedAccountTokenIfNeeded());
    EXPECT_EQ(settings.accountToken, "env-token-12345"); // from the session files now

    runTask(session.clearSession());
    settings = DeskSettings::defaults(envMap);
    runTask(signIn.seedAccountTokenIfNeeded()); // made before the variable was set
    EXPECT_FALSE(settings.signedIn);
    EXPECT_EQ(savedToken(), "");
}

TEST_F(AccountSignInTest, SigningOutClearsTheAccountAndDropsACheckUnderWay)
{
    ASSERT_TRUE(runTask(signIn.confirmCode(goodCode)));
    // These two values belong to the account, so logging out must reset them: the name to empty,
    // the preset to its default "deepseek" and not to an empty string.
    settings.displayName = "小明";
    settings.modelPreset = "acct-7";
    runTask(signIn.logout());
    EXPECT_FALSE(settings.signedIn);
    EXPECT_EQ(settings.accountToken, "");
    EXPECT_EQ(settings.accountEmail, "");
    EXPECT_EQ(settings.answerBindCode, "");
    EXPECT_EQ(settings.displayName, "");
    EXPECT_EQ(settings.modelPreset, "deepseek");
    EXPECT_EQ(savedToken(), "");
    EXPECT_EQ(signedOut, 1);
    EXPECT_EQ(statuses.last(), "已退出登录");
    EXPECT_EQ(traceLines(env).last(), "status account logout");

    // A code whose check was still running when the pupil signed out signs nobody in.
    service.route("POST", "/v1/account/login-code", [](const HttpRequest &) {
        HttpResponse slow = HttpResponse::json(200, R"({"token":")" + codeToken.toUtf8() + R"("})");
        slow.kind = HttpResponse::Kind::Stream;
        // The whole body is one delayed chunk, which leaves a gap between the request arriving and
        // its answer being complete for the logout to fall into.
        slow.chunks = {{slow.body, 300}};
        return slow;
    });
    const qsizetype before = service.requests().size();
    auto pending = signIn.confirmCode(goodCode);
    // The task is started but not yet awaited. Waiting for the request to reach the service makes
    // sure the logout happens during the check and not before it.
    ASSERT_TRUE(runUntil([&] { return service.requests().size() > before; }));
    runTask(signIn.logout());
    EXPECT_FALSE(runTask(std::move(pending)));
    EXPECT_FALSE(settings.signedIn);
    EXPECT_EQ(savedToken(), "");
}

TEST(AccountCheckTest, VerdictsAndAnswers)
{
    using V = AccountCheck::Verdict;
    struct Case {
        const char *name;
        std::optional<int> status;
        V verdict;
    };
    // Of the statuses listed, 200 and 204 accept, and 401 and 403 refuse. 408, 429, 503, a
    // leftover redirect and silence say nothing about the token, so they count as unreachable and
    // must not be shown as a refusal.
    const Case cases[] = {
        {"no answer", std::nullopt, V::Unreachable}, {"ok", 200, V::Accepted},       {"no content", 204, V::Accepted},
        {"unauthorised", 401, V::Refused},           {"forbidden", 403, V::Refused}, {"too many", 429, V::Unreachable},
        {"request time-out", 408, V::Unreachable},   {"busy", 503, V::Unreachable},  {"redirect left", 302, V::Unreachable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountCheck::verdictOf(c.status), c.verdict);
    }
    // Reading a body trims both fields and lower-cases the address but gives no verdict, so that
    // stays at its initial Unreachable; verdictOf() judges the status separately.
    EXPECT_EQ(AccountCheck::readAnswer(R"({"data":{"token":" t ","email":" A@B.cn "}})"),
              (AccountCheck::Answer{V::Unreachable, "t", "a@b.cn"}));
    // When "data" is not an object, the token is taken from the top level. A token that is not a
    // string, such as 7, reads as empty and is not converted.
    EXPECT_EQ(AccountCheck::readAnswer(R"({"token":"t","data":"x"})").token, "t");
    EXPECT_EQ(AccountCheck::readAnswer(R"({"token":7})").token, "");
    EXPECT_EQ(AccountCheck::readAnswer("not json"), AccountCheck::Answer{});
}

TEST(AccountCheckTest, CredentialsGoOnlyOverHttpsOffThisMachine)
{
    HttpClient http;
    // A documentation address: the request is refused before it could reach the wire.
    const AccountCheck check(http, "http://192.0.2.1:9");
    EXPECT_EQ(runTask(check.accepts("some-token-123")).verdict, AccountCheck::Verdict::Unreachable);
    EXPECT_EQ(runTask(check.redeem("123456")).verdict, AccountCheck::Verdict::Unreachable);
    // A blank token is refused even with this address, so it is turned down before the address is
    // considered.
    EXPECT_EQ(runTask(check.accepts("  ")).verdict, AccountCheck::Verdict::Refused);
}

// The desk's desktop entry, registered the way scripts/run does it, receives the links
// xdg-open is given: here it runs a stand-in that notes its arguments, which then go through
// the desk's own entry for links.
TEST_F(AccountSignInTest, XdgOpenHandsLinksToTheDeskThroughItsDesktopEntry)
{
    const QString root = QStringLiteral(VOZE_TEST_DATA_DIR "/../../..");
    const QString record = env.root() + "/handed.txt";
    // The script appends each argument on a line of its own, so the file shows both calls in order
    // and would reveal a link that had been split at "&" or "#".
    const QString standIn = env.writeFile("bin/desk-stand-in", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record.toUtf8() + "'\n");
    ASSERT_TRUE(QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Only what the xdg tools look at: no desktop session, no system folders, no browser.
    QProcessEnvironment clean;
    clean.insert("PATH", qEnvironmentVariable("PATH"));
    clean.insert("HOME", env.home());
    clean.insert("XDG_DATA_HOME", env.dataHome());
    clean.insert("XDG_CONFIG_HOME", qEnvironmentVariable("XDG_CONFIG_HOME"));
    clean.insert("XDG_DATA_DIRS", env.root() + "/no-system-data");
    clean.insert("XDG_CONFIG_DIRS", env.root() + "/no-system-config");
    clean.insert("WAYLAND_DISPLAY", "voze-test-none"); // xdg-open looks for a handler only with a display
    // Succeeds only if the program ended by itself with exit code 0 within 30 seconds. On failure
    // the program's error output goes into the test report, since the tools run unseen.
    const auto run = [&](const QString &program, const QStringList &arguments) {
        QProcess p;
        p.setProcessEnvironment(clean);
        p.start(program, arguments);
        const bool done = p.waitForFinished(30000);
        EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
        return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    ASSERT_TRUE(run(root + "/scripts/register-links", {standIn}));
    const QString entry = env.dataHome() + "/applications/com.tamrel.zizivizo.mac.desktop";
    ASSERT_TRUE(run("desktop-file-validate", {entry}));
    QFile entryFile(entry);
    ASSERT_TRUE(entryFile.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entryFile.readAll());
    // The entry must hold the resolved path, with links in the file system followed, and %u, which
    // passes one URL per start.
    EXPECT_TRUE(text.contains("\nExec=" + QFileInfo(standIn).canonicalFilePath() + " %u\n"));
    EXPECT_TRUE(text.contains("\nMimeType=x-scheme-handler/rodaza;x-scheme-handler/vorn;\n"));

    const QString link = "rodaza://auth-code?token=" + goodToken + "&nonce=" + pageNonce();
    const QString other = "vorn://family-auth#token=" + goodToken + "&code=123456";
    ASSERT_TRUE(run("xdg-open", {link}));
    ASSERT_TRUE(run("xdg-open", {other}));
    QFile handedFile(record);
    ASSERT_TRUE(handedFile.open(QIODevice::ReadOnly));
    const QStringList handed = QString::fromUtf8(handedFile.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(handed, QStringList({link, other}));

    // The "rodaza:" link waits for the running desk's poll; the other one comes back.
    EXPECT_EQ(AccountSignIn::keepLinkArguments(QStringList{"DeriroriVar"} + handed, session), QStringList{other});
    // The kept link carries a nonce issued by this same signIn, so the poll can sign in without
    // asking the pupil to confirm.
    signIn.startPendingPoll();
    ASSERT_TRUE(runUntil([&] { return settings.signedIn; }));
    EXPECT_EQ(settings.accountToken, goodToken);
    EXPECT_FALSE(QFile::exists(session.pendingPath()));
}
