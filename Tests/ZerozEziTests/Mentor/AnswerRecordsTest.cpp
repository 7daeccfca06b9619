/*
 * Checks the records kept of answer requests and support feedback, and the requests that send them
 * on. Each record is one JSON line appended to two files, one in the desk's folder and one under
 * .rodaza in the home folder, and the two copies should stay equal. The first group of tests
 * covers the pure functions that build lines and read replies. The fixture tests then write real
 * files in a temporary environment and post to a loopback server, comparing what was stored with
 * what was sent.
 */
#include "Mentor/AnswerRecords.h"
#include "Support/Files.h"
#include "Support/HttpClient.h"
#include "Support/Json.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

using AnswerRecords::FeedbackNote;
using AnswerRecords::FeedbackResult;
using MentorAnswer::Turn;

namespace {

// Any constant would do; the tests compare the ts member with it exactly.
constexpr qint64 fixedSeconds = 1'700'000'000;

Clock fixedClock()
{
    // Both readings are constant, so a record's time doesn't depend on when or how long the test
    // runs.
    return {[] { return QDateTime::fromSecsSinceEpoch(fixedSeconds, Qt::UTC); }, [] { return qint64(0); }};
}

QByteArray fileBytes(const QString &path)
{
    return Files::readAll(path).bytes;
}

// Gives each test its own environment, server and client; GoogleTest builds a new fixture object
// for every test, so files and requests don't carry over. primary() is the folder handed to the
// code under test, while legacy() is the path the code works out for itself from the home folder.
class AnswerRecordsTest : public ::testing::Test {
protected:
    QString primary() const { return te.root() + QStringLiteral("/desk"); }
    QString legacy(const QString &file) const { return te.home() + QStringLiteral("/.rodaza/") + file; }
    // Reads the desk's copy and checks on the way that the other copy has the same bytes. That
    // check isn't fatal, so the lines are returned even when the copies differ.
    QList<QByteArray> feedbackLines() const
    {
        const QByteArray a = fileBytes(primary() + QStringLiteral("/feedback_records.jsonl"));
        EXPECT_EQ(a, fileBytes(legacy(QStringLiteral("feedback_records.jsonl"))));
        QList<QByteArray> lines = a.split('\n');
        // Splitting "a\nb\n" gives "a", "b" and an empty piece. Only that last piece is dropped,
        // so a blank line between records would still be seen.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // Members are destroyed in reverse order, so the client and the server are gone before the
    // environment.
    TestEnvironment te;
    LoopbackHttpServer server;
    HttpClient http;
};

}

TEST(AnswerRecordLines, AnswerRequestLine)
{
    // The question keeps its outer blanks, and its line break is escaped, so the record stays on
    // one line. Keys come in alphabetical order and a slash is written as \/, both part of the
    // exact text.
    EXPECT_EQ(AnswerRecords::answerRequestJSONLine(QStringLiteral("m/1"), QStringLiteral(" 求 \"x\"\n "), 1700000000),
              QStringLiteral("{\"msg_id\":\"m\\/1\",\"question\":\" 求 \\\"x\\\"\\n \",\"status\":\"pending\",\"ts\":1700000000}\n"));
    // Of the 600 characters, the first 500 are kept. The cut is made on the question before it is
    // encoded, so the JSON stays whole.
    const QString line = AnswerRecords::answerRequestJSONLine(QStringLiteral("m"), QStringLiteral("题").repeated(600), 1);
    EXPECT_EQ(Json::parseObject(line.toUtf8())->value(QStringLiteral("question")).toString(), QStringLiteral("题").repeated(500));
}

TEST(AnswerRecordLines, FeedbackLine)
{
    // Unlike a question, the message is trimmed. An empty account is recorded as 未登录.
    EXPECT_EQ(AnswerRecords::feedbackRecordJSONLine(QStringLiteral(" 打不开 a/b \n"), {}, QStringLiteral("macOS"), 5,
                                                  QStringLiteral("failed"), QStringLiteral("network")),
              QStringLiteral("{\"account\":\"未登录\",\"fail_kind\":\"network\",\"message\":\"打不开 a\\/b\",\"outcome\":\"failed\","
                             "\"platform\":\"macOS\",\"to_email\":\"support@rodaza.com\",\"ts\":5}\n"));
    // An account of two blanks is not empty, so it stays as it is. With an empty fail kind the
    // member is left out altogether rather than written as "".
    EXPECT_EQ(AnswerRecords::feedbackRecordJSONLine(QStringLiteral("x"), QStringLiteral("  "), QStringLiteral("macOS"), 5,
                                                  QStringLiteral("success"), {}),
              QStringLiteral("{\"account\":\"  \",\"message\":\"x\",\"outcome\":\"success\",\"platform\":\"macOS\","
                             "\"to_email\":\"support@rodaza.com\",\"ts\":5}\n"));
}

TEST(AnswerRecordLines, ContactForMail)
{
    struct Case { const char *name; QString account; QString expected; };
    // Only text that looks like a full mail address is passed on; a masked one or a phone number
    // gives nothing. The last case has 130 letters before its @, so the first 120 characters hold
    // no @ at all. It is still accepted, which shows that the test for an address looks at the
    // whole text and the cut comes after.
    const Case cases[] = {
        {"address with blanks around", QStringLiteral(" a@b.cn \n"), QStringLiteral("a@b.cn")},
        {"masked label", QStringLiteral("a***@b.cn"), {}},
        {"phone number", QStringLiteral("13812345678"), {}},
        {"empty", {}, {}},
        {"cut at 120", QStringLiteral("a").repeated(130) + QStringLiteral("@b.cn"), QStringLiteral("a").repeated(120)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnswerRecords::contactForMail(c.account), c.expected);
    }
}

TEST(AnswerRecordLines, ExtractMentorQuestion)
{
    const Turn user1{QStringLiteral("user"), QStringLiteral(" 第一题 "), {}};
    const Turn userBlank{QStringLiteral("user"), QStringLiteral(" \n"), {}};
    const Turn assistant{QStringLiteral("assistant"), QStringLiteral(" 回答 "), {}};
    const Turn assistantBlank{QStringLiteral("assistant"), QStringLiteral(" "), {}};
    struct Case { const char *name; QList<Turn> turns; qsizetype max; QString expected; };
    // Turns run from oldest to newest and the search goes backwards. Any user turn with text wins
    // over a newer assistant turn; other roles count only when no user turn has text. The result
    // is trimmed before it is cut, so a maximum of 2 gives two real characters and not the leading
    // blank.
    const Case cases[] = {
        {"blank newest user turn is passed over", {user1, assistant, userBlank}, 100, QStringLiteral("第一题")},
        {"no user text: newest non-blank of any role", {userBlank, assistant, assistantBlank}, 100, QStringLiteral("回答")},
        {"cut to maxLength", {user1}, 2, QStringLiteral("第一")},
        {"maxLength 0", {user1}, 0, {}},
        {"nothing", {userBlank, assistantBlank}, 100, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnswerRecords::extractMentorQuestion(c.turns, c.max), c.expected);
    }
}

TEST(AnswerRecordLines, FeedbackReplies)
{
    struct Case { const char *name; int status; QByteArray body; FeedbackNote expected; };
    // A 200 alone is not success: the reply must hold a record id that is a string and not blank,
    // and it is trimmed for the note. The status is looked at first, so the 403 fails as "auth"
    // although its body has an id.
    const Case cases[] = {
        {"record id", 200, R"({"data":{"record_id":" R-9 "}})", {true, QStringLiteral("已发给管理员（R-9）"), {}}},
        {"blank record id", 200, R"({"data":{"record_id":"  "}})", {false, QStringLiteral("没发出去，请检查网络后重试"), QStringLiteral("other")}},
        {"record id as number", 200, R"({"data":{"record_id":9}})", {false, QStringLiteral("没发出去，请检查网络后重试"), QStringLiteral("other")}},
        {"forbidden", 403, R"({"data":{"record_id":"R"}})", {false, QStringLiteral("没发出去，请检查网络后重试"), QStringLiteral("auth")}},
        {"unauthorised", 401, {}, {false, QStringLiteral("没发出去，请检查网络后重试"), QStringLiteral("auth")}},
        {"server error", 500, {}, {false, QStringLiteral("没发出去，请检查网络后重试"), QStringLiteral("other")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnswerRecords::noteFromFeedbackResponse(c.status, c.body), c.expected);
    }
}

TEST_F(AnswerRecordsTest, AppendCreatesTheLegacyFolderAndAddsWholeLines)
{
    // The folder must be missing at this point, or the first append wouldn't show that it gets
    // created.
    ASSERT_FALSE(QFileInfo::exists(te.home() + QStringLiteral("/.rodaza")));
    AnswerRecords::appendLineToRoots(QStringLiteral("{\"a\":1}\n"), QStringLiteral("x.jsonl"), primary());
    EXPECT_EQ(fileBytes(legacy(QStringLiteral("x.jsonl"))), QByteArray("{\"a\":1}\n"));
    AnswerRecords::appendLineToRoots(QStringLiteral("{\"b\":\"题\"}\n"), QStringLiteral("x.jsonl"), primary());
    const QByteArray both = "{\"a\":1}\n{\"b\":\"题\"}\n";
    EXPECT_EQ(fileBytes(primary() + QStringLiteral("/x.jsonl")), both);
    EXPECT_EQ(fileBytes(legacy(QStringLiteral("x.jsonl"))), both);
    // Masks out all but the read permission for other users; 0 means that they can't read the
    // record.
    EXPECT_EQ(QFileInfo(primary() + QStringLiteral("/x.jsonl")).permissions() & QFileDevice::ReadOther, 0);

    // A given home root replaces the user's home.
    const QString other = te.root() + QStringLiteral("/other-home");
    // The copy lands under the given root, and the check below makes sure that none is left in the
    // usual home as well.
    AnswerRecords::appendLineToRoots(QStringLiteral("c\n"), QStringLiteral("y.jsonl"), primary(), other);
    EXPECT_EQ(fileBytes(other + QStringLiteral("/.rodaza/y.jsonl")), QByteArray("c\n"));
    EXPECT_FALSE(QFileInfo::exists(legacy(QStringLiteral("y.jsonl"))));
}

// A record whose last line a crash cut short: the next record lands whole on its own line.
TEST_F(AnswerRecordsTest, ARecordAfterATornLineStaysWhole)
{
    const QString path = primary() + QStringLiteral("/x.jsonl");
    // The file ends in the middle of its second record, with no line break. Appending straight
    // after it would give {"b":{"c":3} and lose both records, so a line break has to come first.
    // The torn piece stays where it is.
    ASSERT_TRUE(Files::writeAtomically(path, "{\"a\":1}\n{\"b\":", Files::Privacy::Private));
    AnswerRecords::appendLineToRoots(QStringLiteral("{\"c\":3}\n"), QStringLiteral("x.jsonl"), primary());
    EXPECT_EQ(fileBytes(path), QByteArray("{\"a\":1}\n{\"b\":\n{\"c\":3}\n"));
}

// Both copies of a record at their cap lose their oldest lines, whole, for the new one.
TEST_F(AnswerRecordsTest, RecordsKeepTheNewestMegabyte)
{
    const QString file = AnswerRecords::answerRequestsFile;
    const QByteArray old = AnswerRecords::answerRequestJSONLine(QStringLiteral("m-old"), QStringLiteral("旧题"), 1).toUtf8();
    // Holds as many whole records as fit under the cap, so one more of the same length can't fit.
    // The new record is exactly that long, which means the append has to drop old lines. The short
    // "first" line put in front below marks the oldest one.
    const QByteArray full = old.repeated(AnswerRecords::recordCapBytes / old.size());
    for (const QString &path : {primary() + u'/' + file, legacy(file)})
        ASSERT_TRUE(Files::writeAtomically(path, "{\"msg_id\":\"first\"}\n" + full, Files::Privacy::Private));

    const QString line = AnswerRecords::answerRequestJSONLine(QStringLiteral("m-new"), QStringLiteral("新题"), 2);
    AnswerRecords::appendLineToRoots(line, file, primary());
    for (const QString &path : {primary() + u'/' + file, legacy(file)}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray after = fileBytes(path);
        EXPECT_LE(after.size(), AnswerRecords::recordCapBytes);
        EXPECT_FALSE(after.contains("first"));
        // Every line left is a whole record.
        QList<QByteArray> lines = after.split('\n');
        // An empty last piece means that the file ends with a line break. This has to be fatal,
        // because removeLast() would otherwise throw away a real record.
        ASSERT_TRUE(lines.last().isEmpty());
        lines.removeLast();
        for (const QByteArray &l : lines)
            ASSERT_TRUE(Json::parseObject(l).has_value()) << l.left(80).toStdString();
        EXPECT_EQ(lines.last() + '\n', line.toUtf8());
        // Guards against dropping too much: the checks above would also pass if only the new line
        // were left. Here the file may end up short of the cap by less than two old records.
        EXPECT_GT(after.size(), AnswerRecords::recordCapBytes - 2 * old.size());
    }
}

TEST_F(AnswerRecordsTest, AnswerRequestIsRecordedThenPosted)
{
    server.route("POST", "/requests/submit", HttpResponse::json(200, R"({"ok":true})"));
    const EnvMap env{{QStringLiteral("RODAZA_H5_AUTH_BASE"), server.baseUrl()}};
    // One blank and 600 characters make 601, and the cut to 500 counts the blank: both the record
    // and the request keep it and 499 characters after it.
    const QString question = QStringLiteral(" ") + QStringLiteral("题").repeated(600);
    AnswerRecords::persistAndSubmitAnswerRequest(QStringLiteral("msg-1"), question, {}, primary(), QByteArray("\xff\xd8", 2),
                                               http, env, std::nullopt, fixedClock());
    const QByteArray expectedLine = AnswerRecords::answerRequestJSONLine(QStringLiteral("msg-1"), question, fixedSeconds).toUtf8();
    // Read before the event loop is run, so the record must be on disk by the time the call
    // returns, whatever becomes of the request.
    EXPECT_EQ(fileBytes(primary() + QStringLiteral("/answer_requests.jsonl")), expectedLine);
    EXPECT_EQ(fileBytes(legacy(QStringLiteral("answer_requests.jsonl"))), expectedLine);

    // The request goes out on its own; spin the loop until it arrives.
    (void)runUntil([&] { return !server.requests().isEmpty(); });
    // Also catches a wait that ended with no request, as the result of runUntil is dropped. The
    // code below takes the first request, so the check is fatal.
    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest request = server.requests().first();
    EXPECT_EQ(request.header("content-type"), QByteArray("application/json; charset=utf-8"));
    const auto body = Json::parseObject(request.body);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->value(QStringLiteral("msg_id")).toString(), QStringLiteral("msg-1"));
    EXPECT_EQ(body->value(QStringLiteral("question")).toString(), question.left(500));
    // The call above passes no student name, and the request carries this one in its place.
    EXPECT_EQ(body->value(QStringLiteral("student")).toString(), QStringLiteral("Mac端学生"));
    // The base64 form of the two image bytes: ff d8 splits into the six-bit values 63, 61 and 32,
    // which are /, 9 and g, and one = fills up the group.
    EXPECT_EQ(body->value(QStringLiteral("image_b64")).toString(), QStringLiteral("/9g="));
}

TEST_F(AnswerRecordsTest, SupportFeedbackOutcomes)
{
    struct Case {
        const char *name;
        HttpResponse response;
        FeedbackResult expected;
        QByteArray recordOutcome;
        QByteArray recordFailKind; // empty: the member is absent
    };
    const QString fail = QStringLiteral("没发出去，请检查网络后重试");
    // The failures share one text for the user, so the recorded kind is what tells them apart:
    // "auth" for a refusal, "network" when the connection closes without a reply, and "other" for
    // the rest.
    const Case cases[] = {
        {"delivered", HttpResponse::json(200, R"({"data":{"record_id":"R-1"}})"), {true, QStringLiteral("已发给管理员（R-1）")}, "success", {}},
        {"blank record id", HttpResponse::json(200, R"({"data":{"record_id":" "}})"), {false, fail}, "failed", "other"},
        {"forbidden", HttpResponse::json(403, "{}"), {false, fail}, "failed", "auth"},
        {"server error", HttpResponse::json(500, "{}"), {false, fail}, "failed", "other"},
        {"no reply at all", HttpResponse::close(), {false, fail}, "failed", "network"},
    };
    const EnvMap env{{QStringLiteral("RODAZA_H5_AUTH_BASE"), server.baseUrl() + QStringLiteral("/")}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a base address with its own path, such as /case1, so the routes don't
        // collide. It also shows that the endpoint is added after a path already in the base.
        const QByteArray path = "/case" + QByteArray::number(++n);
        server.route("POST", path + "/feedback/send", c.response);
        const EnvMap caseEnv{{QStringLiteral("RODAZA_H5_AUTH_BASE"), server.baseUrl() + QString::fromLatin1(path)}};
        const FeedbackResult got = runTask(AnswerRecords::sendSupportFeedback(
            QStringLiteral(" 打不开 \n"), QStringLiteral("a@b.cn"), primary(), caseEnv, http, std::nullopt, fixedClock()));
        EXPECT_EQ(got, c.expected);
        // Every case adds one line, failed ones included, so case n is at index n - 1. value()
        // gives an empty array when the line is missing, and the parse check below then stops the
        // test.
        const auto record = Json::parseObject(feedbackLines().value(n - 1));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->value(QStringLiteral("outcome")).toString().toUtf8(), c.recordOutcome);
        // Reading an absent member as a string gives "" just like an empty one, so its presence
        // needs a check of its own.
        EXPECT_EQ(record->contains(QStringLiteral("fail_kind")), !c.recordFailKind.isEmpty());
        EXPECT_EQ(record->value(QStringLiteral("fail_kind")).toString().toUtf8(), c.recordFailKind);
        EXPECT_EQ(record->value(QStringLiteral("ts")).toInteger(), fixedSeconds);
    }
    const auto requests = server.requests();
    ASSERT_FALSE(requests.isEmpty());
    const auto body = Json::parseObject(requests.first().body);
    ASSERT_TRUE(body);
    // Compares the whole object, so an extra member fails too. The message is trimmed, and the
    // account serves as the contact because it is a plain mail address.
    EXPECT_EQ(*body, (QJsonObject{{QStringLiteral("message"), QStringLiteral("打不开")},
                                 {QStringLiteral("account"), QStringLiteral("a@b.cn")},
                                 {QStringLiteral("contact"), QStringLiteral("a@b.cn")},
                                 {QStringLiteral("platform"), QStringLiteral("Linux")}}));
    EXPECT_EQ(requests.first().header("content-type"), QByteArray("application/json; charset=utf-8"));
}

