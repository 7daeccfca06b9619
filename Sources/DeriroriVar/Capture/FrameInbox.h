#pragma once
#include <QByteArray>
#include <QtGlobal>

#include <mutex>
#include <optional>
#include <utility>

// The one-slot mailbox between the phone's reader thread and the decoder: while one frame is
// being decoded and published, only the newest frame that arrived meanwhile waits. Any thread.
class FrameInbox
{
public:
    struct Held {
        QByteArray jpeg;
        double received = 0; // seconds on the monotonic clock, at arrival
    };

    // True when the caller is to decode this frame itself; false when a decode runs and the
    // frame now waits in the slot (replacing any frame that waited there).
    bool offer(QByteArray jpeg, double received)
    {
        std::optional<Held> replaced; // freed outside the lock
        const std::lock_guard lock(m_lock);
        if (!m_busy) {
            m_busy = true;
            return true;
        }
        replaced = std::exchange(m_latest, Held{std::move(jpeg), received});
        return false;
    }

    // After a frame was handled: the waiting frame to decode next (still busy), or nothing
    // and idle again.
    [[nodiscard]] std::optional<Held> complete()
    {
        const std::lock_guard lock(m_lock);
        if (!m_latest)
            m_busy = false;
        return std::exchange(m_latest, std::nullopt);
    }

    // Drops the waiting frame and goes idle.
    void reset()
    {
        std::optional<Held> dropped;
        const std::lock_guard lock(m_lock);
        dropped = std::exchange(m_latest, std::nullopt);
        m_busy = false;
    }

    [[nodiscard]] bool isBusy() const
    {
        const std::lock_guard lock(m_lock);
        return m_busy;
    }

private:
    mutable std::mutex m_lock;
    bool m_busy = false;
    std::optional<Held> m_latest;
};

// Frames received from the transport, dropped ones included; only reported. Any thread.
class IngressCount
{
public:
    void increment()
    {
        const std::lock_guard lock(m_lock);
        ++m_value;
    }
    [[nodiscard]] qint64 value() const
    {
        const std::lock_guard lock(m_lock);
        return m_value;
    }

private:
    mutable std::mutex m_lock;
    qint64 m_value = 0;
};
