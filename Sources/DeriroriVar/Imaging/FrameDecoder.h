#pragma once
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Decodes the phone's JPEG frames on one thread of its own ("zizivizo.decode") and hands
// each picture to the main thread. It holds one job: a frame handed in while another waits
// replaces it, so callers that want every frame decoded wait for each result first.
class FrameDecoder
{
public:
    struct Decoded {
        std::optional<QImage> image; // nothing when the bytes are no picture
        QByteArray jpeg;
        double received = 0; // as handed in
    };
    using Done = std::function<void(Decoded)>;

    // done runs on the main thread, and only while guard lives.
    FrameDecoder(QPointer<QObject> guard, Done done);
    ~FrameDecoder(); // a waiting frame is dropped; the one in work is finished first
    FrameDecoder(const FrameDecoder &) = delete;
    FrameDecoder &operator=(const FrameDecoder &) = delete;

    // Any thread.
    void decode(QByteArray jpeg, double received);

private:
    void run();

    struct Job {
        QByteArray jpeg;
        double received = 0;
    };
    const QPointer<QObject> m_guard;
    const Done m_done;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::optional<Job> m_job;
    bool m_stopping = false;
    std::thread m_thread;
};
