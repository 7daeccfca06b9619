#include "Support/OrderedWrites.h"

#include "Support/RunTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QObject>

#include <memory>

namespace {

// What the pieces of work did, in the order they ran, and on which thread.
struct Done {
    std::mutex lock;
    std::vector<int> pieces;
    std::vector<std::thread::id> threads;
    void add(int n)
    {
        const std::lock_guard guard(lock);
        pieces.push_back(n);
        threads.push_back(std::this_thread::get_id());
    }
};

// Awaits a read on the main thread; notes that it was resumed.
QCoro::Task<int> awaited(OrderedWrites &writes, QObject *context, const int &record, bool &resumed)
{
    OrderedWrites::Result<int> read = writes.run(context, [&record] { return record; });
    const int value = co_await read;
    resumed = true;
    co_return value;
}

} // namespace

// Work handed in while the thread is held by a stalled write: none of it gives way, all of it
// runs in the order handed in and off the caller's thread, and the writer's end runs what waits.
TEST(OrderedWrites, EveryPieceRunsInOrderOffTheCallersThread)
{
    Done done;
    std::atomic<bool> release = false;
    {
        OrderedWrites writes(QStringLiteral("test-writes"));
        writes.later([&] {
            while (!release)
                std::this_thread::yield();
            done.add(0);
        });
        for (int n = 1; n <= 100; ++n)
            writes.later([&done, n] { done.add(n); });
        EXPECT_FALSE(writes.flush(std::chrono::milliseconds(50))) << "a stalled write holds a flush only for its limit";
        release = true;
        EXPECT_TRUE(writes.flush(std::chrono::seconds(30)));
        EXPECT_EQ(done.pieces.size(), 101u);
        for (int n = 101; n <= 200; ++n)
            writes.later([&done, n] { done.add(n); });
    }
    ASSERT_EQ(done.pieces.size(), 201u) << "the writer's end ran what waited";
    for (int n = 0; n <= 200; ++n)
        EXPECT_EQ(done.pieces[size_t(n)], n);
    for (const std::thread::id id : done.threads)
        EXPECT_NE(id, std::this_thread::get_id());
}

// A read handed in after writes sees what they wrote, and its result is awaited, not waited on.
TEST(OrderedWrites, AReadAfterAWriteSeesIt)
{
    OrderedWrites writes(QStringLiteral("test-writes"));
    QObject context;
    std::atomic<bool> release = false;
    int record = 0; // touched on the writer's thread only
    writes.later([&] {
        while (!release)
            std::this_thread::yield();
        record = 1;
    });
    writes.later([&] { record = 2; });
    bool resumed = false;
    QCoro::Task<int> read = awaited(writes, &context, record, resumed);
    QCoreApplication::processEvents();
    EXPECT_FALSE(resumed) << "the read waits for the stalled write before it";
    release = true;
    EXPECT_EQ(runTask(std::move(read)), 2);
    EXPECT_TRUE(resumed);
}

// An owner gone while its read waited behind a stalled write: the answer is dropped and the
// coroutine that awaited it is not woken in an owner that no longer exists.
TEST(OrderedWrites, AnOwnerGoneBeforeTheAnswerIsNotWoken)
{
    OrderedWrites writes(QStringLiteral("test-writes"));
    std::atomic<bool> release = false;
    int record = 7;
    writes.later([&] {
        while (!release)
            std::this_thread::yield();
    });
    bool resumed = false;
    auto context = std::make_unique<QObject>();
    QCoro::Task<int> read = awaited(writes, context.get(), record, resumed);
    context.reset();
    release = true;
    ASSERT_TRUE(writes.flush(std::chrono::seconds(30)));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(resumed);
}
