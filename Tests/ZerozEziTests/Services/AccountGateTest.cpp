/*
 * Checks how AccountGate turns settings and user input into addresses, status words and tokens.
 * Addresses are picked from several sources in a fixed order, where a blank or unusable source
 * gives way to the next and a built-in value comes last. The tests without a fixture use pure
 * functions. Those on the fixture also use its temporary home folder and secret store, because the
 * saved base address and the token outlive a call. Token tests run in write, read and clear order,
 * since later checks rest on what earlier calls stored.
 */
#include "ServicesFixture.h"
#include "Support/RefusingSecrets.h"
#include "Services/AccountGate.h"
#include "Support/Printers.h"

#include <QFile>

using AccountGateTest = ServicesTest;

namespace {
// Stands for having no defaults document at all, so the expected addresses come from the built-in
// values.
const std::optional<QJsonObject> noDefaults = std::nullopt;

// Builds a defaults document with its own base and the given page paths. The base differs from the
// built-in one, so a test can tell which source was used.
QJsonObject h5Paths(const QJsonObject &paths)
{
    return {{"h5_auth", QJsonObject{{"default_base", "https://defaults.example/h5"}, {"paths", paths}}}};
}
}

TEST(AccountGate, ApiHost)
{
    using O = std::optional<QString>;
    // The two optional hosts are tried in order, and an empty optional means that the source is
    // not given.
    struct Case { const char *name; O primary; O secondary; QString expected; };
    const Case cases[] = {
        {"bare host becomes https", "api.example.com", {}, "https://api.example.com"},
        {"scheme alone refused, secondary tried", "https:", "http://b.example/x/", "http://b.example/x"},
        {"path and case kept", " HTTPS://A.example/Base// ", {}, "HTTPS://A.example/Base"},
        {"ftp refused", "ftp://a.example", {}, "https://rodaza.com"},
        {"nothing given", {}, {}, "https://rodaza.com"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountGate::apiHost(c.primary, c.secondary, noDefaults), c.expected);
    }
}

TEST(AccountGate, BrowserAndHealthURLs)
{
    // A page can be given as a bare word or as the full path with its fragment. The bare word is
    // trimmed and its case ignored.
    EXPECT_EQ(AccountGate::browserURL(QStringLiteral(" LOGIN "), noDefaults), QStringLiteral("https://rodaza.com/app#login"));
    EXPECT_EQ(AccountGate::browserURL(QStringLiteral("/app#register"), noDefaults),
              QStringLiteral("https://rodaza.com/app#register"));
    // A known page may have no fragment of its own and then opens the plain app address. An
    // unknown page gives no address, so callers must handle the empty optional.
    EXPECT_EQ(AccountGate::browserURL(QStringLiteral("review"), noDefaults), QStringLiteral("https://rodaza.com/app"));
    EXPECT_EQ(AccountGate::browserURL(QStringLiteral("home"), noDefaults), std::nullopt);

    EXPECT_EQ(AccountGate::healthURL(QStringLiteral("https://a.example/")), QStringLiteral("https://a.example/v1/health"));
    // An address that already ends in the health path is not extended again. The comparison
    // ignores case, and the caller's spelling is returned.
    EXPECT_EQ(AccountGate::healthURL(QStringLiteral("https://a.example/V1/Health")), QStringLiteral("https://a.example/V1/Health"));
    EXPECT_EQ(AccountGate::healthURL(QStringLiteral("a.example")), QStringLiteral("https://a.example/v1/health"));
    // Without a host there is nothing to ask, so the result is empty rather than a built-in
    // address.
    EXPECT_EQ(AccountGate::healthURL(QStringLiteral("https://")), std::nullopt);
    EXPECT_EQ(AccountGate::healthURL(QStringLiteral("  ")), std::nullopt);
}

