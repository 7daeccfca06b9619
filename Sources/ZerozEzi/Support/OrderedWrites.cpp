/*
 * Runs queued work in order on one worker thread. later() adds to the queue and counts up, loop()
 * takes from the front, and flush() waits for the count of finished pieces to catch up. The queue,
 * both counts and the stop flag are touched only under m_lock.
 */
#include "Support/OrderedWrites.h"

#include <pthread.h>

OrderedWrites::OrderedWrites(QString threadName) : m_threadName(std::move(threadName))
{
    m_thread = std::thread([this] { loop(); });
}

OrderedWrites::~OrderedWrites()
{
    {
        const std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void OrderedWrites::later(std::function<void()> work)
{
    {
        const std::lock_guard guard(m_lock);
        m_queue.push_back(std::move(work));
        ++m_handed;
    }
    m_wake.notify_one();
}

bool OrderedWrites::flush(std::chrono::milliseconds limit)
{
    std::unique_lock guard(m_lock);
    const quint64 handed = m_handed;
    return m_done.wait_for(guard, limit, [&] { return m_ran >= handed; });
}

void OrderedWrites::loop()
{
    pthread_setname_np(pthread_self(), m_threadName.left(15).toUtf8().constData());
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [this] { return m_stopping || !m_queue.empty(); });
            // What waits is run even when stopping: each piece was asked for.
            if (m_queue.empty())
                return;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Run without the lock, so later() is not held up by slow work and a piece may itself
        // queue more.
        work();
        {
            const std::lock_guard guard(m_lock);
            // One step per piece, since none is skipped: with three handed in, flush() waits until
            // this reaches 3.
            ++m_ran;
        }
        m_done.notify_all();
    }
}
