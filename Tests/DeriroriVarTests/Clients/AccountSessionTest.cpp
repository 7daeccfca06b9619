/*
 * Tests where an account login is kept and how login links are read. AccountSession splits a login
 * between a secrets store, which holds the token, and JSON files, which hold the rest; if the
 * store refuses, the token goes into private files instead. With no path set in the environment it
 * works in mirror mode over two folders, otherwise over the one place named. Loading is not a
 * plain read, since a token found in files is moved to the store on the way. The fixture supplies
 * a temporary home, secrets held in memory and a clock that the tests can move; the link tests at
 * the end need none of these.
 */
#include "Clients/AccountSession.h"
#include "Records/DeskSettings.h"
#include "Services/AccountGate.h"
#include "Services/MemorySecrets.h"
#include "Support/FileChecks.h"
#include "Support/Printers.h"
#include "Support/RefusingSecrets.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Start of the test clock, in seconds since the epoch. The exact bytes expected of a saved session
// contain this number.
constexpr qint64 t0 = 1772600000;

}

class AccountSessionTest : public ::testing::Test {
protected:
    // The service data home and ~/.rodaza, as mirror mode sees them.
    QString dataHome() const { return env.dataHome() + QStringLiteral("/Rodaza"); }
    QString mirror() const { return env.home() + QStringLiteral("/.rodaza"); }
    // A RODAZA_HOME that does not exist yet, so the first write makes it.
    EnvMap moved() const { return {{QStringLiteral("RODAZA_HOME"), env.root() + QStringLiteral("/moved")}}; }
    QString movedHome() const { return env.root() + QStringLiteral("/moved"); }
    // Asks the secrets store directly, so a test can tell a token kept there from one that
    // AccountSession read out of a file.
    std::optional<QString> keptToken() const { return secrets.peek(AccountGate::tokenService, AccountGate::tokenAccount); }
    // The first function reads the now member on each call, so changing it moves the time for
    // sessions that already exist. The second is fixed at zero.
    Clock clock()
    {
        return {[this] { return QDateTime::fromSecsSinceEpoch(now, Qt::UTC); }, [] { return qint64(0); }};
    }

    TestEnvironment env;
    MemorySecrets secrets;
    qint64 now = t0;
};

