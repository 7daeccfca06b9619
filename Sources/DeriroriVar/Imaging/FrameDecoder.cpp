/*
 * Passes frames from decode() through the single slot m_job to run(), which decodes them outside
 * m_lock, so a caller does not wait for a decode.
 */
#include "Imaging/FrameDecoder.h"

#include "Capture/StillBitmap.h"
#include "Support/MainThread.h"

#include <pthread.h>

FrameDecoder::FrameDecoder(QPointer<QObject> guard, Done done)
    : m_guard(std::move(guard))
    , m_done(std::move(done))
    , m_thread([this] { run(); })
{
}

FrameDecoder::~FrameDecoder()
{
    {
        const std::lock_guard lock(m_lock);
        // Set under the lock, or the worker could miss the notify between its check and its sleep,
        // and join() would hang.
        m_stopping = true;
        m_job.reset();
    }
    m_wake.notify_one();
    m_thread.join();
}

void FrameDecoder::decode(QByteArray jpeg, double received)
{
    {
        const std::lock_guard lock(m_lock);
        m_job = Job{std::move(jpeg), received};
    }
    m_wake.notify_one();
}

void FrameDecoder::run()
{
    ::pthread_setname_np(::pthread_self(), "zizivizo.decode");
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_stopping || m_job; });
            if (m_stopping)
                return;
            job = std::move(*m_job);
            m_job.reset();
        }
        // Braced initialisers run left to right, so the picture is decoded before the bytes are
        // moved out.
        Decoded decoded{StillBitmap::decode(job.jpeg), std::move(job.jpeg), job.received};
        postToMain(m_guard, [done = m_done, decoded = std::move(decoded)]() mutable { done(std::move(decoded)); });
    }
}
