#include "Support/NewestSave.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What the saves wrote, in the order they ran.
struct Written {
    std::mutex lock;
    std::vector<int> saves;
    void add(int n)
    {
        const std::lock_guard guard(lock);
        saves.push_back(n);
    }
};

} // namespace

// Saves handed in faster than they run: each that runs is newer than the one before, and the
// last one handed in is the last one run.
TEST(NewestSave, SavesRunInOrderAndTheNewestLast)
{
    Written written;
    std::atomic<bool> release = false;
    {
        NewestSave saver(QStringLiteral("test-save"));
        // The first save holds the thread, so the ones after it pile up.
        saver.save([&] {
            while (!release)
                std::this_thread::yield();
            written.add(0);
        });
        for (int n = 1; n <= 100; ++n)
            saver.save([&written, n] { written.add(n); });
        release = true;
        saver.flush();
        ASSERT_FALSE(written.saves.empty());
        EXPECT_EQ(written.saves.back(), 100) << "flush waited for the newest";
        EXPECT_LE(written.saves.size(), 3u) << "saves that gave way to a newer one did not run";
        for (int n = 101; n <= 200; ++n)
            saver.save([&written, n] { written.add(n); });
    }
    EXPECT_EQ(written.saves.back(), 200) << "the saver's end ran what waited";
    for (size_t i = 1; i < written.saves.size(); ++i)
        EXPECT_LT(written.saves[i - 1], written.saves[i]);
}

TEST(NewestSave, FlushWithNothingHandedInReturns)
{
    NewestSave saver(QStringLiteral("test-save"));
    saver.flush();
    int ran = 0;
    saver.save([&ran] { ++ran; });
    saver.flush();
    saver.flush();
    EXPECT_EQ(ran, 1);
}

// A write that stalls (a hung disk) holds a bounded flush only for its limit; once it has run,
// the same flush answers at once.
TEST(NewestSave, ABoundedFlushGivesUpOnAStalledWrite)
{
    std::atomic<bool> release = false;
    NewestSave saver(QStringLiteral("test-save"));
    saver.save([&] {
        while (!release)
            std::this_thread::yield();
    });
    EXPECT_FALSE(saver.flush(std::chrono::milliseconds(50)));
    release = true;
    EXPECT_TRUE(saver.flush(std::chrono::seconds(30)));
    EXPECT_TRUE(saver.flush(std::chrono::milliseconds(0)));
}
