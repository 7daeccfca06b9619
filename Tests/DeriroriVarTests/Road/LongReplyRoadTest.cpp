#include "RoadDesk.h"

#include "Chat/ChatPlain.h"
#include "Support/LongReply.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace {

QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

// A pupil types into the composer and presses Stop while a 2 MB reply streams in. The vendor
// holds the reply's second half back until both presses were handled; a desk that has not
// got to them within a minute is stuck behind the reply, and the run ends. The desk acts on
// them while the reply still comes, Stop stops that reply, and the click lands on nothing that
// took Stop's place once the reply ended (the page grading that comes where Stop was).
TEST(DeskRoad, KeysAndStopPressedWhileALongReplyStreamsActAtOnce)
{
    const auto phone = RoadPhone::make(RoadPhone::Link::Cable);
    RoadDesk desk(*phone);
    ASSERT_NO_FATAL_FAILURE(desk.open());

    const LongReply::Events reply = LongReply::events(2 << 20);
    QList<HttpResponse::Chunk> chunks = LongReply::chunks(reply.events, 16 * 1024, 0);
    const qsizetype half = chunks.size() / 2;

    std::mutex lock;
    QPoint input;
    QPoint stop;
    bool aimed = false;                    // the presses know where to go
    std::atomic<bool> handled = false; // the desk ran them
    bool posted = false;                   // on the vendor's thread only
    std::chrono::steady_clock::time_point since;
    struct Seen {
        bool stopShown = false;  // the answer's bubble showed the stop line
        bool solving = true;
        QString input;
    } seen;
    QQuickWindow *window = nullptr;
    // Asked on the vendor's thread once the first half is out.
    chunks[half].sendWhen = [&] {
        std::lock_guard hold(lock);
        if (!aimed)
            return false;
        if (!posted) {
            posted = true;
            since = std::chrono::steady_clock::now();
            // The presses join the desk's queue as the window system's events do.
            QMetaObject::invokeMethod(
                window,
                [&] {
                    QPoint at;
                    QPoint stopAt;
                    {
                        std::lock_guard hold(lock);
                        at = input;
                        stopAt = stop;
                    }
                    QTest::mouseClick(window, Qt::LeftButton, {}, at);
                    QTest::sendKeyEvent(QTest::Press, window, Qt::Key_unknown, QStringLiteral("好"), Qt::NoModifier);
                    QTest::sendKeyEvent(QTest::Release, window, Qt::Key_unknown, QStringLiteral("好"), Qt::NoModifier);
                    QTest::mouseClick(window, Qt::LeftButton, {}, stopAt);
                    const ChatMessage &answer = desk.session->chat()->messages().last();
                    seen = {answer.text.endsWith(ChatPlain::stoppedLine),
                            desk.session->chat()->solving(), desk.session->chat()->input()};
                    handled = true;
                },
                Qt::QueuedConnection);
        }
        if (handled)
            return true;
        // A desk that never gets to them is stuck behind the reply: the run ends here.
        if (std::chrono::steady_clock::now() - since > std::chrono::minutes(1))
            qFatal("the desk did not take the presses within a minute while the reply streamed");
        return false;
    };
    desk.provider.route("POST", "/v1/chat/completions", LongReply::response(chunks));

    window = desk.window;
    desk.session->chat()->setChatOpen(true);
    ASSERT_NO_FATAL_FAILURE(desk.type(QStringLiteral("ChatInput"), QStringLiteral("解方程 3x+5=20")));
    ASSERT_NO_FATAL_FAILURE(desk.click(QStringLiteral("ChatSend")));
    QQuickItem *stopButton = nullptr;
    ASSERT_TRUE(runUntil([&] {
        stopButton = desk.item(QStringLiteral("ChatStop"));
        return stopButton && stopButton->isVisible() && stopButton->width() > 0;
    }));
    {
        std::lock_guard hold(lock);
        input = centreOf(desk.item(QStringLiteral("ChatInput")));
        stop = centreOf(stopButton);
        aimed = true;
    }
    ASSERT_TRUE(runUntil([&] { return handled.load(); }, 600000));
    ASSERT_TRUE(runUntil([&] { return !desk.session->chat()->solving(); }, 600000));

    EXPECT_EQ(seen.input, QStringLiteral("好")) << "the key reached the composer while the reply streamed";
    EXPECT_TRUE(seen.stopShown) << "Stop stopped the reply that was streaming";
    EXPECT_FALSE(seen.solving);
    EXPECT_EQ(desk.provider.requests().size(), 1) << "nothing else was asked: no page grading started";
    EXPECT_TRUE(desk.session->chat()->gradeNotice().isEmpty()) << desk.session->chat()->gradeNotice().toStdString();
    EXPECT_TRUE(desk.answerShown().endsWith(ChatPlain::stoppedLine)) << desk.answerShown().right(40).toStdString();
}
