/*
 * Keeps one thread asleep on a condition variable until submit() fills a one-place slot, then
 * detects with the lock released and posts the hands back. The lock guards just the slot and the
 * stop flag. Stopping sets the flag, wakes the thread and joins it.
 */
#include "Imaging/HandWorker.h"

#include "Imaging/ImageWork.h"
#include "Support/MainThread.h"

#include <exception>

#include <pthread.h>

HandWorker::HandWorker(HandDetector::Options options, QObject *parent)
    : HandWorker(std::move(options), Clock::system(), parent)
{
}

HandWorker::HandWorker(HandDetector::Options options, Clock clock, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_clock(std::move(clock))
{
    // Started in the body, when the members run() uses are already constructed.
    m_thread = std::thread([this] { run(); });
}

HandWorker::~HandWorker()
{
    {
        const std::lock_guard guard(m_lock);
        m_stopping = true;
        m_waiting.reset();
    }
    m_wake.notify_one();
    // Joined before the members go, as run() still uses them; this also waits out a model load
    // under way.
    m_thread.join();
}

void HandWorker::submit(const QImage &frame, quint64 generation)
{
    const double seconds = double(m_clock.elapsedMs()) / 1000;
    {
        const std::lock_guard guard(m_lock);
        m_waiting = Job{frame, generation, seconds};
    }
    m_wake.notify_one();
}

void HandWorker::run()
{
    pthread_setname_np(pthread_self(), "voze-hands");
    // Loading the models takes a moment; it is the worker's, not the owner's. Whatever lies in
    // the models folder, a failure here leaves the desk without hands, never without the desk.
    try {
        m_detector = std::make_unique<HandDetector>(m_options);
    } catch (const std::exception &failure) {
        HandDetector::tellUnusable(m_options.modelFolder, QString::fromLocal8Bit(failure.what()));
    }
    for (;;) {
        Job job;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [this] { return m_stopping || m_waiting.has_value(); });
            if (m_stopping)
                return;
            job = std::move(*m_waiting);
            // A moved-from optional still holds a value; without the reset the wait would pass
            // again at once with a spent job.
            m_waiting.reset();
        }
        // Without a detector a job is still answered, with an empty list.
        QList<Hand21> hands = m_detector ? ImageWork::hands(job.frame, job.seconds, *m_detector) : QList<Hand21>();
        const quint64 generation = job.generation;
        postTo(this, [this, hands = std::move(hands), generation] { Q_EMIT handsFound(hands, generation); });
    }
}
