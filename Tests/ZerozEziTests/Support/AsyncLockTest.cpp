#include "Support/AsyncLock.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"

#include <QTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

namespace {
QCoro::Task<> pause(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// Takes a turn that spans two awaits and notes where it began and ended.
QCoro::Task<> turn(AsyncLock *lock, QStringList *log, QString name, int ms)
{
    const AsyncLock::Hold hold = co_await lock->hold();
    log->append(name + QStringLiteral(" in"));
    co_await pause(ms);
    co_await pause(ms);
    log->append(name + QStringLiteral(" out"));
}

QCoro::Task<> all(std::vector<QCoro::Task<>> tasks)
{
    for (QCoro::Task<> &task : tasks)
        co_await task;
}
}

TEST(AsyncLock, TurnsStayWholeAndGoInTheOrderAsked)
{
    AsyncLock lock;
    QStringList log;
    std::vector<QCoro::Task<>> tasks;
    // The slowest asks first: order comes from asking, not from finishing.
    tasks.push_back(turn(&lock, &log, QStringLiteral("a"), 30));
    tasks.push_back(turn(&lock, &log, QStringLiteral("b"), 1));
    tasks.push_back(turn(&lock, &log, QStringLiteral("c"), 10));
    EXPECT_TRUE(lock.isHeld());
    runTask(all(std::move(tasks)));
    EXPECT_EQ(log, (QStringList{"a in", "a out", "b in", "b out", "c in", "c out"}));
    EXPECT_FALSE(lock.isHeld());
}

TEST(AsyncLock, AWaiterOfALockThatWentAwayIsNeverResumed)
{
    QStringList log;
    auto lock = std::make_unique<AsyncLock>();
    auto holder = turn(lock.get(), &log, QStringLiteral("a"), 20);
    auto waiter = turn(lock.get(), &log, QStringLiteral("b"), 1);
    lock.reset(); // the owner goes while a holds it and b waits
    runTask(std::move(holder)); // a releases into nothing
    runTask(pause(50));
    EXPECT_EQ(log, (QStringList{"a in", "a out"}));
    EXPECT_FALSE(waiter.isReady());
}
