/*
 * Checks how sign-in URLs of the rodaza and vorn schemes become login data. The first test sends a
 * link through parseAuthCodeURL and passes the parsed code and token on to resolveLogin, while the
 * other two call the SignInLinks helpers directly. Most rules are rows of a table: a link plus the
 * values expected from it. The tests share no state.
 */
#include "Clients/AccountSession.h"
#include "Clients/SignInLinks.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

// Every spelling a link may use for the one-time code, in the query and in the fragment, under
// both schemes.
TEST(SignInLinksTest, AuthCodeLinksInEverySpelling)
{
    struct Case {
        const char *name;
        const char *link;
        // A row that leaves this out expects the link to be rejected, and its login is then not
        // looked at.
        std::optional<AccountSession::AuthCode> fields = {};
        AccountSession::Login login = {};
    };
    using A = AccountSession::AuthCode;
    // The three fields are code, email and token. They keep the code as decoded: "12%2034%2056"
    // parses to "12 34 56", and only resolveLogin reduces it to 123456 and the stub_123456 token.
    // Repeats differ by kind: the first code item wins, but the last token item does.
    const Case cases[] = {
        {"code in the query", "rodaza://auth-code?code=123456", A{"123456", "", ""}, {"stub_123456", "123456"}},
        {"bind_code in the query", "vorn://auth-code?bind_code=123456", A{"123456", "", ""}, {"stub_123456", "123456"}},
        {"bindcode, any case", "RODAZA://Auth-Code?BindCode=123456", A{"123456", "", ""}, {"stub_123456", "123456"}},
        {"code in the fragment", "vorn://auth-code#code=12%2034%2056", A{"12 34 56", "", ""}, {"stub_123456", "123456"}},
        {"bind_code in the fragment", "rodaza://auth-code#bind_code=123456&email=a%40b.cn", A{"123456", "a@b.cn", ""},
         {"stub_123456", "123456"}},
        {"the route in the path", "rodaza:///auth-code/x?code=123456", A{"123456", "", ""}, {"stub_123456", "123456"}},
        {"query code wins over fragment code", "rodaza://auth-code?code=111111#code=222222", A{"111111", "", ""},
         {"stub_111111", "111111"}},
        {"first code item wins", "rodaza://auth-code?bindcode=333333&code=444444", A{"333333", "", ""},
         {"stub_333333", "333333"}},
        {"token with a seven-digit code", "rodaza://auth-code?token=tok&code=1234567", A{"1234567", "", "tok"}, {"tok", ""}},
        {"last token item wins", "vorn://auth-code?token=a&token=b", A{"", "", "b"}, {"b", ""}},
        {"fragment token", "vorn://auth-code#token=t%2Bk", A{"", "", "t+k"}, {"t+k", ""}},
        {"five digits alone", "rodaza://auth-code?code=12345"},
        {"another route", "rodaza://family-auth/auth-code?code=123456"},
        {"another scheme", "https://auth-code?code=123456"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto fields = AccountSession::parseAuthCodeURL(QUrl(QString::fromUtf8(c.link)));
        EXPECT_EQ(fields, c.fields);
        // A rejected link has no fields to dereference.
        if (fields)
            EXPECT_EQ(AccountSession::resolveLogin(fields->code, fields->token), c.login);
    }
}

TEST(SignInLinksTest, FamilyAuthTokensAndCodes)
{
    // The accepted token lengths run from 8 to 128, so these two sit exactly on the limits.
    const QString t8 = "abcdefgh";
    const QString t128(128, u'x');
    struct Case {
        const char *name;
        QString link;
        std::optional<QString> token = {};
        QString bindCode = {};
    };
    // In the second row everything after "token=" counts as the token, 15 characters with
    // "&code=123456" included, yet the code is still found separately. The padded fragment is too
    // long for that, so its pairs are searched instead.
    const Case cases[] = {
        {"fragment token", "rodaza://family-auth#token=" + t8, t8},
        {"the whole fragment is tried first", "vorn://family-auth#token=abc&code=123456", "abc&code=123456", "123456"},
        {"fragment pairs when the whole is too long", "rodaza://family-auth#pad=" + t128 + "&token=" + t8, t8},
        {"percent-encoded fragment", "rodaza://family-auth#token=ab%2Bcd%20efgh", QStringLiteral("ab+cd efgh")},
        {"seven characters are too few", "rodaza://family-auth#token=abcdefg"},
        {"129 characters are too many", "rodaza://family-auth#token=" + t128 + "y"},
        {"128 characters are enough", "vorn://family-auth#token=" + t128, t128},
        {"query token", "vorn://family-auth?token=" + t8 + "&code=654321", t8, "654321"},
        {"only the first query token counts", "rodaza://family-auth?token=short&token=" + t8},
        {"code in the fragment, bind_code in the query", "rodaza://family-auth?bind_code=12-34-56#token=" + t8 + "&code=999999",
         t8 + "&code=999999", "123456"},
        {"a code of seven digits is no code", "rodaza://family-auth?code=1234567&token=" + t8, t8, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url(c.link);
        // value(0) yields an empty string for an empty list, so a link without a route fails here
        // instead of reading out of range.
        EXPECT_EQ(SignInLinks::routeParts(url).value(0), "family-auth");
        EXPECT_EQ(SignInLinks::familyAuthToken(url), c.token);
        EXPECT_EQ(SignInLinks::bindCode(url), c.bindCode);
    }
}

TEST(SignInLinksTest, SmallRules)
{
    EXPECT_EQ(SignInLinks::routeParts(QUrl("rodaza://Auth-Code/X//y/?a=1")), QStringList({"auth-code", "x", "y"}));
    EXPECT_EQ(SignInLinks::routeParts(QUrl("vorn:///family-auth")), QStringList({"family-auth"}));
    EXPECT_TRUE(SignInLinks::routeParts(QUrl("vorn:")).isEmpty());

    const QList<SignInLinks::Pair> pairs{{"a", "1"}, {"b", "x=y"}};
    // Leading "=" signs are skipped and the next one splits name from value, so "=b=x=y" gives b
    // and "x=y". Items without a value, such as "c=" and "e", are dropped.
    EXPECT_EQ(SignInLinks::fragmentPairs(QUrl("rodaza://x#==a=1&&=b=x=y&c=&=d&e")), pairs);

    EXPECT_EQ(SignInLinks::decoded("a%2Bb%E4%B8%AD"), "a+b中");
    // A malformed escape leaves the text as it was.
    EXPECT_EQ(SignInLinks::decoded("a%zz"), "a%zz");
    EXPECT_EQ(SignInLinks::decoded("%ff"), "%ff"); // no UTF-8

    EXPECT_EQ(SignInLinks::stubDigits("stub_123456"), "123456");
    EXPECT_EQ(SignInLinks::stubDigits("stub_12345"), "");
    EXPECT_EQ(SignInLinks::stubDigits("STUB_123456"), "");
    // Full-width digits are digits to Unicode too, so the rule has to ask for ASCII ones.
    EXPECT_EQ(SignInLinks::stubDigits("stub_１２３４５６"), "");

    // The query is asked before the fragment.
    EXPECT_EQ(SignInLinks::nonce(QUrl("rodaza://auth-code?nonce=ab12#nonce=cd")), "ab12");
    EXPECT_EQ(SignInLinks::nonce(QUrl("vorn://family-auth#token=x&Nonce=cd34")), "cd34");
    EXPECT_EQ(SignInLinks::nonce(QUrl("vorn://family-auth?token=x")), "");

    // Matching ignores the scheme's case but keeps its spelling, and surrounding spaces go. A bare
    // "rodaza:" is not taken as a link.
    EXPECT_EQ(SignInLinks::linkArguments({"/usr/bin/DeriroriVar", "--auto", " rodaza://auth-code?code=1 ",
                                          "VORN://family-auth#token=x", "https://a.b", "rodaza:"}),
              QStringList({"rodaza://auth-code?code=1", "VORN://family-auth#token=x"}));
}