// Walks the sources of the base address from weakest to strongest: built-in value, defaults
// document, saved file, environment variable. The steps share one home folder, so their order
// matters.
TEST_F(AccountGateTest, H5BaseSources)
{
    const EnvMap none;
    const QJsonObject defaults = h5Paths({});
    EXPECT_EQ(AccountGate::h5AuthBase(none, defaults), QStringLiteral("https://defaults.example/h5"));
    EXPECT_EQ(AccountGate::h5AuthBase(none, noDefaults), QStringLiteral("https://rodaza.com/h5-auth"));

    const QString store = AccountGate::h5AuthStoreURL(none);
    EXPECT_EQ(store, env.home() + QStringLiteral("/.rodaza/h5_auth.json"));
    // The file is readable JSON but its base is not a web address. It must be passed over, or one
    // bad save would hide the defaults.
    env.writeFile(QStringLiteral("home/.rodaza/h5_auth.json"), R"({"base":"not a url"})");
    EXPECT_EQ(AccountGate::h5AuthBase(none, defaults), QStringLiteral("https://defaults.example/h5"));

    // Saving trims blanks and the trailing slash, so page paths can be joined later without a
    // double slash.
    EXPECT_TRUE(AccountGate::saveH5AuthBase(QStringLiteral(" https://saved.example/h5/ "), none));
    EXPECT_EQ(AccountGate::loadSavedH5AuthBase(none), QStringLiteral("https://saved.example/h5"));
    EXPECT_EQ(AccountGate::h5AuthBase(none, defaults), QStringLiteral("https://saved.example/h5"));
    const EnvMap withEnv{{"RODAZA_H5_AUTH_BASE", "https://env.example"}};
    EXPECT_EQ(AccountGate::h5AuthBase(withEnv, defaults), QStringLiteral("https://env.example"));

    // A refused value must leave the earlier one in place. Saving needs a full address here;
    // unlike apiHost, it adds no scheme.
    EXPECT_FALSE(AccountGate::saveH5AuthBase(QStringLiteral("saved.example"), none));
    EXPECT_EQ(AccountGate::loadSavedH5AuthBase(none), QStringLiteral("https://saved.example/h5"));
    // Saving an empty text is the way to forget the saved base, and it counts as success.
    EXPECT_TRUE(AccountGate::saveH5AuthBase(QString(), none));
    EXPECT_EQ(AccountGate::loadSavedH5AuthBase(none), std::nullopt);

    // The variable names the store file itself, not a folder, and it moves writes as well.
    const EnvMap moved{{"RODAZA_H5_AUTH_STORE", env.root() + QStringLiteral("/elsewhere/store.json")}};
    EXPECT_TRUE(AccountGate::saveH5AuthBase(QStringLiteral("http://moved.example"), moved));
    EXPECT_TRUE(QFile::exists(env.root() + QStringLiteral("/elsewhere/store.json")));
}

TEST_F(AccountGateTest, Pages)
{
    // The base comes from the environment, so the base inside h5Paths is overruled while its page
    // paths still apply.
    const EnvMap base{{"RODAZA_H5_AUTH_BASE", "https://h5.example/auth"}};
    EXPECT_EQ(AccountGate::h5AuthLoginURL(base, noDefaults), QStringLiteral("https://h5.example/auth/login.html"));
    EXPECT_EQ(AccountGate::personalCenterURL(base, noDefaults), QStringLiteral("https://h5.example/auth/index.html"));
    // A path from the defaults is trimmed before it is joined to the base. Joining keeps the
    // base's own /auth part, which resolving "/u.html" as a relative link would drop.
    EXPECT_EQ(AccountGate::usagePageURL(base, h5Paths({{"usage", " /u.html "}})), QStringLiteral("https://h5.example/auth/u.html"));
    EXPECT_EQ(AccountGate::requestsSubmitURL(base, noDefaults), QStringLiteral("https://h5.example/auth/requests/submit"));
    EXPECT_EQ(AccountGate::feedbackSendURL(base, noDefaults), QStringLiteral("https://h5.example/auth/feedback/send"));
    EXPECT_EQ(AccountGate::feedbackPostURLs(base, noDefaults), (QStringList{"https://h5.example/auth/feedback/send"}));
}

