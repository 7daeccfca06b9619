/*
 * Checks the rules that stand between a pupil's desk and a parent's phone, from pairing to the
 * parent's page. A desk record starts with a pairing token alone. Once it also has a phone number
 * and a secret, a question can be sent, and a parent who brings both token and secret sees it. The
 * tests call static functions on plain values, with no server or browser, so each stands alone and
 * their order does not matter. Most of the rule tables are rows in a local struct, walked by one
 * loop.
 */
#include "Mentor/ParentGate.h"
#include "Support/Printers.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {
// The pages and the masking test spell out this number's masked form, 138****5678, by hand, so a
// new number here means changing those strings too.
const QString gatePhone = QStringLiteral("13812345678");
// The record is filled by position: token, phone, secret. Swapped values would still compile, as
// all three are strings.
ParentGate::Desk boundDesk()
{
    return {QStringLiteral("tok2"), gatePhone, QStringLiteral("s3cret")};
}
}

TEST(ParentGate, NormalizePhone)
{
    struct Case { const char *name; QString typed; std::optional<QString> expected; };
    // Separators go first, then the country code: "+86 138-1234-5678" holds 13 digits, and without
    // the leading 86 it is the plain number. "8623812345678" has 13 as well, but what follows 86
    // starts with 2, so it is refused. The bold digits lie outside the first plane and take two
    // UTF-16 units each, so reading one QChar at a time would miss them. Were the circled one read
    // as 1, its row would give a valid number.
    const Case cases[] = {
        {"plain", gatePhone, gatePhone},
        {"country code, blanks and dashes", QStringLiteral("+86 138-1234-5678"), gatePhone},
        {"brackets", QStringLiteral("(138) 1234 5678"), gatePhone},
        {"13 digits starting 86 but then 2", QStringLiteral("8623812345678"), std::nullopt},
        {"11 digits starting with 2", QStringLiteral("23812345678"), std::nullopt},
        {"12 digits", QStringLiteral("138123456789"), std::nullopt},
        {"full-width digits", QStringLiteral("１３８１２３４５６７８"), gatePhone},
        {"full-width country code and dashes", QStringLiteral("＋８６ １３８－１２３４－５６７８"), gatePhone},
        {"Arabic-Indic digits", QStringLiteral("١٣٨١٢٣٤٥٦٧٨"), gatePhone},
        {"digits beyond the first plane", QStringLiteral("𝟏𝟑𝟖") + QStringLiteral("12345678"), gatePhone},
        {"a circled number is no digit", QStringLiteral("138①2345678"), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        // Names the row in a failure message; EXPECT_EQ does not stop the loop, so several rows
        // can fail in one run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParentGate::normalizePhone(c.typed), c.expected);
    }
}

TEST(ParentGate, MaskPhone)
{
    EXPECT_EQ(ParentGate::maskPhone(gatePhone), QStringLiteral("138****5678"));
    EXPECT_EQ(ParentGate::maskPhone(QStringLiteral("123456")), QStringLiteral("123456"));
    // Masking starts at seven characters: the first three, four stars, the last four. The number
    // of stars does not follow the number of hidden digits, which is four for a full phone number
    // and none here.
    EXPECT_EQ(ParentGate::maskPhone(QStringLiteral("1234567")), QStringLiteral("123****4567"));
}

TEST(ParentGate, LanRankAndPreferredAddress)
{
    struct Case { const char *address; std::optional<int> rank; };
    const Case cases[] = {
        {"192.168.1.5", 0}, {"10.0.0.2", 1}, {"172.20.1.1", 2}, {"172.32.0.1", 3}, {"100.100.1.1", 4},
        {"8.8.8.8", 3}, {"..192.168..1.5.", 0}, {"+10.0.0.2", 1}, {"-0.1.1.1", std::nullopt},
        {"127.0.0.1", std::nullopt}, {"169.254.3.4", std::nullopt}, {"0.1.2.3", std::nullopt},
        {"10.0.0", std::nullopt}, {"10.0.0.256", std::nullopt}, {"10.-1.0.2", std::nullopt},
        {"10.0. 1.2", std::nullopt}, {"fe80::1", std::nullopt}, {"", std::nullopt},
        // Leading zeros do not change a decimal octet.
        {"10.0.0.0010", 1}, {"192.168.001.005", 0}, {"0172.016.0.1", 2}, {"000127.0.0.1", std::nullopt},
        {"10.0.0.00000000255", 1}, {"10.0.0.0256", std::nullopt}, {"-000.1.1.1", std::nullopt},
        {"10.0.0.０１", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(ParentGate::lanRank(QString::fromLatin1(c.address)), c.rank);
    }
    // The ranks are 4, 1 and 0, so the last address wins whatever its place in the list.
    EXPECT_EQ(ParentGate::preferredLAN({QStringLiteral("100.90.1.2"), QStringLiteral("10.0.0.3"), QStringLiteral("192.168.0.9")}),
              QStringLiteral("192.168.0.9"));
    // The IPv6 address has no rank and is passed over; the other two tie at 1, and the earlier one
    // is kept.
    EXPECT_EQ(ParentGate::preferredLAN({QStringLiteral("fe80::1"), QStringLiteral("10.0.0.3"), QStringLiteral("10.0.0.4")}),
              QStringLiteral("10.0.0.3"));
    EXPECT_EQ(ParentGate::preferredLAN({}), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ParentGate::addressCaption(QStringLiteral("192.168.0.9"), 39216), QStringLiteral("局域网地址 192.168.0.9:39216"));
    // Loopback is what preferredLAN returns for an empty list, so the caption treats it as having
    // no LAN address and leaves out the port.
    EXPECT_EQ(ParentGate::addressCaption(QStringLiteral("127.0.0.1"), 39216), ParentGate::noLANCaption);
}

TEST(ParentGate, PairingLinkEncodesHostAndToken)
{
    // The whole string is compared, so the order of the members counts too. The name is the UTF-8
    // form of two characters, three escaped bytes each.
    EXPECT_EQ(ParentGate::pairingURL(QStringLiteral("192.168.0.9"), 39216, QStringLiteral("ab12")),
              QStringLiteral("rodaza://parent-bind?v=1&host=192.168.0.9&port=39216&token=ab12&name=%E4%B9%A6%E6%A1%8C"));
    // A token or host holding query syntax cannot add members of its own.
    const QString link = ParentGate::pairingURL(QStringLiteral("h&port=1"), 39216, QStringLiteral("t&host=evil#x"));
    const QUrlQuery query(QUrl(link).query());
    // allQueryItemValues returns every value under a key, so a list of exactly one shows that the
    // ampersand in the host did not start a second member.
    EXPECT_EQ(query.allQueryItemValues(QStringLiteral("host")), QStringList{QStringLiteral("h&port=1")});
    EXPECT_EQ(query.allQueryItemValues(QStringLiteral("port")), QStringList{QStringLiteral("39216")});
    EXPECT_EQ(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), QStringLiteral("t&host=evil#x"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded), QStringLiteral("书桌"));
}

TEST(ParentGate, ListenPlan)
{
    using Plan = QList<std::optional<quint16>>;
    // Port 80 is left out of its own plan, 5000 comes ahead of 39216, and 39216 is not listed
    // twice when it is the port asked for. The empty entry comes last in each plan.
    EXPECT_EQ(ParentGate::listenPlan(80), (Plan{39216, std::nullopt}));
    EXPECT_EQ(ParentGate::listenPlan(5000), (Plan{5000, 39216, std::nullopt}));
    EXPECT_EQ(ParentGate::listenPlan(39216), (Plan{39216, std::nullopt}));
}

TEST(ParentGate, QuestionOfferedToTheParent)
{
    EXPECT_EQ(ParentGate::ask({QStringLiteral("t"), QStringLiteral("12345"), {}}, QStringLiteral("q")), ParentGate::Ask::notSentUnbound());
    EXPECT_EQ(ParentGate::ask({{}, gatePhone, {}}, QStringLiteral("q")), ParentGate::Ask::notSentUnbound());
    // A blank question is still sent, with the fixed words in its place.
    EXPECT_EQ(ParentGate::ask(boundDesk(), QStringLiteral("  \n")), ParentGate::Ask::sent(ParentGate::unnamedQuestion));
    EXPECT_EQ(ParentGate::ask(boundDesk(), QStringLiteral("题").repeated(300)), ParentGate::Ask::sent(QStringLiteral("题").repeated(240)));

    struct Case { const char *name; QStringList texts; QString box; QString supplement; QString expected; };
    // The last text that qualifies wins. In the first row the blank and both requests are passed
    // over from the end, leaving the second question, trimmed; the box label is not used. The 240
    // limit applies to a text, while the box label may run on to the limit of 800 for the whole.
    const Case cases[] = {
        {"skips the pupil's requests for the answer",
         {QStringLiteral("第一题"), QStringLiteral("  第二题 "), QStringLiteral("请父母直接给答案"), QStringLiteral(" 请父母给出答案"), QStringLiteral(" ")},
         QStringLiteral("框"), {}, QStringLiteral("第二题")},
        {"box label when no text qualifies", {QStringLiteral("请父母给出")}, QStringLiteral(" 框里的题 "), {}, QStringLiteral("框里的题")},
        {"fixed words when nothing at all", {}, {}, {}, ParentGate::unnamedQuestion},
        {"supplement line follows", {QStringLiteral("题")}, {}, QStringLiteral(" 我算到一半 "), QStringLiteral("题\n学生补充：我算到一半")},
        {"text cut at 240", {QStringLiteral("长").repeated(300)}, {}, {}, QStringLiteral("长").repeated(240)},
        {"whole cut at 800", {}, QStringLiteral("框").repeated(900), {}, QStringLiteral("框").repeated(800)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParentGate::askQuestion(c.texts, c.box, c.supplement), c.expected);
    }
}

TEST(ParentGate, ParentPayloadsLeaveTheAnswerOut)
{
    const QJsonObject filtered = ParentGate::parentJSON(
        {{QStringLiteral("answer"), 1}, {QStringLiteral("jpeg"), 2}, {QStringLiteral("question"), 3},
         {QStringLiteral("sealed"), 4}, {QStringLiteral("history"), 5}, {QStringLiteral("frame"), 6},
         {QStringLiteral("nested"), QJsonObject{{QStringLiteral("answer"), 7}}}});
    // QJsonObject returns its keys sorted, hence "nested" before "question" although it was put in
    // last.
    EXPECT_EQ(filtered.keys(), (QStringList{QStringLiteral("nested"), QStringLiteral("question")}));

    EXPECT_EQ(ParentGate::healthPayload(39216, true),
              (QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("port"), 39216}, {QStringLiteral("bound"), true}}));
    EXPECT_EQ(ParentGate::releasePayload(), (QJsonObject{{QStringLiteral("ok"), true}}));
    EXPECT_EQ(ParentGate::releaseNotReadyPayload(),
              (QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("答案还没写好。")}}));
    const QJsonObject pending = ParentGate::pendingPayload(QStringLiteral("7"), QStringLiteral("pending"), QStringLiteral(" 题 "),
                                                           QStringLiteral("hour"), 1.7e9, false, true, QStringLiteral("138****5678"));
    // Eight arguments give nine members, so adding or dropping one in the payload has to be
    // matched here.
    EXPECT_EQ(pending.keys().size(), 9);
    // The question goes through untrimmed, unlike in askQuestion.
    EXPECT_EQ(pending.value(QStringLiteral("question")).toString(), QStringLiteral(" 题 "));
    EXPECT_EQ(pending.value(QStringLiteral("grant_until")).toDouble(), 1.7e9);
    EXPECT_FALSE(pending.value(QStringLiteral("auto")).toBool());
}

