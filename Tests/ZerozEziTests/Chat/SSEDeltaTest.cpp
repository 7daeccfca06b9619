/*
 * Checks SSEDelta, which reads one line of a streamed chat reply at a time and returns the text
 * piece, model name, kind, finish reason or error it carries. The first two tests call it on
 * single lines held in tables. The last one posts to a local server, cuts the arriving bytes into
 * lines and gathers the pieces into an answer. SSEDelta gets whole lines there, so buffering and
 * joining are the caller's work.
 */
#include "Chat/SSEDelta.h"
#include "Support/Printers.h"
#include "Support/LoopbackHttpServer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
const QString hello = QStringLiteral(R"(data: {"choices":[{"delta":{"content":"你好"}}]})");
}

TEST(SSEDelta, ContentAndModelPerLine)
{
    // Piece and model default to empty, so a row that gives only a name and a line expects nothing
    // to be read from it.
    struct Case {
        const char *name;
        QString line;
        SSEDelta::Piece piece = {};
        std::optional<QString> model = {};
    };
    // Field names are matched by case, so Data: yields nothing even with valid JSON behind it.
    // Only the first choice is read, yet one choice that is not an object voids the line, so the
    // "a" before the 3 is lost. The model name is trimmed, while the text piece keeps its blanks,
    // because pieces are joined later and a lone newline can be part of the answer.
    const Case cases[] = {
        {"plain piece", hello, {QStringLiteral("你好"), {}}},
        {"blanks before, carriage return after", QStringLiteral("  ") + hello + u'\r', {QStringLiteral("你好"), {}}},
        {"no blank after the colon", QStringLiteral(R"(data:{"choices":[{"delta":{"content":"你好"}}]})"),
         {QStringLiteral("你好"), {}}},
        {"end marker", QStringLiteral("data: [DONE]")},
        {"end marker without blank", QStringLiteral("data:[DONE]")},
        {"empty payload", QStringLiteral("data:")},
        {"blank payload", QStringLiteral("data:   \t")},
        {"capital D", QStringLiteral(R"(Data: {"model":"m","choices":[{"delta":{"content":"x"}}]})")},
        {"event field", QStringLiteral("event: message")},
        {"id field", QStringLiteral("id: 7")},
        {"retry field", QStringLiteral("retry: 1000")},
        {"comment", QStringLiteral(": keep-alive")},
        {"empty line", QString()},
        {"not JSON", QStringLiteral("data: {oops")},
        {"JSON array on top", QStringLiteral(R"(data: [{"choices":[]}])")},
        {"empty choices keeps the model", QStringLiteral(R"(data: {"model":"m1","choices":[]})"), {}, QStringLiteral("m1")},
        {"empty delta", QStringLiteral(R"(data: {"choices":[{"delta":{}}]})")},
        {"delta not an object", QStringLiteral(R"(data: {"choices":[{"delta":"x"}]})")},
        {"a choice that is not an object", QStringLiteral(R"(data: {"choices":[{"delta":{"content":"a"}},3]})")},
        {"null content with reasoning", QStringLiteral(R"(data: {"choices":[{"delta":{"content":null,"reasoning_content":"想"}}]})"),
         {{}, QStringLiteral("想")}},
        {"numeric content", QStringLiteral(R"(data: {"choices":[{"delta":{"content":5}}]})")},
        {"first of two choices", QStringLiteral(R"(data: {"choices":[{"delta":{"content":"一"}},{"delta":{"content":"二"}}]})"),
         {QStringLiteral("一"), {}}},
        {"piece kept untrimmed", QStringLiteral(R"(data: {"choices":[{"delta":{"content":" \n"}}]})"), {QStringLiteral(" \n"), {}}},
        {"model trimmed", QStringLiteral(R"(data: {"model":"  qwen-max \n","choices":[{"delta":{"content":"a"}}]})"),
         {QStringLiteral("a"), {}}, QStringLiteral("qwen-max")},
        {"blank model", QStringLiteral(R"(data: {"model":"   ","choices":[]})")},
        {"numeric model", QStringLiteral(R"(data: {"model":4,"choices":[]})")},
        {"error object ignored", QStringLiteral(R"(data: {"error":{"message":"bad"}})")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SSEDelta::content(c.line), c.piece);
        EXPECT_EQ(SSEDelta::model(c.line), c.model);
    }
}