// The addresses are computed while the table is built, so a failing row shows the finished text
// next to the expected one.
TEST_F(AccountGateTest, RequestPages)
{
    const EnvMap base{{"RODAZA_H5_AUTH_BASE", "https://h5.example"}};
    struct Case { const char *name; QString url; QString expected; };
    const Case cases[] = {
        {"query characters kept, blanks and Chinese encoded",
         AccountGate::h5AuthApproveURL(QStringLiteral(" a&b=c/d 题"), base, noDefaults),
         "https://h5.example/mentor.html?request=%20a&b=c/d%20%E9%A2%98"},
        {"answer ids are trimmed first", AccountGate::answerApproveURL(QStringLiteral(" r1 \n"), base, noDefaults),
         "https://h5.example/mentor.html?request=r1"},
        {"template without placeholder is not a template",
         AccountGate::h5AuthApproveURL(QStringLiteral("r1"), base, h5Paths({{"approve_query", "/approve.html"}})),
         "https://h5.example/mentor.html?request=r1"},
        {"placeholder twice",
         AccountGate::h5AuthApproveURL(QStringLiteral("r1"), base,
                                       h5Paths({{"approve_query", "/a?x={request_id}&y={request_id}"}})),
         "https://h5.example/a?x=r1&y=r1"},
        {"status page", AccountGate::h5AuthStatusURL(QStringLiteral("r 2"), base, noDefaults),
         "https://h5.example/requests/status?id=r%202"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.url, c.expected);
    }
}

TEST(AccountGate, StatusWords)
{
    EXPECT_EQ(AccountGate::authStatus(QStringLiteral(" tok ")), QStringLiteral("signed_in"));
    EXPECT_EQ(AccountGate::authStatus(QStringLiteral(" \n")), QStringLiteral("signed_out"));
    EXPECT_EQ(AccountGate::statusDisplayText(QStringLiteral("tok"), QString(), QString()), QStringLiteral("已登录"));
    EXPECT_EQ(AccountGate::statusDisplayText(QString()), QStringLiteral("未登录"));
    // An e-mail address and a second value do not make the account identifiable here, with the
    // third argument empty.
    EXPECT_FALSE(AccountGate::hasIdentifiableAccount(QStringLiteral("a@b.c"), QStringLiteral("名"), QString()));
    // A code typed on this desk makes a local token; it is not an account session.
    const QString stub = *AccountGate::stubToken(QStringLiteral("123456"));
    EXPECT_EQ(stub, QStringLiteral("stub_123456"));
    EXPECT_FALSE(AccountGate::hasAccountSession(stub));
    EXPECT_EQ(AccountGate::authStatus(stub), QStringLiteral("signed_out"));
    // The masked id depends on an account session, so even a given e-mail address is not shown for
    // a local token.
    EXPECT_EQ(AccountGate::maskedLoginID(QStringLiteral("a@b.c"), stub, QString()), QStringLiteral("未登录"));
}

// The first column can hold an e-mail address, a phone number or a plain name. The rows show the
// order: no token means signed out, then the login id, the display name, the end of the token, and
// last a plain "signed in" text.
TEST(AccountGate, MaskedLoginID)
{
    struct Case { const char *name; QString email; QString token; QString displayName; QString expected; };
    const Case cases[] = {
        {"e-mail", "alice@x.cn", "tok1", "", "a***@x.cn"},
        {"one-letter local part", "a@x.cn", "tok1", "", "a***@x.cn"},
        {"two @", "ab@c@d", "tok1", "", "a***@c@d"},
        {"three digits", "123", "tok1", "", "123"},
        {"phone number", "13812345678", "tok1", "", "13***78"},
        {"family name skipped", "", "abc", "我的家庭", "已登录"},
        {"display name", " 小明 ", "tok1", "", "小明"},
        {"token tail", "家庭号", "abcdefgh", "", "用户 ···efgh"},
        {"no token", "alice@x.cn", " ", "小明", "未登录"},
        {"Chinese e-mail local part", "小明同学@x.cn", "tok1", "", "小***@x.cn"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountGate::maskedLoginID(c.email, c.token, c.displayName), c.expected);
    }
}

