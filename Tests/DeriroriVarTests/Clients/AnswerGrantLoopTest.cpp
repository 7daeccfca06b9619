/*
 * Drives the answer-gate loop from submitting a question to the tutor's approval and the written
 * answer, using loopback routes for both the gate and the language model. Gate ties together the
 * server, a FakeDesk that keeps the session in memory, and the loop. A test sets routes, calls
 * ask() and lets settle() run the loop to its end, then reads the transcript, the status line and
 * the requests. Pauses between status requests return at once and call FakeDesk::onPause, which
 * lets a test step in at a known round. The closing MentorGrantHTTP test checks which base
 * addresses the gate accepts.
 */
#include "ModelKit.h"

#include "Clients/AnswerGrantLoop.h"
#include "Clients/MentorGrantHTTP.h"
#include "Mentor/AnswerRecords.h"
#include "Mentor/MentorAnswer.h"
#include "Records/ChatRole.h"
#include "Services/AccountGate.h"
#include "Services/SharedDefaults.h"
#include "Support/ChatRoute.h"
#include "Support/Text.h"
#include "Support/Printers.h"
#include "Support/TraceLines.h"
#include "Voice/VoiceLanguage.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

using namespace std::chrono_literals;

const QByteArray submitPath = "/requests/submit";
const QByteArray statusPath = "/requests/status";
const QString grantToken = QStringLiteral("tok-real-1");

// Puts the JSON together without escaping, so the arguments must not contain quotes or
// backslashes. Fields left out are sent as empty strings, not omitted.
QByteArray gateReply(const QByteArray &status, const QByteArray &message = {}, const QByteArray &mentor = {})
{
    return "{\"data\":{\"status\":\"" + status + "\",\"message\":\"" + message + "\",\"mentor_name\":\"" + mentor
        + "\"}}";
}

// The session as the gate sees it, in memory.
class FakeDesk final : public AnswerGateDesk {
public:
    QList<ChatMessage> messages() const override { return transcript; }
    void appendMessage(const ChatMessage &message) override { transcript.append(message); }
    void setStatusLine(const QString &line) override { statusLine = line; }
    void openChat() override { chatOpen = true; }
    bool solving() const override { return isSolving; }
    void setSolving(bool solving) override { isSolving = solving; }
    DeskSettings settings() const override { return deskSettings; }
    QString apiKey() const override { return QStringLiteral("sk-own"); }
    // Both the flag and the ID must match, so showing the sheet for a newer request also makes the
    // older one count as closed.
    bool showsAnswerQR(const QString &requestID) const override { return qrShown && qrRequest == requestID; }
    void closeAnswerQR() override
    {
        qrShown = false;
        qrRequest.clear();
    }
    // Finishes at once, as if the key were already loaded, so no test depends on that wait.
    QCoro::Task<> waitForKey() override { co_return; }
    // Keeps the message ID with the text, so a test can check that the speech belongs to the
    // bubble that was added.
    void speak(const QString &text, const QUuid &messageID) override { spoken.append({text, messageID}); }
    void openInBrowser(const QUrl &url) override { opened.append(url); }

    void showQR(const QString &requestID)
    {
        qrShown = true;
        qrRequest = requestID;
    }

    QList<ChatMessage> transcript;
    // Starts as the line shown with the QR sheet. Tests that expect the loop to leave the status
    // line alone compare against this value.
    QString statusLine = AccountGate::answerQRMessage;
    bool chatOpen = false;
    bool isSolving = false;
    DeskSettings deskSettings;
    bool qrShown = false;
    QString qrRequest;
    QList<QPair<QString, QUuid>> spoken;
    QList<QUrl> opened;
    // Called at every pause between status requests, with the number of pauses so far.
    std::function<void(int)> onPause;
    int pauses = 0;
};

// Stands in for the wait between status requests and never suspends for real time. It checks the
// requested length, so the interval is still tested, and it counts the pause before calling
// onPause, so the first call gets 1.
QCoro::Task<> fakePause(FakeDesk *desk, std::chrono::milliseconds length)
{
    EXPECT_EQ(length, AnswerGrantLoop::pollEvery);
    ++desk->pauses;
    if (desk->onPause)
        desk->onPause(desk->pauses);
    co_return;
}

