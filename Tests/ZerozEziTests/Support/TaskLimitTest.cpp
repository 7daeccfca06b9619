#include "Support/RunTask.h"
#include "Support/TaskLimit.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

namespace {

QCoro::Task<int> answerAfter(int ms, int answer)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
    co_return answer;
}

QCoro::Task<std::optional<int>> limited(int answerMs, int limitMs)
{
    co_return co_await TaskLimit::within(answerAfter(answerMs, 7), std::chrono::milliseconds(limitMs));
}

} // namespace

TEST(TaskLimit, AnAnswerInTimeIsTakenAndALateOneDropped)
{
    EXPECT_EQ(runTask(limited(5, 2000)), std::optional<int>(7));
    EXPECT_EQ(runTask(limited(300, 20)), std::nullopt);
    // The late answer still arrives; nobody is waiting for it any more.
    EXPECT_EQ(runTask(answerAfter(400, 0)), 0);
}

// The answer and the limit due in the same turn of the loop: the wait ends once, and nothing
// reaches it after it is over (a second wake-up used to land in a finished wait's freed frame).
TEST(TaskLimit, AnAnswerDueWithTheLimitEndsTheWaitOnce)
{
    int answered = 0;
    for (int round = 0; round < 200; ++round) {
        const std::optional<int> got = runTask(limited(0, 0));
        answered += got.has_value();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    SUCCEED() << answered << " of 200 rounds had the answer";
}
