#pragma once
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Runs saves on a thread of its own, so writing a large file never holds up the caller. Only
// the newest save waits its turn: one handed in while another runs replaces any still waiting.
// Saves run one at a time in the order they were handed in, so an older one never lands after
// a newer one; the one waiting when the saver goes is run before it is gone.
class NewestSave {
public:
    explicit NewestSave(QString threadName);
    ~NewestSave();
    NewestSave(const NewestSave &) = delete;
    NewestSave &operator=(const NewestSave &) = delete;

    void save(std::function<void()> write);
    // Returns once every save handed in before has run or given way to a newer one that ran.
    void flush();
    // The same, waiting at most limit; whether they had.
    [[nodiscard]] bool flush(std::chrono::milliseconds limit);

private:
    void run();

    const QString m_threadName;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::function<void()> m_waiting;
    quint64 m_handed = 0; // saves handed in
    quint64 m_ran = 0;    // the count at the newest save that ran
    bool m_stopping = false;
    std::thread m_thread;
};