TEST_F(AnswerRecordsTest, SupportFeedbackBlankAndLongMessages)
{
    server.route("POST", "/feedback/send", HttpResponse::json(200, R"({"data":{"record_id":"R"}})"));
    const EnvMap env{{QStringLiteral("RODAZA_H5_AUTH_BASE"), server.baseUrl()}};
    // A message of blanks only is turned down before anything is sent or recorded; the two checks
    // after this one cover both.
    const FeedbackResult blank = runTask(AnswerRecords::sendSupportFeedback(QStringLiteral(" \n\t"), {}, primary(), env, http));
    EXPECT_EQ(blank, (FeedbackResult{false, QStringLiteral("请先输入您遇到的问题或建议内容")}));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(primary() + QStringLiteral("/feedback_records.jsonl")));

    // One blank and 1250 pairs make 2501 characters. Trimming leaves 2500, and the cut to 2000
    // leaves the 1000 pairs expected below.
    const QString longMessage = QStringLiteral(" ") + QStringLiteral("长/").repeated(1250);
    const FeedbackResult sent = runTask(AnswerRecords::sendSupportFeedback(longMessage, QStringLiteral("138****5678"), primary(), env, http));
    EXPECT_TRUE(sent.ok);
    const QString expected = QStringLiteral("长/").repeated(1000);
    const auto body = Json::parseObject(server.requests().first().body);
    EXPECT_EQ(body->value(QStringLiteral("message")).toString(), expected);
    // A masked phone number can't be used as a mail contact, so this member is empty, but the
    // feedback still goes out.
    EXPECT_EQ(body->value(QStringLiteral("contact")).toString(), QString());
    const auto lines = feedbackLines();
    ASSERT_EQ(lines.size(), 1);
    // In the file each slash takes two characters, so the stored text is longer than 2000. All
    // 1000 pairs are there, which shows that the limit applies to the message before escaping.
    EXPECT_TRUE(lines.first().contains(QStringLiteral("长\\/").repeated(1000).toUtf8()));
    EXPECT_EQ(Json::parseObject(lines.first())->value(QStringLiteral("message")).toString(), expected);
}