TEST(AccountGate, SixDigitCode)
{
    // The code stays text, because a number would lose the leading zero.
    EXPECT_EQ(AccountGate::parseSixDigitCode(QStringLiteral(" 012345\n")), QStringLiteral("012345"));
    EXPECT_EQ(AccountGate::parseSixDigitCode(QStringLiteral("12345")), std::nullopt);
    EXPECT_EQ(AccountGate::parseSixDigitCode(QStringLiteral("1234567")), std::nullopt);
    // Full-width digits count as digits in Unicode, so a check with QChar::isDigit would let them
    // through; only ASCII digits are accepted.
    EXPECT_EQ(AccountGate::parseSixDigitCode(QStringLiteral("１２３４５６")), std::nullopt);
    EXPECT_EQ(AccountGate::stubToken(QStringLiteral("12a456")), std::nullopt);
}

TEST(AccountGate, SeedToken)
{
    // The order is explicit token, environment, file. A blank entry counts as not given, and the
    // chosen one is trimmed.
    EXPECT_EQ(AccountGate::resolveSeedToken(QStringLiteral("  "), {}, QStringLiteral("file-tok\n")), QStringLiteral("file-tok"));
    // The first variable is blank, so the second is used, ahead of the third one, which is also
    // set.
    const EnvMap env{{"RODAZA_AUTH_TOKEN", " "}, {"DUZAVA_AUTH_TOKEN", " d \n"}, {"RODAZA_TOKEN", "r"}};
    EXPECT_EQ(AccountGate::resolveSeedToken(QString(), env, QStringLiteral("f")), QStringLiteral("d"));
    EXPECT_EQ(AccountGate::resolveSeedToken(QStringLiteral(" mine "), env, QStringLiteral("f")), QStringLiteral("mine"));
}

TEST_F(AccountGateTest, TokenGoesToTheKeyringNotAFile)
{
    EXPECT_TRUE(runTask(AccountGate::persistTokenToDisk(secrets, QStringLiteral("tok-9"))));
    EXPECT_FALSE(QFile::exists(env.home() + QStringLiteral("/.rodaza/family_token")));
    EXPECT_EQ(secrets.peek(AccountGate::tokenService, AccountGate::tokenAccount), QStringLiteral("tok-9"));
    EXPECT_EQ(runTask(AccountGate::persistedToken(secrets)), QStringLiteral("tok-9"));
    // Persisting an empty token clears it and reports success; reading then gives an empty string,
    // not an error.
    EXPECT_TRUE(runTask(AccountGate::persistTokenToDisk(secrets, QString())));
    EXPECT_EQ(runTask(AccountGate::persistedToken(secrets)), QString());
}

TEST_F(AccountGateTest, OldTokenFileMovesIntoTheKeyring)
{
    const QString file = env.writeFile(QStringLiteral("home/.rodaza/family_token"), "old-tok");
    // The first read does the move: it takes the token from the file, stores it in the keyring and
    // then removes the file.
    EXPECT_EQ(runTask(AccountGate::persistedToken(secrets)), QStringLiteral("old-tok"));
    EXPECT_FALSE(QFile::exists(file));
    // The file is gone by now, so this answer can come only from the keyring.
    EXPECT_EQ(runTask(AccountGate::persistedToken(secrets)), QStringLiteral("old-tok"));
}

TEST_F(AccountGateTest, WithoutAKeyringTheOldTokenFileStaysAndSavingFails)
{
    RefusingSecrets refusing;
    const QString file = env.writeFile(QStringLiteral("home/.rodaza/family_token"), "old-tok");
    // Reading still works from the file when the keyring refuses, so the user stays signed in.
    EXPECT_EQ(runTask(AccountGate::persistedToken(refusing)), QStringLiteral("old-tok"));
    EXPECT_TRUE(QFile::exists(file)) << "kept until a keyring takes it";
    // A new token is not written to a file as a substitute; the caller learns from false that it
    // was not kept.
    EXPECT_FALSE(runTask(AccountGate::persistTokenToDisk(refusing, QStringLiteral("tok-new"))));
}
