#include "Mentor/MentorAnswer.h"
#include "Support/Printers.h"

#include <QJsonArray>
#include <QNetworkRequest>
#include <QUrl>

#include <gtest/gtest.h>

using MentorAnswer::Admit;
using MentorAnswer::Turn;

namespace {
QString repeated(const QString &piece, int n)
{
    return piece.repeated(n);
}
}

TEST(MentorAnswer, KeyIgnoresSpacingAndKeepsFourHundredCharacters)
{
    EXPECT_EQ(MentorAnswer::key(QStringLiteral(" \t 解方程\n  x+1=2 \r\n")), QStringLiteral("解方程 x+1=2"));
    EXPECT_EQ(MentorAnswer::key(QStringLiteral("a\u3000b")), QStringLiteral("a b"));
    EXPECT_EQ(MentorAnswer::key(repeated(QStringLiteral("题"), 500)), repeated(QStringLiteral("题"), 400));
    EXPECT_EQ(MentorAnswer::key(QStringLiteral(" \n ")), QString());
}

TEST(MentorAnswer, AdmitLooksAtTheChatThenTheSets)
{
    const QString question = QStringLiteral("1+1=?");
    const QString k = MentorAnswer::key(question);
    const Turn normalAnswer{QStringLiteral("parent"), QStringLiteral("答案：2"), {}};
    struct Case {
        const char *name;
        QList<Turn> turns;
        QSet<QString> done;
        QSet<QString> inflight;
        Admit expected;
    };
    const Case cases[] = {
        {"nothing yet", {}, {}, {}, Admit::Write},
        {"unkeyed parent answer counts for any question", {normalAnswer}, {}, {}, Admit::Already},
        {"failed parent answer is no answer", {{QStringLiteral("parent"), QStringLiteral("【大模型失败】厂商：x"), {}}}, {}, {}, Admit::Write},
        {"empty-answer line is no answer", {{QStringLiteral("parent"), MentorAnswer::emptyLine, k}}, {}, {}, Admit::Write},
        {"parent answer keyed to another question", {{QStringLiteral("parent"), QStringLiteral("答案：3"), QStringLiteral("2+1=?")}}, {}, {}, Admit::Write},
        {"assistant text is no tutor answer", {{QStringLiteral("assistant"), QStringLiteral("答案：2"), {}}}, {}, {}, Admit::Write},
        {"answered set", {}, {k}, {}, Admit::Already},
        {"being written", {}, {}, {k}, Admit::Inflight},
        {"answered wins over inflight", {}, {k}, {k}, Admit::Already},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MentorAnswer::admit(c.turns, question, c.done, c.inflight), c.expected);
    }
}

TEST(MentorAnswer, ExistingPrefersTheKeyedTurnOverTheLastUnkeyed)
{
    const QString question = QStringLiteral("  题  一 ");
    const Turn unkeyedOld{QStringLiteral("parent"), QStringLiteral("旧答案"), {}};
    const Turn keyed{QStringLiteral("parent"), QStringLiteral("答案：对"), QStringLiteral(" 题 一 ")};
    const Turn unkeyedNew{QStringLiteral("parent"), QStringLiteral("新答案"), QStringLiteral("  ")};
    EXPECT_EQ(MentorAnswer::existing({unkeyedOld, keyed, unkeyedNew}, question), keyed);
    EXPECT_EQ(MentorAnswer::existing({unkeyedOld, unkeyedNew}, question), unkeyedNew);
    EXPECT_EQ(MentorAnswer::existing({}, question), std::nullopt);
}

