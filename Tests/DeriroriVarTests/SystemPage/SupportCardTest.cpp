/*
 * Sends feedback from the support card of the settings page to a loopback service, and checks what
 * the pupil sees against what the service received. Each test routes the answer it needs and sets
 * time limits before it presses send, then waits for the status line or the button to change.
 * Success empties the field; a failure, a timeout or a blank message leaves the text in place. The
 * last test sends nothing and compares the card's intro with the button's label.
 */
#include "SystemRig.h"

#include "Services/AccountGate.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace std::chrono_literals;

namespace {

// The fractions come down to eight bits a channel, as in statusColor(), so the two compare
// exactly: green is 110, 231, 183 and amber is 251, 191, 36.
const QRgb green = QColor::fromRgbF(0.431f, 0.906f, 0.718f).rgb();
const QRgb amber = QColor::fromRgbF(0.984f, 0.749f, 0.141f).rgb();
// One wording for a 500, a 401, a closed connection and both time limits. The pupil is not told
// which it was.
const QString failNote = QStringLiteral("没发出去，请检查网络后重试");
const QByteArray sendPath = "/h5/feedback/send";

// As drawn: eight bits a channel.
QRgb statusColor(const SystemRig &rig)
{
    return rig.item(QStringLiteral("SupportFeedbackStatus"))->property("color").value<QColor>().rgb();
}

// Any weight above Normal counts, so a change from bold to demi-bold would still pass.
bool statusBold(const SystemRig &rig)
{
    return rig.item(QStringLiteral("SupportFeedbackStatus"))->property("font").value<QFont>().weight() > QFont::Normal;
}

bool sendEnabled(const SystemRig &rig)
{
    return rig.item(QStringLiteral("SupportFeedbackSend"))->isEnabled();
}

} // namespace

TEST(SupportCard, ASentMessageEmptiesTheFieldAndReadsGreenHereAndInTheStatusLine)
{
    SystemRig rig;
    // The record_id in this answer is the R7 that the status text must show in brackets.
    rig.service.route("POST", sendPath, HttpResponse::json(200, R"({"data":{"record_id":"R7"}})"));
    const QString token = QStringLiteral("acct-token-secret-0123456789");
    rig.signInAs(token, QStringLiteral("alice@example.cn"));
    rig.showPage(QStringLiteral("SystemSettingsPage.qml"));
    EXPECT_FALSE(rig.shown(QStringLiteral("SupportFeedbackStatus"))) << "no line on a fresh page";
    EXPECT_EQ(rig.text(QStringLiteral("SupportAdminEmail")), AccountGate::adminSupportEmail);

    // The spaces at both ends are there to show that the message is trimmed before it is sent.
    rig.type(QStringLiteral("SupportFeedbackInput"), QStringLiteral("  拍照按钮没反应  "));
    rig.click(QStringLiteral("SupportFeedbackSend"));
    ASSERT_TRUE(SystemRig::waitFor([&] { return rig.store->chat()->statusLine().startsWith(u"已发给管理员"); }));

    EXPECT_EQ(rig.text(QStringLiteral("SupportFeedbackStatus")), QStringLiteral("已发给管理员（R7）"));
    EXPECT_EQ(rig.store->chat()->statusLine(), QStringLiteral("已发给管理员（R7）"));
    EXPECT_EQ(statusColor(rig), green);
    EXPECT_TRUE(statusBold(rig));
    EXPECT_EQ(rig.text(QStringLiteral("SupportFeedbackInput")), QString());
    EXPECT_EQ(rig.text(QStringLiteral("SupportFeedbackSend")), QStringLiteral("发送给管理员"));
    EXPECT_TRUE(sendEnabled(rig));
    rig.keepGrab(QStringLiteral("support-sent.png"));

    // The service hears the trimmed message and the masked account, never the token.
    const QList<HttpRequest> requests = rig.service.requests();
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(requests[0].body).object();
    EXPECT_EQ(body.value("message").toString(), QStringLiteral("拍照按钮没反应"));
    EXPECT_EQ(body.value("account").toString(), QStringLiteral("a***@example.cn"));
    // The raw bytes are searched, not the parsed object, so the token would be found under
    // whatever field it was sent.
    EXPECT_FALSE(requests[0].body.contains(token.toUtf8()));
    // The desk keeps its own record of the send in a file directly under the test's root. It must
    // tell the outcome and, like the request, leave the token out.
    QFile records(rig.kit.root() + QStringLiteral("/feedback_records.jsonl"));
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    const QByteArray kept = records.readAll();
    EXPECT_TRUE(kept.contains("success"));
    EXPECT_FALSE(kept.contains(token.toUtf8()));
}

