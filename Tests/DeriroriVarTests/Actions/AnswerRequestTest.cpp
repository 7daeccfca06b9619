/*
 * Asks for an answer to a chat bubble, or for an animated lesson, in a real session and checks
 * what the pupil sees and what reaches the account service. The sign-in state picks the road:
 * signed out opens the login page, a token held back by the keyring only changes the status line,
 * and a token shows the QR sheet and submits the question. Requests run asynchronously, so the
 * tests wait with runUntil before they read messages, trace lines or the server's request list.
 */
#include "Ask/AnswerGatePrompts.h"
#include "Ask/FollowUpAsks.h"
#include "Capture/CropMath.h"
#include "Drawer/ChatActions.h"
#include "Records/ChatRole.h"
#include "Records/QuestionBox.h"
#include "Services/AccountGate.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"
#include "Updates/SystemPageContract.h"
#include "Updates/SystemPageCopy.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A session whose account service, sign-in pages and tutor gate all answer on one loopback
// server; nothing reaches the built-in public service.
struct GateRig {
    GateRig()
    {
        // The addresses must be in the environment before kit.open() builds the session, or it
        // could start with other ones.
        kit.env.set("RODAZA_H5_AUTH_BASE", service.baseUrl());
        kit.env.set("RODAZA_PUBLIC_URL", service.baseUrl());
        kit.env.set("RODAZA_CAP_HUB", QStringLiteral("0"));
        service.route("POST", "/requests/submit", HttpResponse::json(200, "{\"status\":\"pending\"}"));
        store = kit.open();
        actions = store->controller<ChatActions>();
        actions->setOpenURL([this](const QUrl &url) { opened.append(url); });
    }
    // The sheet is closed while the store still exists, then the store goes. The prefetch belongs
    // to the kit's services and can outlast the store, so it is waited for while the kit and the
    // server are still alive.
    ~GateRig()
    {
        if (store)
            store->chat()->setShowAnswerQR(false);
        store.reset();
        runUntil([this] { return !kit.services->weeklyPrefetch().isRunning(); });
    }
    // Writes the token and address straight into the settings, so signing in causes no request
    // that a test would have to discount.
    void signIn()
    {
        store->records()->editSettings([](DeskSettings &s) {
            s.accountToken = QStringLiteral("tok-1");
            s.accountEmail = QStringLiteral("pupil@example.cn");
        });
    }
    [[nodiscard]] QList<HttpRequest> sent(const QByteArray &path) const
    {
        QList<HttpRequest> found;
        for (const HttpRequest &r : service.requests()) {
            if (r.path() == path)
                found.append(r);
        }
        return found;
    }

    // Declared first, so it is destroyed last and still listens while the kit and the session shut
    // down.
    LoopbackHttpServer service;
    SessionKit kit;
    std::unique_ptr<SessionStore> store;
    ChatActions *actions = nullptr;
    QList<QUrl> opened;
};

// The black part is x 100 to 300 and y 100 to 200 of a 400 by 200 picture. As fractions that is
// (0.25, 0.5, 0.5, 0.5), exactly the box the signed-in test draws.
QImage deskPicture()
{
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(QRect(100, 100, 200, 100), Qt::black);
    return image;
}
}

TEST(AnswerRequest, SignedOutOpensTheLoginPage)
{
    GateRig rig;
    const QUuid id = QUuid::createUuid();
    runUntil([&] { return false; }, 0);
    rig.actions->requestBubbleAnswer(id);
    ASSERT_TRUE(runUntil([&] { return !rig.opened.isEmpty(); }));
    const QString login = rig.service.baseUrl() + QStringLiteral("/login.html");
    EXPECT_EQ(rig.opened, QList<QUrl>{QUrl(login)});
    EXPECT_EQ(rig.store->chat()->statusLine(), ChatActions::answerNeedsLogin);
    // The way to the code field reads as the settings window shows it: its tab, then its card.
    const QString way = QStringLiteral("「设置 → ") + SystemPageContract::pageTitle(SystemPageContract::accountTab)
        + QStringLiteral(" → ") + SystemPageCopy::accountTitle + QStringLiteral("」");
    EXPECT_TRUE(rig.store->chat()->statusLine().contains(way)) << rig.store->chat()->statusLine().toStdString();
    EXPECT_FALSE(rig.store->chat()->showAnswerQR());
    // The trace writes the id in upper case without braces, the same form that the submitted
    // request uses.
    EXPECT_TRUE(traceLines(rig.kit.env).contains(QStringLiteral("status answer-gate unauth open-login id=%1 url=%2")
                                                     .arg(id.toString(QUuid::WithoutBraces).toUpper(), login)));
    EXPECT_TRUE(rig.sent("/requests/submit").isEmpty());
}