TEST(ParentGate, SecretsAndAccess)
{
    const QString a = ParentGate::newToken();
    EXPECT_EQ(a.size(), 32);
    EXPECT_NE(a, ParentGate::newToken());
    EXPECT_TRUE(ParentGate::sameSecret(QStringLiteral("abc"), QStringLiteral("abc")));
    EXPECT_FALSE(ParentGate::sameSecret(QStringLiteral("abcd"), QStringLiteral("abc")));
    EXPECT_FALSE(ParentGate::sameSecret(QStringLiteral("ab"), QStringLiteral("abc")));
    // Two empty secrets do not match, as they would with a plain comparison. The rows below expect
    // the same refusal for a desk without a token and for a bound record without a secret.
    EXPECT_FALSE(ParentGate::sameSecret({}, {}));

    const ParentGate::Desk unbound{QStringLiteral("tok1"), {}, {}};
    struct Case { const char *name; ParentGate::Desk desk; QString token; QString secret; ParentGate::Access expected; };
    // An unbound desk asks for the token alone and grants only Bind. A bound desk needs both
    // values: tok2 without the secret and tok1 with the right secret are each Expired.
    const Case cases[] = {
        {"unbound, right token", unbound, QStringLiteral("tok1"), {}, ParentGate::Access::Bind},
        {"unbound, wrong token", unbound, QStringLiteral("tok0"), {}, ParentGate::Access::Expired},
        {"desk without token", {{}, {}, {}}, {}, {}, ParentGate::Access::Expired},
        {"bound parent", boundDesk(), QStringLiteral("tok2"), QStringLiteral("s3cret"), ParentGate::Access::Parent},
        {"bound, token without the secret", boundDesk(), QStringLiteral("tok2"), {}, ParentGate::Access::Expired},
        {"bound, old pairing token", boundDesk(), QStringLiteral("tok1"), QStringLiteral("s3cret"), ParentGate::Access::Expired},
        {"bound record without a secret lets nobody in", {QStringLiteral("tok2"), gatePhone, {}}, QStringLiteral("tok2"), {}, ParentGate::Access::Expired},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParentGate::access(c.desk, c.token, c.secret), c.expected);
    }
    // The escaped ampersand keeps "s&k" in one member; left bare, it would cut the key down to
    // "s".
    EXPECT_EQ(ParentGate::parentPagePath({QStringLiteral("t 1"), gatePhone, QStringLiteral("s&k")}),
              QStringLiteral("/?token=t%201&key=s%26k"));
}