TEST_F(AccountSessionTest, PathsAndMirrorMode)
{
    struct Case {
        const char *name;
        EnvMap env;
        // Expected to be true only if none of the variables holds more than blanks. Moving the
        // home turns mirroring off, and so does naming the files one by one.
        bool mirror;
        QString session;
        QString pending;
        QString legacy;
    };
    const QString r = env.root();
    const Case cases[] = {
        {"nothing set", {}, true, dataHome() + "/account_session.json", dataHome() + "/pending_auth_uri.txt",
         dataHome() + "/family_token"},
        {"blanks count as unset",
         {{"RODAZA_HOME", " \n"}, {"RODAZA_ACCOUNT_SESSION", "\t"}, {"RODAZA_PENDING_AUTH", " "}, {"RODAZA_FAMILY_TOKEN_FILE", ""}},
         true, dataHome() + "/account_session.json", dataHome() + "/pending_auth_uri.txt", dataHome() + "/family_token"},
        {"a moved home", {{"RODAZA_HOME", " " + r + "/h "}}, false, r + "/h/account_session.json",
         r + "/h/pending_auth_uri.txt", r + "/h/family_token"},
        {"files named one by one",
         {{"RODAZA_ACCOUNT_SESSION", r + "/s.json"}, {"RODAZA_PENDING_AUTH", r + "/p.txt"}, {"RODAZA_FAMILY_TOKEN_FILE", r + "/t"}},
         false, r + "/s.json", r + "/p.txt", r + "/t"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The environment is passed in as a map, so a row does not depend on the variables of the
        // process that runs the tests.
        const AccountSession s(secrets, c.env);
        EXPECT_EQ(s.productionMirror(), c.mirror);
        EXPECT_EQ(s.sessionPath(), c.session);
        EXPECT_EQ(s.pendingPath(), c.pending);
        EXPECT_EQ(s.legacyTokenPath(), c.legacy);
    }
    // The order is part of the contract: the data home comes first. Later tests rely on it for
    // ties between two logins and for the one place that may hold the token when no keyring takes
    // it.
    const QList<AccountSession::Target> mirrored{
        {dataHome() + "/account_session.json", dataHome() + "/family_token"},
        {mirror() + "/account_session.json", mirror() + "/family_token"}};
    EXPECT_EQ(AccountSession(secrets, {}).sessionTargets(), mirrored);
}

TEST_F(AccountSessionTest, ALoginIsSavedPrivatelyWithItsTokenInTheKeyring)
{
    AccountSession s(secrets, moved(), clock());
    // The values are tidied before they are stored: the token loses its outer blanks, the address
    // is trimmed and put in lower case, and "12-34 56 78" is reduced to its first six digits,
    // 123456.
    EXPECT_EQ(runTask(s.saveSession(QStringLiteral("  tok-1 \n"), QStringLiteral(" Kid@Example.COM "),
                                    QStringLiteral("12-34 56 78"), std::nullopt)),
              AccountSession::TokenKept::Keyring);
    EXPECT_EQ(keptToken(), QStringLiteral("tok-1"));
    const QString file = movedHome() + QStringLiteral("/account_session.json");
    // Compared byte for byte, so the order of the keys and the compact form count too. The token
    // key stays with an empty value, because the keyring has the token.
    EXPECT_EQ(bytesOf(file), QByteArray(R"({"bind_code":"123456","email":"kid@example.com","issued_at":1772600000,"token":""})"));
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(modeOf(movedHome()), 0700);
    // The separate token file is only for a token that the keyring did not take.
    EXPECT_FALSE(QFile::exists(movedHome() + QStringLiteral("/family_token")));
    EXPECT_FALSE(QDir(mirror()).exists()) << "with RODAZA_HOME set nothing goes to ~/.rodaza";

    const SavedLogin expected{QStringLiteral("tok-1"), QStringLiteral("kid@example.com"), QStringLiteral("123456"), t0};
    EXPECT_EQ(runTask(s.loadSession()), expected);

    // The same token again keeps its issue time; another one is stamped now.
    now = t0 + 500;
    (void)runTask(s.saveSession(QStringLiteral("tok-1"), QString(), QString(), std::nullopt));
    EXPECT_EQ(runTask(s.loadSession()).issuedAt, t0);
    (void)runTask(s.saveSession(QStringLiteral("tok-2"), QString(), QString(), std::nullopt));
    EXPECT_EQ(runTask(s.loadSession()).issuedAt, t0 + 500);
    (void)runTask(s.saveSession(QStringLiteral("tok-2"), QString(), QString(), 42));
    EXPECT_EQ(runTask(s.loadSession()).issuedAt, 42) << "an explicit issue time wins";
}

TEST_F(AccountSessionTest, ABlankTokenClearsTheLoginEverywhere)
{
    AccountSession s(secrets, moved(), clock());
    (void)runTask(s.saveSession(QStringLiteral("tok-1"), QString(), QString(), std::nullopt));
    const QString stray = env.writeFile(QStringLiteral("home/.rodaza/family_token"), "tok-stray");
    // A token of blanks alone counts as empty after trimming, and saving an empty token means
    // signing out: session file, stray token file and keyring entry all go.
    EXPECT_EQ(runTask(s.saveSession(QStringLiteral(" \t"), QString(), QString(), std::nullopt)),
              AccountSession::TokenKept::Nowhere);
    EXPECT_FALSE(QFile::exists(movedHome() + QStringLiteral("/account_session.json")));
    EXPECT_FALSE(QFile::exists(stray)) << "~/.rodaza/family_token goes in every mode";
    EXPECT_EQ(keptToken(), std::nullopt);
    // With everything gone, loading gives a default login and no error.
    EXPECT_EQ(runTask(s.loadSession()), SavedLogin{});
}

TEST_F(AccountSessionTest, ATokenLeftInFilesMovesIntoTheKeyring)
{
    // Exercises the reading rules together: Arabic-Indic digits become 123456, the fraction of the
    // issue time is cut off so that 1700000000.9 gives 1700000000, and the address and token are
    // trimmed.
    const QString json = env.writeFile(QStringLiteral("moved/account_session.json"),
                                       R"({"bind_code":"١٢٣٤٥٦","email":" Mum@X.cn ","issued_at":1700000000.9,"token":" tok-old "})");
    const QString legacy = env.writeFile(QStringLiteral("moved/family_token"), "tok-old");
    AccountSession s(secrets, moved(), clock());
    const SavedLogin expected{QStringLiteral("tok-old"), QStringLiteral("mum@x.cn"), QStringLiteral("123456"), 1700000000};
    // This one load has lasting effects, which the checks below look at: the token goes to the
    // keyring, is removed from the JSON, and the old token file is deleted.
    EXPECT_EQ(runTask(s.loadSession()), expected);
    EXPECT_EQ(keptToken(), QStringLiteral("tok-old"));
    EXPECT_FALSE(bytesOf(json).contains("tok-old"));
    EXPECT_TRUE(bytesOf(json).contains("\"issued_at\":1700000000")) << "the rest of the login stays";
    EXPECT_EQ(modeOf(json), 0600);
    EXPECT_FALSE(QFile::exists(legacy));
    // The files no longer contain the token, so an equal result shows that the keyring entry and
    // the remaining JSON fields are joined again.
    EXPECT_EQ(runTask(s.loadSession()), expected) << "now from the keyring";
}

TEST_F(AccountSessionTest, ALegacyTokenFileBesideASessionWithoutOne)
{
    env.writeFile(QStringLiteral("moved/account_session.json"), R"({"email":"a@b.c","issued_at":-5,"bind_code":"x"})");
    env.writeFile(QStringLiteral("moved/family_token"), "\ntok-legacy\n");
    AccountSession s(secrets, moved(), clock());
    // Values that make no sense fall back instead of spoiling the login: the negative issue time
    // becomes 0, and the code "x", which has no digits, becomes empty. The token comes from the
    // older file without its line breaks.
    const SavedLogin expected{QStringLiteral("tok-legacy"), QStringLiteral("a@b.c"), QString(), 0};
    EXPECT_EQ(runTask(s.loadSession()), expected);
    EXPECT_EQ(keptToken(), QStringLiteral("tok-legacy"));
}

TEST_F(AccountSessionTest, TheBestLoginOverBothPlacesOfMirrorMode)
{
    struct Case {
        const char *name;
        QByteArray home;
        QByteArray dotRodaza;
        QString token;
    };
    // Having a token is weighed before the issue time: in the third row 900 without a token loses
    // to 1 with one. The last row shows that a file that cannot be parsed does not stop the other
    // from being used.
    const Case cases[] = {
        {"the later issue time", R"({"token":"tA","issued_at":100})", R"({"token":"tB","issued_at":200})", "tB"},
        {"a tie goes to the data home", R"({"token":"tA","issued_at":100})", R"({"token":"tB","issued_at":100})", "tA"},
        {"a token beats a later time", R"({"issued_at":900})", R"({"token":"tB","issued_at":1})", "tB"},
        {"only the mirror has one", "garbage", R"({"token":"tB"})", "tB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs an empty store, because the load puts the winning token into it and the
        // next row would find that token there.
        MemorySecrets fresh;
        // Both files are written again for each row, since a load may have taken the token out of
        // them.
        env.writeFile(QStringLiteral("home/.local/share/Rodaza/account_session.json"), c.home);
        env.writeFile(QStringLiteral("home/.rodaza/account_session.json"), c.dotRodaza);
        AccountSession s(fresh, {}, clock());
        EXPECT_EQ(runTask(s.loadSession()).token, c.token);
        EXPECT_EQ(fresh.peek(AccountGate::tokenService, AccountGate::tokenAccount), c.token);
    }
}

TEST_F(AccountSessionTest, WithoutAKeyringOnlyTheFirstPairHoldsTheToken)
{
    // This store takes no secrets, which forces the fallback to files. The empty environment in
    // the next line selects mirror mode, so there are two pairs of files to tell apart.
    RefusingSecrets away;
    AccountSession s(away, {}, clock());
    EXPECT_EQ(runTask(s.saveSession(QStringLiteral("tok-1"), QStringLiteral("a@b.c"), QStringLiteral("123456"), std::nullopt)),
              AccountSession::TokenKept::PrivateFile);
    EXPECT_TRUE(bytesOf(dataHome() + "/account_session.json").contains("\"token\":\"tok-1\""));
    // In the first folder the token is written twice, inside the session JSON and as a file of its
    // own. The mirror gets the session without the token and no token file.
    EXPECT_EQ(bytesOf(dataHome() + "/family_token"), QByteArray("tok-1"));
    EXPECT_EQ(modeOf(dataHome() + "/account_session.json"), 0600);
    EXPECT_EQ(modeOf(dataHome() + "/family_token"), 0600);
    EXPECT_TRUE(bytesOf(mirror() + "/account_session.json").contains("\"token\":\"\"")) << "the mirror never holds it";
    EXPECT_FALSE(QFile::exists(mirror() + "/family_token"));
    EXPECT_EQ(modeOf(mirror()), 0700);
    // Loading works from the files alone. It must not clear them as it does with a working
    // keyring, or the only copy of the token would be lost.
    EXPECT_EQ(runTask(s.loadSession()).token, QStringLiteral("tok-1"));
    EXPECT_TRUE(QFile::exists(dataHome() + "/family_token")) << "kept until a keyring takes it";
}

TEST_F(AccountSessionTest, BindCodesAreAsciiDigits)
{
    struct Case {
        const char *name;
        QString code;
        QString saved;
    };
    // Decimal digits of other scripts are converted to ASCII, while signs that merely have a
    // numeric value are dropped: of the last row's characters only 1, 3 and 4 remain. The code is
    // cut after six digits, but a shorter one such as 456 is kept as it is.
    const Case cases[] = {
        {"separators", "12-34 56", "123456"},
        {"more than six", "1234567890", "123456"},
        {"full-width", "１２３４５６", "123456"},
        {"Arabic-Indic", "٤٥٦", "456"},
        {"superscripts and numerals are no digits", "1²3½Ⅻ4", "134"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountSession s(secrets, moved(), clock());
        (void)runTask(s.saveSession(QStringLiteral("tok"), QString(), c.code, std::nullopt));
        EXPECT_EQ(runTask(s.loadSession()).bindCode, c.saved);
    }
}

TEST_F(AccountSessionTest, ThePendingLinkIsStoredAndTakenOnce)
{
    AccountSession s(secrets, moved(), clock());
    struct Case {
        const char *name;
        QString given;
        // Empty if the text must not come back. The row then shows that writing it left nothing to
        // take.
        std::optional<QString> taken;
    };
    // Only the rodaza scheme is accepted here, in either case, although parseAuthCodeURL also
    // reads vorn links. Outer blanks and quotes are removed; the rest is returned unchanged.
    const Case cases[] = {
        {"a link", "rodaza://auth-code?code=123456", "rodaza://auth-code?code=123456"},
        {"in quotes", " \"rodaza://x\"\n", "rodaza://x"},
        {"capital scheme kept as given", "RODAZA://X", "RODAZA://X"},
        {"a vorn link is not stored", "vorn://auth-code?token=t", std::nullopt},
        {"any other text", "https://example.com", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s.writePendingURI(c.given);
        EXPECT_EQ(s.takePendingURI(), c.taken);
        EXPECT_EQ(s.takePendingURI(), std::nullopt) << "taken once";
    }
    s.writePendingURI(QStringLiteral("rodaza://a"));
    EXPECT_EQ(modeOf(s.pendingPath()), 0600);
    s.writePendingURI(QStringLiteral("rodaza://b"));
    EXPECT_EQ(s.takePendingURI(), QStringLiteral("rodaza://b")) << "each write replaces the one before";

    // Written straight into the file, past the check in writePendingURI(), so that the check made
    // when taking is the one under test.
    env.writeFile(QStringLiteral("moved/pending_auth_uri.txt"), "not a link");
    EXPECT_EQ(s.takePendingURI(), std::nullopt);
    EXPECT_FALSE(QFile::exists(s.pendingPath())) << "a rejected text is consumed too";
}

TEST_F(AccountSessionTest, OfManyTakersOnlyOneGetsTheLink)
{
    // One session object is shared by all the threads, so the taking itself has to settle who
    // wins.
    const AccountSession s(secrets, moved(), clock());
    for (int round = 0; round < 20; ++round) {
        s.writePendingURI(QStringLiteral("rodaza://auth-code?code=654321"));
        std::atomic<int> got{0};
        std::vector<std::thread> takers;
        for (int i = 0; i < 6; ++i)
            takers.emplace_back([&] {
                // The captures are references to locals of this round, which is sound because the
                // threads are joined before the round ends.
                if (s.takePendingURI())
                    ++got;
            });
        for (auto &t : takers)
            t.join();
        // Zero would mean that the link got lost between the takers, and more than one that it was
        // handed out twice. ASSERT stops at the first bad round and names it.
        ASSERT_EQ(got.load(), 1) << "round " << round;
    }
    // No file matching the pattern may be left in the folder after the 20 rounds, neither by the
    // winners nor by the takers that came too late.
    EXPECT_TRUE(QDir(movedHome()).entryList({QStringLiteral("*.claimed-*")}, QDir::Files).isEmpty());
}

TEST(AccountSessionLinks, ResolveLogin)
{
    struct Case {
        const char *name;
        QString code;
        QString token;
        AccountSession::Login expected;
    };
    // The code must have exactly six digits once blanks are gone. Seven give nothing here, whereas
    // saveSession() would cut them to six. Without a token a valid code yields "stub_" plus its
    // digits, the form that the provider client treats as a placeholder and does not send; a real
    // token takes precedence and keeps the code beside it.
    const Case cases[] = {
        {"six digits among blanks", " 12 34 56 ", "", {"stub_123456", "123456"}},
        {"five digits", "12345", "", {}},
        {"seven digits", "1234567", "", {}},
        {"a token wins", "123456", " tok ", {"tok", "123456"}},
        {"a token without a code", "", "tok", {"tok", ""}},
        {"full-width code", "１２３４５６", "", {"stub_123456", "123456"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountSession::resolveLogin(c.code, c.token), c.expected);
    }
}

TEST(AccountSessionLinks, ParseAuthCodeURL)
{
    using Auth = AccountSession::AuthCode;
    struct Case {
        const char *name;
        const char *url;
        std::optional<Auth> expected;
    };
    // The route is the host or, if that is empty, the first part of the path, so "login/auth-code"
    // fails on its host. The query goes before the fragment field by field: the code 123456 comes
    // from the query, while the address is filled in from the fragment. Of repeated names the
    // first code but the last token counts. Empty pieces and names without a value, as in
    // "==token=abc&&email", are passed over. A code that is not six digits long does not make a
    // link valid.
    const Case cases[] = {
        {"a code", "rodaza://auth-code?code=123456&email=a%40b.c", Auth{"123456", "a@b.c", ""}},
        {"the route in the path", "vorn:///auth-code/extra?token=t", Auth{"", "", "t"}},
        {"names in any case", "rodaza://AUTH-CODE?BindCode=123456", Auth{"123456", "", ""}},
        {"the first code, the last token", "rodaza://auth-code?code=111111&code=222222&token=a&token=b",
         Auth{"111111", "", "b"}},
        {"query wins over fragment", "rodaza://auth-code?code=123456#code=654321&email=x%40y.z",
         Auth{"123456", "x@y.z", ""}},
        {"fragment alone", "rodaza://auth-code#==token=abc&&email", Auth{"", "", "abc"}},
        {"a token of any length", "rodaza://auth-code?token=x", Auth{"", "", "x"}},
        {"only five digits", "rodaza://auth-code?code=12345", std::nullopt},
        {"another host", "rodaza://login/auth-code?code=123456", std::nullopt},
        {"another scheme", "https://auth-code?code=123456", std::nullopt},
        {"no route", "rodaza:?code=123456", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountSession::parseAuthCodeURL(QUrl(QString::fromUtf8(c.url))), c.expected);
    }
}

TEST(AccountSessionLinks, TheSavedLoginFillsTheAccountFields)
{
    const SavedLogin saved{QStringLiteral("tok"), QStringLiteral("mum@x.cn"), QStringLiteral("123456"), 1};
    DeskSettings s;
    s.accountEmail = QStringLiteral("kid@x.cn");
    s.accountToken = QStringLiteral("other");
    // The second argument decides whether a differing token in the settings may be replaced. With
    // false the call reports that it applied nothing, and the token stays "other".
    EXPECT_FALSE(saved.applyTo(s, false)) << "a different token in the settings stays";
    EXPECT_EQ(s.accountToken, QStringLiteral("other"));
    EXPECT_TRUE(saved.applyTo(s, true));
    EXPECT_EQ(s.accountToken, QStringLiteral("tok"));
    EXPECT_EQ(s.accountEmail, QStringLiteral("mum@x.cn"));
    EXPECT_EQ(s.answerBindCode, QStringLiteral("123456"));
    EXPECT_TRUE(s.signedIn);
    // An empty login is refused even when replacing is allowed, so it cannot wipe the fields that
    // were just filled.
    EXPECT_FALSE(SavedLogin{}.applyTo(s, true));
}
