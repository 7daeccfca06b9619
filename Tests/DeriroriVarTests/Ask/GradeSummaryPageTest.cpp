/*
 * Pins the HTML of a grading summary exactly, then fetches one such page through a real
 * PageServer. The first test compares whole strings, so a changed space or tag fails it. The
 * second publishes a page, loads it from the returned address and compares the bytes with html()
 * plus the server's run token.
 */
#include "Ask/GradeSummaryPage.h"

#include "Lessons/AnimationCueGate.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "Transport/PageServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using ChatPlain::GradeItem;
using ChatPlain::GradeParsed;

// The page number fills %1, so page 3 is titled 第3张批改. arg() is applied to this part alone, before
// the body is added, so a percent sign in a body would be left as it is.
const QString head = QStringLiteral(
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>第%1张批改</title>\n"
    "<style>body{font-family:-apple-system,sans-serif;background:#0b1220;color:#e2e8f0;padding:24px}"
    "h1{font-size:22px}li{margin:8px 0}</style>\n</head><body>\n");

struct Case {
    const char *name;
    int page;
    GradeParsed parsed;
    QString body; // everything after the head
};
}

TEST(GradeSummaryPage, PageTextPieceByPiece)
{
    // A missing score shows a dash, while a score of 0 shows as 0. An item without an id loses its
    // number, and one without a note keeps the space after 题. An ampersand that is already escaped
    // in the input is escaped once more, so the reader sees the text as it was written.
    const Case cases[] = {
        {"no score reads as a dash", 3, {std::nullopt, QStringLiteral("整体不错"), {}},
         QStringLiteral("<h1>第3张 · —分</h1>\n<p>整体不错</p>\n<ul></ul>\n</body></html>")},
        {"items in order, a number only where the id is given", 12,
         {90, QStringLiteral("两题要再看"),
          {{QStringLiteral("1"), QStringLiteral("correct"), QStringLiteral("步骤清楚")},
           {QString(), QStringLiteral("wrong"), QStringLiteral("进位错了")},
           {QStringLiteral("3(2)"), QStringLiteral("blank"), QString()}}},
         QStringLiteral("<h1>第12张 · 90分</h1>\n<p>两题要再看</p>\n<ul>"
                        "<li><b>对</b> 第1题 步骤清楚</li><li><b>错</b> 进位错了</li><li><b>未作答</b> 第3(2)题 </li>"
                        "</ul>\n</body></html>")},
        {"inserted texts escaped, ampersands first, quotes kept", 1,
         {0, QStringLiteral("<b>\"好\"</b>"),
          {{QStringLiteral("<1>"), QStringLiteral("unclear"), QStringLiteral("a<b & c &amp; d>e 'q'")}}},
         QStringLiteral("<h1>第1张 · 0分</h1>\n<p>&lt;b&gt;\"好\"&lt;/b&gt;</p>\n<ul>"
                        "<li><b>看不清</b> 第&lt;1&gt;题 a&lt;b &amp; c &amp;amp; d&gt;e 'q'</li>"
                        "</ul>\n</body></html>")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GradeSummaryPage::html(c.page, c.parsed), head.arg(c.page) + c.body);
    }
}

TEST(GradeSummaryPage, ServedOverLoopbackByteForByte)
{
    TestEnvironment env;
    QTcpServer probe;
    // Port 0 lets the system choose a free port. The probe is closed before the server starts, or
    // it would still hold that port.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    PageServer::Config config;
    config.firstPort = probe.serverPort();
    probe.close();
    PageServer server(config);
    server.start();
    // Waits for either outcome, so a failed listen ends the wait at once and the next check
    // reports it.
    ASSERT_TRUE(runUntil([&] { return server.boundPort() != 0 || server.listenFailed(); }));
    ASSERT_NE(server.boundPort(), 0);

    const GradeParsed parsed{85, QStringLiteral("计算 & 书写 <注意>"),
                             {{QStringLiteral("2"), QStringLiteral("wrong"), QStringLiteral("符号写反了 😅")}}};
    const auto address = GradeSummaryPage::publishGradeSummary(server, 4, parsed);
    ASSERT_TRUE(address.has_value());
    EXPECT_TRUE(address->startsWith(QStringLiteral("http://127.0.0.1:%1/").arg(server.boundPort()))) << address->toStdString();

    QNetworkAccessManager nam;
    // Declared after nam and so destroyed before it. The manager is the reply's parent and would
    // otherwise delete it first, leaving this pointer to delete it again.
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl(*address))));
    ASSERT_TRUE(runUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // The server adds only its run-token tag to the head of what was published.
    const QString published = GradeSummaryPage::html(4, parsed);
    // The token comes from the running server, so the expected page is built with it. The emoji in
    // the note also checks the UTF-8 encoding, where it takes four bytes.
    EXPECT_EQ(reply->readAll(), AnimationCueGate::withRunToken(published, server.cueToken()).toUtf8());
    EXPECT_TRUE(published.contains(QStringLiteral("<p>计算 &amp; 书写 &lt;注意&gt;</p>")));
}
