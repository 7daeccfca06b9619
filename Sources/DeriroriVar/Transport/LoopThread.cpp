/*
 * Repeats one function on a thread until stop(), which sets the flag, wakes both kinds of waiter
 * and joins.
 */
#include "Transport/LoopThread.h"

#include "Transport/SocketIO.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

LoopThread::LoopThread()
{
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

LoopThread::~LoopThread()
{
    stop();
    // After the join, so the loop cannot poll a closed descriptor.
    SocketIO::closeFd(m_wakeFd);
}

void LoopThread::start(const char *name, std::function<void()> pass)
{
    if (m_started)
        return;
    // Not set back by stop(), so a stopped loop cannot be started again.
    m_started = true;
    m_thread = std::thread([this, name, pass = std::move(pass)] {
        pthread_setname_np(pthread_self(), name);
        // Looked at between passes only: a pass that does not return holds up stop().
        while (!m_stopping)
            pass();
    });
}

void LoopThread::stop()
{
    m_stopping = true;
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(m_wakeFd, &one, sizeof(one));
    }
    {
        // Taken so that a pause between its check and its wait cannot miss the wake-up.
        const std::lock_guard guard(m_sleepLock);
    }
    m_sleepWake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void LoopThread::pause(double seconds, const std::function<void(double seconds)> &hook)
{
    if (seconds <= 0)
        return;
    // A hook runs to its end; stop() wakes only the real wait below.
    if (hook) {
        hook(seconds);
        return;
    }
    std::unique_lock guard(m_sleepLock);
    m_sleepWake.wait_for(guard, std::chrono::duration<double>(seconds), [this] { return m_stopping.load(); });
}