// A real streamed body over loopback: CRLF line ends, comments, lines cut across writes and the
// end marker. Lines are split the way a chat client reads them, then fed through SSEDelta.
TEST(SSEDelta, HowALineEndsTheStream)
{
    struct Case {
        const char *line;
        SSEDelta::Kind kind;
        std::optional<QString> finish;
        std::optional<QString> error;
    };
    // Broken is a data line whose JSON is cut off. A finish reason or an error leaves the kind at
    // Other, so a caller has to ask for those separately. A numeric error code comes back as text,
    // 429 here, and the word error inside the content is no error.
    const Case cases[] = {
        {"data: [DONE]", SSEDelta::Kind::Done, {}, {}},
        {"data:[DONE]\r", SSEDelta::Kind::Done, {}, {}},
        {R"(data: {"choices":[{"delta":{"content":"半)", SSEDelta::Kind::Broken, {}, {}},
        {": keep-alive", SSEDelta::Kind::Other, {}, {}},
        {"event: ping", SSEDelta::Kind::Other, {}, {}},
        {R"(data: {"choices":[{"delta":{},"finish_reason":"length"}]})", SSEDelta::Kind::Other, QStringLiteral("length"), {}},
        {R"(data: {"choices":[{"delta":{"content":"a"},"finish_reason":null}]})", SSEDelta::Kind::Other, {}, {}},
        {R"(data: {"error":{"message":" upstream overloaded ","type":"server_error"}})", SSEDelta::Kind::Other, {},
         QStringLiteral("upstream overloaded")},
        {R"(data: {"error":{"code":429}})", SSEDelta::Kind::Other, {}, QStringLiteral("429")},
        {R"(data: {"error":"busy"})", SSEDelta::Kind::Other, {}, QStringLiteral("busy")},
        {R"(data: {"choices":[{"delta":{"content":"error"}}]})", SSEDelta::Kind::Other, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const QString line = QString::fromUtf8(c.line);
        EXPECT_EQ(SSEDelta::kind(line), c.kind);
        EXPECT_EQ(SSEDelta::finishReason(line), c.finish);
        EXPECT_EQ(SSEDelta::error(line), c.error);
    }
}

TEST(SSEDelta, ReadsAStreamedBodyOverLoopback)
{
    LoopbackHttpServer server;
    // The cuts fall inside the key delta and between a carriage return and its line feed, so a
    // reader that took each write as a line would fail.
    server.route("POST", "/v1/chat/completions",
                 HttpResponse::sse({
                     ": keep-alive\r\n\r\n",
                     "data: {\"model\":\"tutor-1\",\"choices\":[{\"delta\":{\"reasoning_content\":\"先想\"}}]}\r\n\r\n",
                     "data: {\"choices\":[{\"delta\":{\"content\":\"第一步：\"}}]}\r\n",
                     "\r\ndata: {\"choices\":[{\"del",
                     "ta\":{\"content\":\"x²\\n\"}}]}\r",
                     "\n\r\nevent: ping\r\n\r\n",
                     "data: {\"model\":\"tutor-2\",\"choices\":[{\"delta\":{\"content\":\"完。\"}}]}\r\n\r\n",
                     "data: [DONE]\r\n\r\n",
                 }, 5));

    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(server.baseUrl() + QStringLiteral("/v1/chat/completions")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = network.post(request, QByteArrayLiteral("{}"));

    QByteArray pending;
    QString answer, reasoning, model;
    int lines = 0;
    // Bytes are decoded only once a full line is there, since a read may end in the middle of a
    // multi-byte character. The rest waits in pending for the next call. The carriage return stays
    // on the line, and SSEDelta copes with it.
    const auto drain = [&] {
        pending += reply->readAll();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            ++lines;
            // A line without a model leaves the last name standing, so tutor-1 holds until tutor-2
            // arrives.
            if (const auto name = SSEDelta::model(line))
                model = *name;
            const auto piece = SSEDelta::content(line);
            answer += piece.text;
            reasoning += piece.reasoning;
        }
    };
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, drain);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the wait after five seconds if the reply hangs; isFinished below tells that case from a
    // completed one.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    // Takes whatever arrived after the last readyRead; with nothing new it changes nothing, as
    // handled lines have left the buffer.
    drain();

    ASSERT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(answer, QStringLiteral("第一步：x²\n完。"));
    EXPECT_EQ(reasoning, QStringLiteral("先想"));
    EXPECT_EQ(model, QStringLiteral("tutor-2"));
    // The writes above hold 14 line feeds; the newline inside the content is escaped in the JSON
    // and ends no line.
    EXPECT_GE(lines, 13);
    delete reply;
}