TEST(MentorAnswer, CollapseRepeatedDropsRepeatedAnswerBlocks)
{
    struct Case { const char *name; QString input; QString expected; };
    const Case cases[] = {
        {"same head, different bodies: the first block stays",
         QStringLiteral("答案：x=1\r\n因为一\n答案：x=1\n因为二"), QStringLiteral("答案：x=1\n因为一")},
        {"two equal answer lines", QStringLiteral("答案：5\n答案：5"), QStringLiteral("答案：5")},
        {"heads compared without blanks around them",
         QStringLiteral("答案：5 \n答案：5\t\n尾"), QStringLiteral("答案：5")},
        {"different heads both stay", QStringLiteral("答案：5\n答案：6"), QStringLiteral("答案：5\n答案：6")},
        {"repeated ordinary lines stay", QStringLiteral("一\n\n一"), QStringLiteral("一\n\n一")},
        {"blank", QStringLiteral(" \r\n "), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MentorAnswer::collapseRepeated(c.input), c.expected);
    }
}

TEST(MentorAnswer, FixedLinesAroundTheAnswer)
{
    EXPECT_EQ(MentorAnswer::userPrompt(QStringLiteral(" 2+2 \n")), QStringLiteral("导师已授权。请给出这道题的最终答案。\n题目：2+2"));
    EXPECT_EQ(MentorAnswer::userPrompt(QStringLiteral(" ")), QStringLiteral("导师已授权。请给出这道题的最终答案。\n题目：见图片"));
    EXPECT_EQ(MentorAnswer::waitingLine(QStringLiteral(" 王老师 ")), QStringLiteral("已将当前对话框发送给【王老师】，等待导师授权解锁答案…"));
    EXPECT_EQ(MentorAnswer::waitingLine(QString()), QStringLiteral("已将当前对话框发送给【导师】，等待导师授权解锁答案…"));
    EXPECT_EQ(MentorAnswer::vendor(QStringLiteral("DeepSeek-Chat")), QStringLiteral("DeepSeek"));
    EXPECT_EQ(MentorAnswer::vendor(QStringLiteral("qwen-max")), QStringLiteral("未选择"));
}

TEST(MentorAnswer, PresentShowsTheAnswerOrAMaskedFailure)
{
    EXPECT_EQ(MentorAnswer::present(QStringLiteral("  答案：4 \n"), QStringLiteral("x"), {}, {}), QStringLiteral("答案：4"));
    EXPECT_EQ(MentorAnswer::present(QStringLiteral(" "), QStringLiteral(" \n"), {}, {}), MentorAnswer::emptyLine);
    EXPECT_EQ(MentorAnswer::present({}, QStringLiteral(" 401 key sk-abcdef0123456789 invalid "), {}, {}),
              QStringLiteral("【大模型失败】厂商：未选择；模型：未选择；原因：其他错误（401 key sk-*** invalid）"));
    EXPECT_EQ(MentorAnswer::present({}, QStringLiteral("timeout"), QStringLiteral(" DeepSeek "), QStringLiteral("deepseek-chat")),
              QStringLiteral("【大模型失败】厂商：DeepSeek；模型：deepseek-chat；原因：其他错误（timeout）"));
}