// The gate over a loopback service and model, with no real waits between status requests.
struct Gate {
    // gateBase: where the service is; this test's loopback server unless given.
    explicit Gate(const QString &gateBase = {})
        : loop(desk, m.http, m.client, options(gateBase))
    {
        // The model is set up in the kit and again in the desk's settings, both pointing at the
        // loopback server, so no answer request leaves the machine.
        m.usePersonal(m.ownBase(), QStringLiteral("deepseek-chat"));
        desk.deskSettings.modelBase = m.ownBase();
        desk.deskSettings.modelName = QStringLiteral("deepseek-chat");
        desk.deskSettings.accountToken = grantToken;
        desk.deskSettings.alwaysRead = true;
    }

    // Called from the constructor's initialiser list while loop is being built, so it may use m
    // but must not touch loop.
    AnswerGrantLoop::Options options(const QString &gateBase)
    {
        AnswerGrantLoop::Options o;
        o.env = m.env;
        // Only the copy in the options is changed, so the kit's own environment stays as it was.
        o.env.insert(QStringLiteral("RODAZA_H5_AUTH_BASE"), gateBase.isEmpty() ? m.server.baseUrl() : gateBase);
        o.dataRoot = m.environment.dataHome() + QStringLiteral("/Zizivizo");
        o.homeRoot = m.environment.home();
        // Captures this Gate by pointer, so a Gate must stay where it was built for as long as its
        // loop can run.
        o.pause = [this](std::chrono::milliseconds length) { return fakePause(&desk, length); };
        return o;
    }

    void ask(const QString &requestID, const QString &question = QStringLiteral("3x+5=20，x 等于多少？"))
    {
        // The sheet has to be shown before the loop begins, because the loop stops once the desk
        // no longer shows the sheet for its request.
        desk.showQR(requestID);
        // The length is given explicitly because the picture is raw bytes, not text: two binary
        // bytes and "jpeg" make 6.
        loop.begin(requestID, question, QStringLiteral("a***@b.c"), QByteArray("\xff\xd8jpeg", 6));
    }
    // ASSERT_TRUE in a helper returns only from the helper. If the loop does not end in time the
    // failure is recorded, but the calling test carries on with its own checks.
    void settle() { ASSERT_TRUE(runUntil([this] { return !loop.isRunning(); })); }

    // Compares the path without its query, so status requests for different IDs are all found, in
    // the order the server logged them.
    QList<HttpRequest> requestsTo(const QByteArray &path) const
    {
        QList<HttpRequest> out;
        for (const HttpRequest &r : m.server.requests()) {
            if (r.path() == path)
                out.append(r);
        }
        return out;
    }
    // Setting the route again replaces the earlier one, which lets a test fail or delay the first
    // answer and then let the next one through.
    void answerWith(const QString &text) { m.server.route("POST", chatPath, HttpResponse::sse({sseText(text), "data: [DONE]\n\n"})); }

    // The order matters: loop is built from desk, from m and from options(), which reads m, so it
    // has to come last. It is then also destroyed first, while the objects it uses still exist.
    ModelKit m;
    FakeDesk desk;
    AnswerGrantLoop loop;
};

const QString answer = QStringLiteral("答案：x = 5\n3x = 15，所以 x = 5。");
}