// Signed in, the token still in a keyring that has not answered: 答案 opens no login page and
// does not call the pupil signed out; it says the keyring holds the sign-in.
TEST(AnswerRequest, ATokenTheKeyringHoldsBackOpensNoLoginPage)
{
    GateRig rig;
    rig.kit.secrets->setSilent(true);
    // Signed in with an empty token is the state under test: the settings remember the account
    // while its secret is still in the keyring.
    rig.store->records()->editSettings([](DeskSettings &s) {
        s.signedIn = true;
        s.accountEmail = QStringLiteral("pupil@example.cn");
        s.accountToken.clear();
    });
    const QUuid id = QUuid::createUuid();
    rig.actions->requestBubbleAnswer(id);
    const QString held =
        QStringLiteral("查看答案要用账号登录：登录凭据还在密钥环里，解锁密钥环（输入电脑的登录密码）后再点「答案」。");
    ASSERT_TRUE(runUntil([&] { return rig.store->chat()->statusLine() == held; }))
        << rig.store->chat()->statusLine().toStdString();
    // The condition is never true, so this waits out the full 300 ms and gives a late login page
    // or request time to show up before the checks that there is none.
    runUntil([] { return false; }, 300);
    EXPECT_TRUE(rig.opened.isEmpty()) << rig.opened.first().toString().toStdString();
    EXPECT_FALSE(rig.store->chat()->showAnswerQR());
    EXPECT_TRUE(rig.sent("/requests/submit").isEmpty());
    EXPECT_TRUE(rig.store->records()->settings().signedIn);
}

TEST(AnswerRequest, SignedInShowsTheSheetAndAsksTheTutorWithTheBoxedPicture)
{
    GateRig rig;
    rig.signIn();
    ChatState &chat = *rig.store->chat();
    const ChatMessage asked = ChatMessage::notice(ChatRole::User, QStringLiteral("3x+5=20"));
    const ChatMessage replied = ChatMessage::notice(ChatRole::Assistant, QStringLiteral("先移项。"));
    chat.setMessages({asked, replied});
    rig.store->link()->setFrame(deskPicture());
    const QuestionBox box = QuestionBox::make(QRectF(0.25, 0.5, 0.5, 0.5), QStringLiteral("mouse"));
    rig.store->hands()->setBoxes({box});

    // The id is that of the reply, yet the text sent is the pupil's question before it, as qLen=7
    // for "3x+5=20" and the submitted body show.
    rig.actions->requestBubbleAnswer(replied.id);
    // The sheet and the request don't have to arrive together, so both are waited for before
    // either is checked.
    ASSERT_TRUE(runUntil([&] { return chat.showAnswerQR() && rig.sent("/requests/submit").size() == 1; }));
    const QString requestID = replied.id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(chat.answerQRRequestID(), requestID);
    EXPECT_TRUE(chat.answerQRImage().has_value());
    EXPECT_EQ(chat.statusLine(), AccountGate::answerQRMessage);

    const QStringList trace = traceLines(rig.kit.env);
    const auto line = std::find_if(trace.cbegin(), trace.cend(),
                                   [](const QString &l) { return l.startsWith(QStringLiteral("status answer-gate qr ")); });
    ASSERT_NE(line, trace.cend());
    EXPECT_TRUE(line->startsWith(QStringLiteral("status answer-gate qr id=%1 qLen=7 imgBytes=").arg(requestID)));
    EXPECT_TRUE(line->endsWith(QStringLiteral(" base=") + rig.service.baseUrl()));
    // A count of zero would mean that the boxed part of the frame never made it into the request.
    EXPECT_FALSE(line->contains(QStringLiteral("imgBytes=0 ")));
    // The trace is a plain log, so the account token must not appear in it, although the request
    // itself carries it.
    EXPECT_FALSE(line->contains(QStringLiteral("tok-1")));

    const HttpRequest submit = rig.sent("/requests/submit").first();
    EXPECT_EQ(submit.header("authorization"), "Bearer tok-1");
    EXPECT_TRUE(submit.body.contains(requestID.toUtf8()));
    EXPECT_TRUE(submit.body.contains("3x+5=20"));

    // Closing clears the id and the picture along with the flag, so nothing of this request is
    // left for the next sheet.
    rig.store->controller<AnswerGatePrompts>()->closeAnswerQR();
    EXPECT_FALSE(chat.showAnswerQR());
    EXPECT_TRUE(chat.answerQRRequestID().isEmpty());
    EXPECT_FALSE(chat.answerQRImage().has_value());
}

TEST(AnswerRequest, ALessonAsksForTheAccountsSettingsAtTheDesksOwnBase)
{
    GateRig rig;
    rig.signIn();
    rig.service.route("GET", "/v1/account/animation-config",
                      HttpResponse::json(200, "{\"data\":{\"voice\":\"system\",\"interaction\":\"auto\"}}"));
    // Marks the key as ready and its loading as started by hand, so the lesson can go ahead
    // without a real key load.
    rig.store->records()->setKeyReady(true);
    rig.store->start().keyLoadStarted = true;
    ChatMessage explained = ChatMessage::notice(ChatRole::Assistant, QStringLiteral("勾股定理的讲解。"));
    explained.local = false; // the model's reply, not a notice of the desk's own
    rig.store->chat()->setMessages({explained});
    rig.actions->explain(QStringLiteral("animate"));
    ASSERT_TRUE(runUntil([&] { return rig.sent("/v1/account/animation-config").size() == 1; }));
    EXPECT_EQ(rig.sent("/v1/account/animation-config").first().header("authorization"), "Bearer tok-1");
    // Lets the lesson move on until the last message is no longer the explanation, so the rig
    // isn't torn down right after the settings request. The result is not checked, because how the
    // lesson ends is not part of this test.
    runUntil([&] { return !rig.store->chat()->messages().last().text.startsWith(QStringLiteral("勾股")); });
}