TEST(MentorAnswer, RedactMasksEveryKeyWholeAndBearerValues)
{
    const QString longKey = QStringLiteral("sk-") + repeated(QStringLiteral("a"), 57);
    struct Case { const char *name; QString input; QString expected; };
    const Case cases[] = {
        {"key then more words", QStringLiteral("bad sk-abc123 then more"), QStringLiteral("bad sk-*** then more")},
        {"a 60-character key leaves nothing behind", longKey + QStringLiteral(" end"), QStringLiteral("sk-*** end")},
        {"every key, not only the first", QStringLiteral("a=sk-1,b=sk-2 c\nsk-3"), QStringLiteral("a=sk-*** c\nsk-***")},
        {"key up to a full-width blank", QStringLiteral("键sk-秘密\u3000后面"), QStringLiteral("键sk-***\u3000后面")},
        {"bearer value", QStringLiteral("Authorization: Bearer abc.def-ghi x"), QStringLiteral("Authorization: Bearer *** x")},
        {"bearer in any case", QStringLiteral("bearer tok123"), QStringLiteral("bearer ***")},
        {"plain text unchanged", QStringLiteral("网络超时"), QStringLiteral("网络超时")},
        // Every key form the pasted-key rules know, not only "sk-".
        {"Google key", QStringLiteral("key AIzaSyA1b2C3d4E5f6G7h8I9j0 bad"), QStringLiteral("key AIza*** bad")},
        {"xAI key", QStringLiteral("401: xai-Ab12Cd34Ef56Gh78Ij90"), QStringLiteral("401: xai-***")},
        {"Groq key", QStringLiteral("(gsk_Ab12Cd34Ef56Gh78Ij90)"), QStringLiteral("(gsk_***)")},
        {"Hugging Face, Perplexity and NVIDIA keys",
         QStringLiteral("hf_Ab12Cd34Ef56Gh78Ij90 pplx-Ab12Cd34Ef56Gh78Ij90 nvapi-Ab12Cd34Ef56Gh78Ij90"),
         QStringLiteral("hf_*** pplx-*** nvapi-***")},
        {"key in a query", QStringLiteral("GET /v1?api_key=Zq81mXv3Lp0Tn7Rb2Wc5Yd9F&x=1"), QStringLiteral("GET /v1?api_key=***&x=1")},
        {"key without a prefix", QStringLiteral("密钥 8f3a1c9e2b7d4f6a0c5e1b3d.Kq7Zx2Vm9Pn4 无效"), QStringLiteral("密钥 *** 无效")},
        {"a dotted name is no key", QStringLiteral("see docs.example.com/v1/models"), QStringLiteral("see docs.example.com/v1/models")},
        // A signed token has dots, so the random-token rule alone lets it through.
        {"signed token in a query",
         QStringLiteral("GET /v1/answer?token=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.dBjftJeZ4CVPmB92K27uhbUJU1p1r_wW1gFWFOEjXk&x=1 403"),
         QStringLiteral("GET /v1/answer?token=***&x=1 403")},
        {"signed token outside a query", QStringLiteral("令牌 eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln 过期"), QStringLiteral("令牌 *** 过期")},
        {"secret-named parameters", QStringLiteral("/cb?access_token=abc.def&state=7&refresh_token=x-y"),
         QStringLiteral("/cb?access_token=***&state=7&refresh_token=***")},
        {"other parameters stay", QStringLiteral("/v1/models?page=2&limit=10"), QStringLiteral("/v1/models?page=2&limit=10")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MentorAnswer::redact(c.input), c.expected);
    }
    const QString cut = MentorAnswer::redact(repeated(QStringLiteral("错"), 200) + QStringLiteral(" sk-zzzz"));
    EXPECT_EQ(cut, repeated(QStringLiteral("错"), 180));
}

TEST(MentorAnswer, DialogItemsMapRolesTrimAndKeepTheLastThirty)
{
    QList<Turn> turns{{QStringLiteral("user"), QStringLiteral(" 问 "), {}},
                      {QStringLiteral("assistant"), QStringLiteral("答"), {}},
                      {QStringLiteral("parent"), QStringLiteral("导师答"), {}},
                      {QStringLiteral("user"), QStringLiteral(" \n "), {}},
                      {QStringLiteral("User"), repeated(QStringLiteral("长"), 1600), {}}};
    const auto items = MentorAnswer::dialogItems(turns);
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items.at(0), (MentorAnswer::DialogItem{QStringLiteral("student"), QStringLiteral("问")}));
    EXPECT_EQ(items.at(1).role, QStringLiteral("ai"));
    EXPECT_EQ(items.at(2).role, QStringLiteral("ai"));
    EXPECT_EQ(items.at(3).role, QStringLiteral("ai")); // only exactly "user" is the pupil
    EXPECT_EQ(items.at(3).text, repeated(QStringLiteral("长"), 1500));

    QList<Turn> many;
    for (int i = 0; i < 35; ++i)
        many.append({QStringLiteral("user"), QString::number(i), {}});
    const auto last = MentorAnswer::dialogItems(many);
    ASSERT_EQ(last.size(), 30);
    EXPECT_EQ(last.first().text, QStringLiteral("5"));
    EXPECT_EQ(last.last().text, QStringLiteral("34"));
}