TEST(AnswerGrantLoop, UnboundTutorClosesTheSheetAndOpensSignIn)
{
    struct Case {
        const char *name;
        QByteArray message;
        QString line;
    };
    // A message from the service is shown unchanged; the built-in line is used only when that
    // message is empty.
    const Case cases[] = {
        {"the service's message as it stands", "请先绑定导师账号", QStringLiteral("请先绑定导师账号")},
        {"no message: the built-in line", "", MentorAnswer::unboundLine},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Gate g;
        g.m.server.route("POST", submitPath, HttpResponse::json(200, gateReply("unbound_mentor", c.message)));
        g.ask(QStringLiteral("REQ-1"));
        g.settle();

        EXPECT_FALSE(g.desk.qrShown);
        EXPECT_EQ(g.desk.statusLine, c.line);
        EXPECT_EQ(g.desk.opened, QList<QUrl>{QUrl(g.m.server.baseUrl() + QStringLiteral("/login.html"))});
        // An unbound tutor ends the request at the submit reply: no status request, no pause and
        // no bubble.
        EXPECT_TRUE(g.requestsTo(statusPath).isEmpty());
        EXPECT_EQ(g.desk.pauses, 0);
        EXPECT_TRUE(g.desk.transcript.isEmpty());
        EXPECT_TRUE(traceLines(g.m.environment).contains(QStringLiteral("status answer-gate unbound id=REQ-1")));
    }
}

TEST(AnswerGrantLoop, ApprovedAtSubmitRevealsAtOnce)
{
    Gate g;
    // The tutor's reply ends with a "<<crop ...>>" marker. It must not reach the gate: the dialog
    // checked below holds only "先把 5 移到右边。", with the roles renamed to "student" and "ai".
    g.desk.transcript = {ChatMessage::notice(ChatRole::User, QStringLiteral("3x+5=20，x 等于多少？")),
                         ChatMessage::notice(ChatRole::Assistant, QStringLiteral("先把 5 移到右边。\n<<crop q=0.9 complete=1 issues=none>>"))};
    g.m.server.route("POST", submitPath, HttpResponse::json(200, gateReply("authorized")));
    g.answerWith(answer);
    g.ask(QStringLiteral("REQ-1"));
    g.settle();

    ASSERT_EQ(g.requestsTo(submitPath).size(), 1);
    const HttpRequest submit = g.requestsTo(submitPath).first();
    EXPECT_EQ(submit.method, "POST");
    EXPECT_EQ(submit.header("authorization"), "Bearer " + grantToken.toUtf8());
    const QJsonObject fields = bodyOf(submit);
    EXPECT_EQ(fields.value("msg_id").toString(), QStringLiteral("REQ-1"));
    EXPECT_EQ(fields.value("student").toString(), QStringLiteral("a***@b.c"));
    // Compares against the base64 of the same six raw bytes, which would differ if the picture had
    // been treated as text on the way.
    EXPECT_EQ(fields.value("image_b64").toString(), QString::fromLatin1(QByteArray("\xff\xd8jpeg", 6).toBase64()));
    EXPECT_FALSE(fields.contains("token")); // the grantToken rides in the header only
    EXPECT_EQ(fields.value("dialog").toArray(),
              (QJsonArray{QJsonObject{{"role", "student"}, {"text", "3x+5=20，x 等于多少？"}},
                          QJsonObject{{"role", "ai"}, {"text", "先把 5 移到右边。"}}}));
    EXPECT_TRUE(g.requestsTo(statusPath).isEmpty());

    ASSERT_EQ(g.requestsTo(chatPath).size(), 1);
    // The first message is the system text and the second the user's prompt. The second is
    // searched as serialised JSON, where a line break appears as a backslash and "n", so the
    // expected prompt gets the same replacement.
    const QJsonArray sent = bodyOf(g.requestsTo(chatPath).first()).value("messages").toArray();
    EXPECT_EQ(sent[0].toObject().value("content").toString(), VoiceLanguage::answerSystemText());
    EXPECT_TRUE(QJsonDocument(sent[1].toObject()).toJson().contains(
        MentorAnswer::userPrompt(QStringLiteral("3x+5=20，x 等于多少？")).toUtf8().replace("\n", "\\n")));

    // Two seeded messages plus the answer; more than three would mean the answer was added twice.
    ASSERT_EQ(g.desk.transcript.size(), 3);
    const ChatMessage &bubble = g.desk.transcript.last();
    EXPECT_EQ(bubble.role, ChatRole::Parent);
    EXPECT_EQ(bubble.text, answer);
    // The key comes from the question and not from the request ID; this is how a later approval of
    // the same question finds the answer already in the chat.
    EXPECT_EQ(bubble.answerKey, MentorAnswer::key(QStringLiteral("3x+5=20，x 等于多少？")));
    EXPECT_FALSE(bubble.streaming);
    EXPECT_EQ(bubble.revealCount, 0);
    EXPECT_FALSE(bubble.local);
    EXPECT_FALSE(g.desk.qrShown);
    EXPECT_TRUE(g.desk.chatOpen);
    EXPECT_FALSE(g.desk.isSolving);
    EXPECT_EQ(g.desk.statusLine, MentorAnswer::revealing);
    EXPECT_EQ(g.desk.spoken, (QList<QPair<QString, QUuid>>{{answer, bubble.id}}));
    // Counts characters as a reader sees them and not UTF-16 units, so the expected number uses
    // the same helper as the trace.
    EXPECT_TRUE(traceLines(g.m.environment)
                    .contains(QStringLiteral("status answer-gate reveal failed=0 chars=%1").arg(Text::graphemeCount(answer))));
}

