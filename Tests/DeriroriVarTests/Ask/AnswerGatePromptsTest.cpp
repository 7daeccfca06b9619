/*
 * Covers what a child sees while a parent's approval of an answer is pending: the waiting bubble
 * in the transcript, the QR code for the approval page, and the outcome when no mentor is bound.
 * The first tests call the prompts directly or through ParentControl and read the chat state. The
 * last one sends the request to a loopback service, so the reply, the closing of the code and the
 * opened address are checked together.
 */
#include "SessionAskKit.h"

#include "Ask/AnswerGatePrompts.h"
#include "Ask/AnswerReveal.h"
#include "Chat/HintBook.h"
#include "Parent/ParentControl.h"
#include "Support/SessionKit.h"
#include "Mentor/MentorAnswer.h"
#include "Services/AccountGate.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/QrRead.h"
#include "Support/TraceLines.h"

#include <gtest/gtest.h>

namespace {

// Counts by role and text over the whole transcript, wherever the bubble stands, so a second copy
// cannot hide among later messages.
int waitingBubbles(const ChatState &chat)
{
    int n = 0;
    for (const ChatMessage &m : chat.messages())
        n += m.role == ChatRole::Parent && m.text == HintBook::waitingParent;
    return n;
}
}

// The bubble is added only if the transcript has none, and the drawer is opened with it. Emptying
// the transcript makes room for a new one.
TEST(AnswerGatePrompts, OneWaitingBubbleAtATime)
{
    SessionWith<AnswerGatePrompts> s;
    s.chat.setMessages({ChatMessage::notice(ChatRole::User, QStringLiteral("这题怎么做？"))});
    s.feature.ensureWaitingBubble();
    EXPECT_TRUE(s.chat.chatOpen());
    ASSERT_EQ(s.chat.messages().size(), 2);
    const ChatMessage bubble = s.chat.messages().last();
    EXPECT_EQ(bubble.role, ChatRole::Parent);
    EXPECT_EQ(bubble.text, HintBook::waitingParent);
    EXPECT_FALSE(bubble.streaming);
    EXPECT_FALSE(bubble.local);
    EXPECT_EQ(bubble.revealCount, 0);
    EXPECT_TRUE(bubble.answerKey.isEmpty());

    // Far up the transcript it still counts.
    QList<ChatMessage> more = s.chat.messages();
    // Two messages and these 20 make 22; the total must still be 22 after the second call.
    for (int i = 0; i < 20; ++i)
        more.append(ChatMessage::notice(ChatRole::Assistant, QStringLiteral("第%1条").arg(i)));
    s.chat.setMessages(more);
    s.chat.setChatOpen(false);
    s.feature.ensureWaitingBubble();
    EXPECT_EQ(waitingBubbles(s.chat), 1);
    EXPECT_EQ(s.chat.messages().size(), 22);

    // A new conversation gets it again.
    s.chat.setMessages({});
    s.feature.ensureWaitingBubble();
    EXPECT_EQ(waitingBubbles(s.chat), 1);
    EXPECT_EQ(s.chat.messages().size(), 1);
}

TEST(AnswerGatePrompts, ARevokedGrantWhileTheParentIsAskedPutsTheWaitingBubbleBack)
{
    SessionKit kit;
    const std::unique_ptr<SessionStore> store = kit.open();
    auto *parent = store->controller<ParentControl>();
    ASSERT_NE(parent, nullptr);
    // Put straight into the pending phase, so that revoking the grant happens while the parent is
    // being asked.
    store->parentPlain().parentFlow.phase = ParentFlow::Phase::Pending;
    store->chat()->setMessages({ChatMessage::notice(ChatRole::User, QStringLiteral("这题怎么做？"))});
    parent->revokeGrant();
    EXPECT_EQ(waitingBubbles(*store->chat()), 1);
    EXPECT_TRUE(store->chat()->chatOpen());
    // It is written out to the end, as any answer is, though nothing else is being answered.
    const auto shown = [&] { return store->chat()->messages().last().revealCount; };
    // The bubble is revealed step by step through the event loop, so the count is awaited until it
    // covers the whole text.
    EXPECT_TRUE(runUntil([&] { return shown() == AnswerReveal::characters(HintBook::waitingParent); })) << shown();
}

TEST(AnswerGatePrompts, TheQRCodeOpensTheApprovalPageOfThatRequest)
{
    SessionWith<AnswerGatePrompts> s;
    // The id mixes Chinese, a space and a slash to test the escaping: the space becomes %20 and
    // the Chinese its UTF-8 bytes, while the slash stays.
    const QString requestId = QStringLiteral("请求 7/甲");
    s.feature.presentAnswerQR(requestId);

    const QString address = s.chat.answerQRApproveURL();
    EXPECT_EQ(address, AccountGate::h5AuthApproveURL(requestId, s.store->env()));
    EXPECT_TRUE(address.endsWith(QStringLiteral("/mentor.html?request=%E8%AF%B7%E6%B1%82%207/%E7%94%B2"))) << address.toStdString();
    EXPECT_EQ(s.chat.answerQRRequestID(), requestId);
    EXPECT_TRUE(s.chat.showAnswerQR());
    ASSERT_TRUE(s.chat.answerQRImage().has_value());
    const QString file = s.kit.env.root() + QStringLiteral("/qr.png");
    ASSERT_TRUE(s.chat.answerQRImage()->save(file));
    // The code is read back from the saved picture, which proves the image itself carries the
    // address and not just the field beside it.
    EXPECT_EQ(readQrCode(file), address);

    s.feature.closeAnswerQR();
    EXPECT_FALSE(s.chat.showAnswerQR());
    EXPECT_TRUE(s.chat.answerQRApproveURL().isEmpty());
    EXPECT_TRUE(s.chat.answerQRRequestID().isEmpty());
    EXPECT_FALSE(s.chat.answerQRImage().has_value());
}

TEST(AnswerGatePrompts, TheGateRunsAgainstTheSession)
{
    LoopbackHttpServer service;
    // The service answers that no mentor is bound, which must close the code and send the user to
    // the login page.
    service.route("POST", "/requests/submit",
                  HttpResponse::json(200, "{\"data\":{\"status\":\"unbound_mentor\",\"message\":\"\"}}"));
    SessionKit kit;
    SessionStore::Config config = kit.config();
    // Points the account service at the loopback server; it must be in the configuration before
    // the session is opened.
    config.env.insert(QStringLiteral("RODAZA_H5_AUTH_BASE"), service.baseUrl());
    const std::unique_ptr<SessionStore> store = kit.open(config);
    auto &gate = *store->controller<AnswerGatePrompts>();
    QList<QUrl> opened;
    // Records the address instead of opening it, so no browser starts during the test.
    gate.setOpenURL([&](const QUrl &url) { opened.append(url); });

    // Shown first, so that there is an open code for the unbound reply to close.
    gate.presentAnswerQR(QStringLiteral("REQ-1"));
    gate.beginAnswerGrant(QStringLiteral("REQ-1"), QStringLiteral("1+1=?"), QString(), std::nullopt);
    ASSERT_TRUE(runUntil([&] { return !gate.grants().isRunning(); }));

    EXPECT_FALSE(store->chat()->showAnswerQR());
    EXPECT_EQ(store->chat()->statusLine(), MentorAnswer::unboundLine);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(service.baseUrl() + QStringLiteral("/login.html"))});
    EXPECT_TRUE(traceLines(kit.env).contains(QStringLiteral("status answer-gate unbound id=REQ-1")));
}
