#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A transport loop on a named thread of its own that ends with its owner: stop() cuts a
// pause short, makes wakeFd() readable for a loop waiting in poll(), and joins the thread.
// Owners call stop() first in their destructor, before the state the loop reads goes away.
class LoopThread
{
public:
    LoopThread();
    ~LoopThread();
    LoopThread(const LoopThread &) = delete;
    LoopThread &operator=(const LoopThread &) = delete;

    // Runs pass over and over until stopped; later calls do nothing.
    void start(const char *name, std::function<void()> pass);
    void stop();
    [[nodiscard]] bool stopping() const { return m_stopping; }
    // Readable once stopping; -1 when it could not be made.
    [[nodiscard]] int wakeFd() const { return m_wakeFd; }
    // Waits seconds of real time unless stopped first; a set hook replaces the wait.
    void pause(double seconds, const std::function<void(double seconds)> &hook);

private:
    bool m_started = false;
    std::atomic<bool> m_stopping{false};
    std::mutex m_sleepLock;
    std::condition_variable m_sleepWake;
    int m_wakeFd = -1;
    std::thread m_thread;
};