TEST(AnswerGrantLoop, PendingThenApprovedPollsOnceASecond)
{
    struct Case {
        const char *name;
        QByteArray submitReply;
        QString waitingLine;
    };
    // The tutor's name is trimmed, so "  王老师 " becomes 王老师 and a blank one falls back to 导师. A
    // reply without a "data" object, or one that is not JSON, changes no text, yet polling still
    // has to go on.
    const Case cases[] = {
        {"pending with a tutor's name", gateReply("pending", "", "  王老师 "),
         QStringLiteral("已将当前对话框发送给【王老师】，等待导师授权解锁答案…")},
        {"pending with a blank name", gateReply("pending", "", "   "),
         QStringLiteral("已将当前对话框发送给【导师】，等待导师授权解锁答案…")},
        {"no data object: the status line stays", "{\"status\":\"pending\"}", AccountGate::answerQRMessage},
        {"no reply at all", "not json", AccountGate::answerQRMessage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Gate g;
        g.m.server.route("POST", submitPath, HttpResponse::json(200, c.submitReply));
        std::atomic<int> polls{0};
        g.m.server.route("GET", statusPath, [&](const HttpRequest &) {
            // The first two polls answer pending and the third approves. Each poll follows a
            // pause, so three pauses and three status requests are expected.
            return HttpResponse::json(200, ++polls < 3 ? gateReply("pending") : gateReply("authorized"));
        });
        QString lineWhileWaiting;
        // The line has to be caught during a pause, because the approval replaces it with the
        // revealing line before settle() returns.
        g.desk.onPause = [&](int) { lineWhileWaiting = g.desk.statusLine; };
        g.answerWith(answer);
        g.ask(QStringLiteral("REQ 1"));
        g.settle();

        EXPECT_EQ(lineWhileWaiting, c.waitingLine);
        EXPECT_EQ(g.desk.pauses, 3);
        const QList<HttpRequest> statuses = g.requestsTo(statusPath);
        ASSERT_EQ(statuses.size(), 3);
        // The space in "REQ 1" must travel as %20, so an ID with unusual characters still names
        // the same request.
        EXPECT_EQ(statuses.first().target, "/requests/status?id=REQ%201");
        EXPECT_EQ(statuses.first().header("authorization"), "Bearer " + grantToken.toUtf8());
        ASSERT_EQ(g.desk.transcript.size(), 1);
        EXPECT_EQ(g.desk.transcript.first().text, answer);
    }
}

TEST(AnswerGrantLoop, ClosingTheSheetEndsThePollWithinOneRound)
{
    Gate g;
    g.m.server.route("POST", submitPath, HttpResponse::json(200, gateReply("pending", "", "王老师")));
    g.m.server.route("GET", statusPath, HttpResponse::json(200, gateReply("pending")));
    int closedAt = 0;
    // Closing happens inside the third pause, after two status requests. The loop must look at the
    // sheet again after the pause and before sending, which leaves the count at two.
    g.desk.onPause = [&](int pauses) {
        if (pauses == 3) {
            g.desk.closeAnswerQR();
            closedAt = int(g.requestsTo(statusPath).size());
        }
    };
    const QString waiting = QStringLiteral("已将当前对话框发送给【王老师】，等待导师授权解锁答案…");
    g.ask(QStringLiteral("REQ-1"));
    g.settle();

    // Closed during the third second: that second's request is never sent, and nothing more.
    EXPECT_EQ(closedAt, 2);
    EXPECT_EQ(g.requestsTo(statusPath).size(), 2);
    EXPECT_EQ(g.desk.pauses, 3);
    EXPECT_TRUE(g.desk.transcript.isEmpty());
    EXPECT_EQ(g.desk.statusLine, waiting);
    EXPECT_TRUE(g.requestsTo(chatPath).isEmpty());
    // A request the pupil closes ends quietly, with no answer-gate line in the trace.
    EXPECT_FALSE(traceLines(g.m.environment).join(u'\n').contains(QStringLiteral("answer-gate")));
}

TEST(AnswerGrantLoop, ANewerRequestRetiresTheOlderOne)
{
    Gate g;
    g.m.server.route("POST", submitPath, HttpResponse::json(200, gateReply("pending")));
    // Atomic because the test changes it while the route handler reads it, and the handler need
    // not run on the test's thread.
    std::atomic<bool> approve{false};
    g.m.server.route("GET", statusPath, [&](const HttpRequest &request) {
        // Only the newer request is approved; the older one never is.
        const bool newer = request.target.endsWith("REQ-2");
        return HttpResponse::json(200, newer && approve ? gateReply("authorized") : gateReply("pending"));
    });
    g.answerWith(answer);
    // The second request begins while the first is still inside its pause. The pause count runs on
    // across both, so approval comes at the fourth pause, when only REQ-2 should still be polling.
    g.desk.onPause = [&](int pauses) {
        if (pauses == 2)
            g.ask(QStringLiteral("REQ-2"), QStringLiteral("另一道题"));
        if (pauses == 4)
            approve = true;
    };
    g.ask(QStringLiteral("REQ-1"));
    g.settle();

    ASSERT_EQ(g.desk.transcript.size(), 1);
    EXPECT_EQ(g.desk.transcript.first().answerKey, MentorAnswer::key(QStringLiteral("另一道题")));
    EXPECT_EQ(g.requestsTo(chatPath).size(), 1);
    // The first status request may belong to REQ-1, which was polled once before it was replaced;
    // from the second on, each one must be for REQ-2.
    for (const HttpRequest &r : g.requestsTo(statusPath).mid(1))
        EXPECT_TRUE(r.target.endsWith("REQ-2")) << r.target.constData();
}

TEST(AnswerGrantLoop, OneAnswerPerQuestion)
{
    Gate g;
    g.m.server.route("POST", submitPath, HttpResponse::json(200, gateReply("authorized")));
    g.answerWith(answer);
    g.ask(QStringLiteral("REQ-1"), QStringLiteral("3x+5=20"));
    g.settle();
    ASSERT_EQ(g.desk.transcript.size(), 1);

    // The same question in other spacing, approved again: no second model call.
    g.ask(QStringLiteral("REQ-2"), QStringLiteral(" 3x+5=20\n"));
    g.settle();
    EXPECT_EQ(g.desk.transcript.size(), 1);
    EXPECT_EQ(g.requestsTo(chatPath).size(), 1);
    EXPECT_EQ(g.desk.statusLine, MentorAnswer::alreadyInChat);
    // The trace gives the length of the key, not the question. It is 7 for "3x+5=20", although the
    // second question was typed with a space and a line break around it, so the key comes from the
    // trimmed text.
    EXPECT_TRUE(traceLines(g.m.environment)
                    .contains(QStringLiteral("status answer-gate already key=%1").arg(QStringLiteral("3x+5=20").size())));
}

TEST(AnswerGrantLoop, ARevealWhileTheSameAnswerIsWrittenWaits)
{
    Gate g;
    g.m.server.route("POST", submitPath, HttpResponse::json(200, gateReply("authorized")));
    // The delay between chunks keeps the first answer unfinished long enough for the second
    // request to arrive while it is being written.
    g.m.server.route("POST", chatPath, HttpResponse::sse({sseText(answer), "data: [DONE]\n\n"}, 400));
    g.ask(QStringLiteral("REQ-1"));
    ASSERT_TRUE(runUntil([&] { return !g.requestsTo(chatPath).isEmpty(); }));
    EXPECT_TRUE(g.desk.isSolving);

    g.ask(QStringLiteral("REQ-2"));
    // The second request finds the same question already being answered, so it only changes the
    // status line and sends nothing to the model.
    ASSERT_TRUE(runUntil([&] { return g.desk.statusLine == MentorAnswer::writingNow; }));
    g.settle();

    // The older task was retired while the model wrote: its answer is dropped, the key and
    // solving are given back, and asking again writes it.
    EXPECT_TRUE(g.desk.transcript.isEmpty());
    EXPECT_FALSE(g.desk.isSolving);
    EXPECT_EQ(g.desk.statusLine, MentorAnswer::writingNow);
    g.answerWith(answer);
    g.ask(QStringLiteral("REQ-3"));
    g.settle();
    ASSERT_EQ(g.desk.transcript.size(), 1);
    // One model request for REQ-1 and one for REQ-3. A third would mean REQ-2 had started its own,
    // and one alone would mean the key was never given back.
    EXPECT_EQ(g.requestsTo(chatPath).size(), 2);
}

TEST(AnswerGrantLoop, AFailedAnswerIsShownAndAskingAgainRetries)
{
    Gate g;
    g.m.server.route("POST", submitPath, HttpResponse::json(200, gateReply("authorized")));
    // The error text contains a key-like string on purpose: the failure shown in the chat must not
    // repeat it.
    g.m.server.route("POST", chatPath, HttpResponse::json(500, "{\"error\":{\"message\":\"bad key sk-abcdef123456\"}}"));
    g.ask(QStringLiteral("REQ-1"));
    g.settle();

    ASSERT_EQ(g.desk.transcript.size(), 1);
    const ChatMessage failure = g.desk.transcript.first();
    EXPECT_EQ(failure.role, ChatRole::Parent);
    EXPECT_TRUE(failure.text.startsWith(QStringLiteral("【大模型失败】厂商：DeepSeek；模型：deepseek-chat；原因：其他错误（")))
        << failure.text.toStdString();
    EXPECT_FALSE(failure.text.contains(QStringLiteral("abcdef123456")));
    // Without a key the failed bubble does not count as an answer to the question, so asking again
    // reaches the model instead of reporting that the answer is already in the chat.
    EXPECT_TRUE(failure.answerKey.isEmpty());
    EXPECT_EQ(g.desk.statusLine, failure.text);
    EXPECT_TRUE(g.desk.spoken.isEmpty());
    EXPECT_TRUE(traceLines(g.m.environment).join(u'\n').contains(QStringLiteral("status answer-gate reveal failed=1 chars=")));

    g.answerWith(answer);
    g.ask(QStringLiteral("REQ-2"));
    g.settle();
    ASSERT_EQ(g.desk.transcript.size(), 2);
    EXPECT_EQ(g.desk.transcript.last().text, answer);
    EXPECT_EQ(g.requestsTo(chatPath).size(), 2);
}

TEST(AnswerGrantLoop, ReadAloudOnlyWhenAskedAndNotMuted)
{
    struct Case {
        const char *name;
        bool alwaysRead;
        bool muted;
        bool spoken;
    };
    // Muting wins over reading aloud, so the last case stays silent although alwaysRead is on.
    const Case cases[] = {{"reading on", true, false, true}, {"reading off", false, false, false}, {"muted", true, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Gate g;
        g.desk.deskSettings.alwaysRead = c.alwaysRead;
        g.desk.deskSettings.muted = c.muted;
        g.m.server.route("POST", submitPath, HttpResponse::json(200, gateReply("authorized")));
        g.answerWith(answer);
        g.ask(QStringLiteral("REQ-1"));
        g.settle();
        ASSERT_EQ(g.desk.transcript.size(), 1);
        EXPECT_EQ(g.desk.spoken.size(), c.spoken ? 1 : 0);
    }
}

TEST(AnswerGrantLoop, TheRecordIsWrittenEvenWhenTheSubmitFails)
{
    // Points the gate at a loopback port where this test runs no server, so the submit itself
    // fails.
    Gate g(QStringLiteral("http://127.0.0.1:9"));
    g.ask(QStringLiteral("REQ-1"));
    // Reaching a pause shows that a failed submit does not end the loop. It would go on polling,
    // so the sheet is closed next to let settle() finish.
    ASSERT_TRUE(runUntil([&] { return g.desk.pauses > 0; }));
    g.desk.closeAnswerQR();
    g.settle();

    const QString desk = g.m.environment.dataHome() + QStringLiteral("/Zizivizo/") + AnswerRecords::answerRequestsFile;
    const QString legacy = g.m.environment.home() + QStringLiteral("/.rodaza/") + AnswerRecords::answerRequestsFile;
    // The record goes both to the desk's data folder and to the older one under the home folder,
    // and the two copies must agree.
    for (const QString &path : {desk, legacy}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        // The whole file is parsed as one object, which works only if it holds a single record; a
        // second line would make the parse fail and leave both fields empty.
        const QJsonObject line = QJsonDocument::fromJson(f.readAll()).object();
        EXPECT_EQ(line.value("msg_id").toString(), QStringLiteral("REQ-1"));
        EXPECT_EQ(line.value("status").toString(), QStringLiteral("pending"));
    }
    EXPECT_EQ(g.desk.statusLine, AccountGate::answerQRMessage);
}

TEST(MentorGrantHTTP, TheGateBaseComesOnlyFromTheEnvironmentOrTheDefaults)
{
    TestEnvironment env;
    // A base saved in the user's own file is not where the grantToken goes.
    ASSERT_TRUE(AccountGate::saveH5AuthBase(QStringLiteral("https://elsewhere.example"), Places::processEnvironment()));
    // An empty base means the address is refused outright, which is different from falling back to
    // the built-in one.
    struct Case {
        const char *name;
        QString fromEnv;
        std::optional<QString> base;
    };
    const Case cases[] = {
        {"nothing set: the built-in base", {}, SharedDefaults::h5DefaultBase()},
        {"https from the environment", QStringLiteral("https://gate.example/h5/"), QStringLiteral("https://gate.example/h5")},
        {"plain http on loopback", QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("http://127.0.0.1:8080")},
        {"plain http on localhost", QStringLiteral("http://localhost:8080"), QStringLiteral("http://localhost:8080")},
        {"plain http elsewhere is refused", QStringLiteral("http://gate.example"), std::nullopt},
        {"not an http base: the built-in base", QStringLiteral("ftp://gate.example"), SharedDefaults::h5DefaultBase()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new copy with the variable removed, so neither the previous case
        // nor the machine's own setting can leak in.
        EnvMap e = Places::processEnvironment();
        e.remove(QStringLiteral("RODAZA_H5_AUTH_BASE"));
        if (!c.fromEnv.isEmpty())
            e.insert(QStringLiteral("RODAZA_H5_AUTH_BASE"), c.fromEnv);
        EXPECT_EQ(MentorGrantHTTP::gateBase(e), c.base);
        EXPECT_EQ(MentorGrantHTTP::submitURL(e).has_value(), c.base.has_value());
        // statusURL() returns an optional that is dereferenced here, so this check runs only for
        // cases that have a base. The expected text shows the ID as percent-encoded UTF-8, with
        // the space as %20.
        if (c.base)
            EXPECT_EQ(MentorGrantHTTP::statusURL(QStringLiteral("请求 1"), e)->toString(QUrl::FullyEncoded),
                      *c.base + QStringLiteral("/requests/status?id=%E8%AF%B7%E6%B1%82%201"));
    }
}
