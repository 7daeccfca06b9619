#pragma once
#include "Gestures/Hand21.h"
#include "Imaging/HandDetector.h"
#include "Support/Clock.h"

#include <QImage>
#include <QList>
#include <QObject>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Looks for hands in preview frames on its own thread, so the main thread never waits for the
// models. Only the newest frame waits its turn: a frame handed in while another is being looked
// at replaces any frame still waiting. Results come back on the owner's thread with the
// generation they were handed in with, so the caller can drop stale ones. Each worker has a
// detector of its own, loaded on its thread from options.modelFolder, so the hands it follows
// are those of its own frames. A frame's time is the clock's steady time when it was handed in.
class HandWorker : public QObject {
    Q_OBJECT
public:
    explicit HandWorker(HandDetector::Options options, QObject *parent = nullptr);
    HandWorker(HandDetector::Options options, Clock clock, QObject *parent = nullptr);
    ~HandWorker() override; // a frame still waiting is dropped; the one in work is finished

    void submit(const QImage &frame, quint64 generation);

Q_SIGNALS:
    void handsFound(const QList<Hand21> &hands, quint64 generation);

private:
    void run();

    struct Job {
        QImage frame;
        quint64 generation = 0;
        double seconds = 0;
    };

    const HandDetector::Options m_options;
    const Clock m_clock;
    std::unique_ptr<HandDetector> m_detector; // made and used on the worker's thread only; null when it could not be made
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::optional<Job> m_waiting;
    bool m_stopping = false;
    std::thread m_thread;
};