TEST(SupportCard, AFailedOrSilentSendReadsAmberAndKeepsTheText)
{
    struct Case {
        const char *name;
        HttpResponse answer;
        // The watchdog's limit first, the request's own second; {} keeps the defaults. The last
        // two cases set one to 300 ms and the other to 60000 ms, so within the 10 s wait only the
        // short one can fire, and each limit is proved to work alone.
        SystemPageActions::SupportLimits limits;
    };
    const Case cases[] = {
        {"the service fails", HttpResponse::json(500, "{}"), {}},
        {"the service refuses the account", HttpResponse::json(401, "{}"), {}},
        {"the connection closes unanswered", HttpResponse::close(), {}},
        {"a silent service outlasts the watchdog", HttpResponse::stall(), {300ms, 60000ms}},
        {"a silent service outlasts the request's own limit", HttpResponse::stall(), {60000ms, 300ms}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SystemRig rig;
        rig.service.route("POST", sendPath, c.answer);
        // Has to be set before the press, as the send it is meant to end starts there.
        rig.actions().setSupportLimits(c.limits);
        rig.showPage(QStringLiteral("SystemSettingsPage.qml"));
        rig.type(QStringLiteral("SupportFeedbackInput"), QStringLiteral("nothing works"));
        // Started before the press, so the measured time covers the whole send.
        QElapsedTimer took;
        took.start();
        rig.click(QStringLiteral("SupportFeedbackSend"));
        // Far below either real limit: only the injected one can have ended it.
        ASSERT_TRUE(SystemRig::waitFor([&] { return !rig.text(QStringLiteral("SupportFeedbackSend")).contains(u"发送中"); },
                                       10000));
        EXPECT_LT(took.elapsed(), 10000);
        EXPECT_EQ(rig.text(QStringLiteral("SupportFeedbackStatus")), failNote);
        EXPECT_EQ(rig.store->chat()->statusLine(), failNote);
        EXPECT_EQ(statusColor(rig), amber);
        EXPECT_EQ(rig.text(QStringLiteral("SupportFeedbackInput")), QStringLiteral("nothing works"));
        EXPECT_TRUE(sendEnabled(rig));
        // Stops the service while the session still exists. Left to the rig it would go last,
        // being the first member declared.
        rig.service.stop();
    }
}

TEST(SupportCard, WhileSendingTheButtonWaitsAndTheLineIsCyan)
{
    SystemRig rig;
    rig.service.route("POST", sendPath, HttpResponse::stall());
    // The 400 ms watchdog leaves time to look at the sending state and still ends the send well
    // inside the 5 s that waitFor() allows. The request's own limit plays no part.
    rig.actions().setSupportLimits({400ms, 60000ms});
    rig.showPage(QStringLiteral("SystemSettingsPage.qml"));
    rig.type(QStringLiteral("SupportFeedbackInput"), QStringLiteral("slow"));
    rig.click(QStringLiteral("SupportFeedbackSend"));

    EXPECT_EQ(rig.text(QStringLiteral("SupportFeedbackSend")), QStringLiteral("发送中…"));
    EXPECT_FALSE(sendEnabled(rig));
    EXPECT_EQ(rig.text(QStringLiteral("SupportFeedbackStatus")),
              QStringLiteral("正在发送邮件至管理员邮箱 ") + AccountGate::adminSupportEmail + QStringLiteral("…"));
    EXPECT_EQ(statusColor(rig), DeskChrome::cyan().rgb());
    EXPECT_FALSE(statusBold(rig));
    rig.keepGrab(QStringLiteral("support-sending.png"));
    // Pressed while the button is disabled. Whether this started anything is only judged by the
    // request count after the send has ended.
    rig.click(QStringLiteral("SupportFeedbackSend"));
    ASSERT_TRUE(rig.service.waitForRequests(1));

    // The button comes back only when the send is over, so a second request would have had time to
    // arrive before the count is taken.
    ASSERT_TRUE(SystemRig::waitFor([&] { return sendEnabled(rig); }));
    EXPECT_EQ(rig.service.requests().size(), 1) << "a press while sending sends nothing";
    EXPECT_EQ(rig.text(QStringLiteral("SupportFeedbackStatus")), failNote);
    rig.keepGrab(QStringLiteral("support-failed.png"));
    rig.service.stop();
}

TEST(SupportCard, ABlankMessageIsRefusedHereAndKept)
{
    SystemRig rig;
    rig.showPage(QStringLiteral("SystemSettingsPage.qml"));
    rig.type(QStringLiteral("SupportFeedbackInput"), QStringLiteral("   "));
    rig.click(QStringLiteral("SupportFeedbackSend"));
    // There is no wait after the press: the refusal must already show when click() returns, as
    // nothing is sent that could take time.
    EXPECT_EQ(rig.text(QStringLiteral("SupportFeedbackStatus")), QStringLiteral("请先输入您遇到的问题或建议内容"));
    EXPECT_EQ(statusColor(rig), amber);
    EXPECT_EQ(rig.text(QStringLiteral("SupportFeedbackInput")), QStringLiteral("   "));
    EXPECT_TRUE(sendEnabled(rig));
    EXPECT_TRUE(rig.service.requests().isEmpty());
    // A refused message leaves no trace: neither a request nor a line in the desk's own record.
    EXPECT_FALSE(QFile::exists(rig.kit.root() + QStringLiteral("/feedback_records.jsonl")));
}

// The card's words name the button the pupil sees under them.
TEST(SupportCard, TheIntroNamesTheSendButtonByItsLabel)
{
    SystemRig rig;
    rig.showPage(QStringLiteral("SystemSettingsPage.qml"));
    QQuickItem *card = rig.item(QStringLiteral("SupportFeedbackCard"));
    ASSERT_NE(card, nullptr);
    QString intro;
    // Walks the card's items depth first. It is a std::function captured by reference because a
    // plain lambda cannot call itself by name. If several texts matched, the last one found would
    // win.
    const std::function<void(QQuickItem *)> look = [&](QQuickItem *under) {
        const QString text = under->property("text").toString();
        // A lineCount property marks a text item; buttons have a text property too and would
        // otherwise be taken for the intro.
        if (under->property("lineCount").isValid() && text.contains(QStringLiteral("点击「")))
            intro = text;
        for (QQuickItem *child : under->childItems())
            look(child);
    };
    look(card);
    ASSERT_FALSE(intro.isEmpty()) << "the card says which button sends";
    // The 3 is the length of the searched prefix, so open points at the first character of the
    // label. With the prefix at 0, a six character label runs from 3 to 8, the closing bracket is
    // at 9, and mid(3, 6) cuts out just the label.
    const qsizetype open = intro.indexOf(QStringLiteral("点击「")) + 3;
    const QString named = intro.mid(open, intro.indexOf(u'」', open) - open);
    EXPECT_EQ(named, rig.text(QStringLiteral("SupportFeedbackSend")));
    // Pins the wording itself; the check above would also pass if intro and button changed
    // together.
    EXPECT_EQ(named, QStringLiteral("发送给管理员"));
}
