/*
 * Hands saves to one worker thread through a single slot guarded by m_lock. save() overwrites the
 * slot and counts up, run() empties it and works outside the lock, and flush() compares the two
 * counts. The destructor sets the stop flag, then joins.
 */
#include "Support/NewestSave.h"

#include <pthread.h>

NewestSave::NewestSave(QString threadName) : m_threadName(std::move(threadName))
{
    m_thread = std::thread([this] { run(); });
}

NewestSave::~NewestSave()
{
    {
        const std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void NewestSave::save(std::function<void()> write)
{
    {
        const std::lock_guard guard(m_lock);
        m_waiting = std::move(write);
        ++m_handed;
    }
    m_wake.notify_one();
}

void NewestSave::flush()
{
    std::unique_lock guard(m_lock);
    // Saves handed in later do not prolong the wait. Calling this from inside a save would never
    // return, as m_ran moves only after it.
    const quint64 handed = m_handed;
    m_done.wait(guard, [&] { return m_ran >= handed; });
}

bool NewestSave::flush(std::chrono::milliseconds limit)
{
    std::unique_lock guard(m_lock);
    const quint64 handed = m_handed;
    return m_done.wait_for(guard, limit, [&] { return m_ran >= handed; });
}

void NewestSave::run()
{
    pthread_setname_np(pthread_self(), m_threadName.left(15).toUtf8().constData());
    for (;;) {
        std::function<void()> write;
        quint64 count = 0;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [this] { return m_stopping || m_waiting; });
            // What waits is run even when stopping: it is what was said last.
            if (!m_waiting)
                return;
            write = std::exchange(m_waiting, nullptr);
            // Taking the handed count covers replaced saves: if 2 gave way to 3, m_ran jumps from
            // 1 to 3.
            count = m_handed;
        }
        write();
        {
            const std::lock_guard guard(m_lock);
            m_ran = count;
        }
        m_done.notify_all();
    }
}