TEST(MentorAnswer, SubmitFieldsCarryNoTokenAndOnlyARealBindCode)
{
    const QList<MentorAnswer::DialogItem> dialog{{QStringLiteral("student"), QStringLiteral("问")}};
    struct Case {
        const char *name;
        QString account;
        QString token;
        QString bindCode;
        std::optional<QByteArray> image;
        QString expectedStudent = QStringLiteral("小明");
        QString expectedBindCode;
        std::optional<QString> expectedImage;
    };
    const Case cases[] = {
        {"stub token gives its six digits", QStringLiteral("小明"), QStringLiteral(" stub_123456 "), {}, {}, QStringLiteral("小明"), QStringLiteral("123456")},
        {"real token is never the bind code", QStringLiteral("小明"), QStringLiteral("tok-real"), {}, {}, QStringLiteral("小明"), {}},
        {"given code wins", QStringLiteral("小明"), QStringLiteral("stub_123456"), QStringLiteral(" 654321 "), {}, QStringLiteral("小明"), QStringLiteral("654321")},
        {"stub of five digits is no code", QStringLiteral("小明"), QStringLiteral("stub_12345"), {}, {}, QStringLiteral("小明"), {}},
        {"stub with a letter is no code", QStringLiteral("小明"), QStringLiteral("stub_12345a"), {}, {}, QStringLiteral("小明"), {}},
        {"empty account", {}, {}, {}, {}, QStringLiteral("Mac端学生"), {}},
        {"empty picture sends none", QStringLiteral("小明"), {}, {}, QByteArray(), QStringLiteral("小明"), {}},
        {"picture as base64", QStringLiteral("小明"), {}, {}, QByteArray("\xff\xd8\xff", 3), QStringLiteral("小明"), {}, QStringLiteral("/9j/")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject body = MentorAnswer::submitFields(QStringLiteral("req-1"), QStringLiteral(" 题 "), c.account,
                                                            c.token, c.bindCode, dialog, c.image);
        EXPECT_FALSE(body.contains(QStringLiteral("token")));
        EXPECT_EQ(body.value(QStringLiteral("msg_id")).toString(), QStringLiteral("req-1"));
        EXPECT_EQ(body.value(QStringLiteral("question")).toString(), QStringLiteral(" 题 "));
        EXPECT_EQ(body.value(QStringLiteral("student")).toString(), c.expectedStudent);
        EXPECT_EQ(body.value(QStringLiteral("bind_code")).toString(), c.expectedBindCode);
        EXPECT_EQ(body.value(QStringLiteral("dialog")).toArray(),
                  (QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("student")}, {QStringLiteral("text"), QStringLiteral("问")}}}));
        EXPECT_EQ(body.contains(QStringLiteral("image_b64")), c.expectedImage.has_value());
        if (c.expectedImage) {
            EXPECT_EQ(body.value(QStringLiteral("image_b64")).toString(), *c.expectedImage);
        }
    }
}

TEST(MentorAnswer, ServiceRequestCarriesOnlyARealTokenInTheHeader)
{
    const QUrl url(QStringLiteral("http://127.0.0.1:1/requests/status?id=a"));
    const auto authorization = [&url](const QString &token) {
        QByteArrayList values;
        for (const auto &[name, value] : MentorAnswer::serviceRequest(url, token).headers)
            if (name.toLower() == "authorization")
                values << value;
        return values;
    };
    EXPECT_EQ(authorization(QStringLiteral(" tok-1\n")), QByteArrayList{"Bearer tok-1"});
    EXPECT_EQ(authorization(QStringLiteral("stub_123456")), QByteArrayList{});
    EXPECT_EQ(authorization(QStringLiteral(" ")), QByteArrayList{});
    EXPECT_EQ(MentorAnswer::serviceRequest(url, {}).url, url);
}