TEST(ParentGate, Pages)
{
    // The ampersand has to be replaced first or in the same pass, or those brought in by the other
    // replacements would be escaped again. Single quotes stay as they are, so escaped text belongs
    // inside double-quoted attributes.
    EXPECT_EQ(ParentGate::htmlEscape(QStringLiteral("<a href=\"x\">&'</a>")),
              QStringLiteral("&lt;a href=&quot;x&quot;&gt;&amp;'&lt;/a&gt;"));

    // The secret is right but the token is not, so the page must not show the question passed in.
    const QString expired = ParentGate::pageHTML(boundDesk(), QStringLiteral("wrong"), QStringLiteral("s3cret"), QStringLiteral("题"), {});
    EXPECT_TRUE(expired.contains(QStringLiteral("<title>voze</title>")));
    EXPECT_TRUE(expired.contains(QStringLiteral("<p>二维码已失效，请让学生重新打开绑定</p>")));
    EXPECT_FALSE(expired.contains(QStringLiteral("题")));

    const QString bind = ParentGate::pageHTML({QStringLiteral("tok1"), {}, {}}, QStringLiteral("tok1"), {}, QStringLiteral("题"), QStringLiteral(" 请再试 "));
    EXPECT_TRUE(bind.contains(QStringLiteral("<title>voze · 绑定</title>")));
    EXPECT_TRUE(bind.contains(QStringLiteral("<h1>绑定这台书桌</h1><p>未绑定，不会把题目送出。</p><p>请再试</p><form method=\"POST\" action=\"/bind?token=tok1\">")));
    EXPECT_TRUE(bind.contains(QStringLiteral("name=\"phone\" inputmode=\"numeric\" placeholder=\"11 位手机号\"")));
    // The closing tag is part of the search because the page's own fixed text contains the same
    // character.
    EXPECT_FALSE(bind.contains(QStringLiteral("题</p>")));

    const QString question = ParentGate::pageHTML(boundDesk(), QStringLiteral("tok2"), QStringLiteral("s3cret"), QStringLiteral(" x<y & \"z\" \n"), {});
    EXPECT_TRUE(question.contains(QStringLiteral("<title>voze · 这一次题</title>")));
    // The question is trimmed and then escaped. With an empty notice there is no paragraph for it,
    // so the question directly follows the line about the binding.
    EXPECT_TRUE(question.contains(QStringLiteral("<p>已绑定 138****5678。看不到历史和画面。</p><p>x&lt;y &amp; &quot;z&quot;</p><form method=\"POST\" action=\"/release?token=tok2&amp;key=s3cret\"><button type=\"submit\">给答案</button></form>")));
    EXPECT_FALSE(question.contains(gatePhone));

    // A blank question counts as none: the notice is shown, but there is no form, as there is
    // nothing to release.
    const QString waiting = ParentGate::pageHTML(boundDesk(), QStringLiteral("tok2"), QStringLiteral("s3cret"), QStringLiteral(" "), QStringLiteral("已放行"));
    EXPECT_TRUE(waiting.contains(QStringLiteral("<h1>已绑定 138****5678</h1><p>已放行</p><p>还没有这一次题。请学生再点一次申请答案。</p><p>看不到历史和画面。</p>")));
    EXPECT_FALSE(waiting.contains(QStringLiteral("<form")));
}
