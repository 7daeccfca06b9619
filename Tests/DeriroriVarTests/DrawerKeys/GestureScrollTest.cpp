/*
 * Checks how a hand-gesture step scrolls the chat transcript, using the real QML view offscreen
 * over a session. A step is a delta and a raised token in the chat state, and the result is read
 * back as the list's contentY, first with one short message and then with twelve.
 */
#include "ViewRig.h"

#include "Ask/AnswerReveal.h"
#include "Drawer/TranscriptViewState.h"
#include "Records/ChatRole.h"
#include "Session/ChatState.h"
#include "Support/SessionKit.h"

#include <gtest/gtest.h>

namespace {

ChatMessage reply(const QString &text)
{
    ChatMessage m;
    m.role = ChatRole::Assistant;
    m.text = text;
    m.revealCount = AnswerReveal::characters(text);
    return m;
}

} // namespace

// A hand-gesture step taken while the whole transcript fits is used up there: it neither moves
// the view then nor comes back once the transcript has grown.
TEST(GestureScroll, AStepWhileEverythingFitsIsTakenWithoutMoving)
{
    SessionKit kit;
    auto store = kit.open();
    ViewRig view;
    ASSERT_NO_FATAL_FAILURE(view.open(QStringLiteral("Drawer/TranscriptView.qml"), store.get(), QSize(420, 360)));
    // Delayed work is dropped, so no later scroll by the view itself can move the list between a
    // step and its check.
    view.property<TranscriptViewState>("view")->setDelay([](auto, auto, auto) {});
    QQuickItem *list = view.item(QStringLiteral("ChatTranscriptList"));
    ASSERT_NE(list, nullptr);
    ChatState &chat = *store->chat();
    // The delta is stored before the token is raised, so whatever reacts to the token finds the
    // new value.
    const auto step = [&](double delta) {
        chat.setChatGestureScrollDelta(delta);
        chat.setChatGestureScrollToken(chat.chatGestureScrollToken() + 1);
        view.settle();
    };
    const auto contentY = [list] { return list->property("contentY").toDouble(); };

    chat.setMessages({reply(QStringLiteral("短短一句。"))});
    view.settle();
    step(0.5);
    EXPECT_DOUBLE_EQ(contentY(), 0);

    QList<ChatMessage> many;
    for (int i = 0; i < 12; ++i)
        many.append(reply(QStringLiteral("第 %1 步：先移项，再两边同除以 3。").arg(i + 1)));
    chat.setMessages(many);
    view.settle();
    const double span = list->property("contentHeight").toDouble() - list->height();
    // Guards the checks below: with no room to scroll, a position of 0 would prove nothing.
    ASSERT_GT(span, 100);
    EXPECT_DOUBLE_EQ(contentY(), 0) << "the used step does not come back";
    step(0.25);
    // A step is a share of the scrollable span: with a span of 400, a delta of 0.25 lands at 100.
    EXPECT_NEAR(contentY(), span * 0.25, 0.5);
}
