#pragma once
#include "Support/SocketListener.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/socket.h>

// A stand-in on the speech service's socket that takes every connection and never answers,
// or answers the first command (the client's name) and then goes quiet. It lets go of its
// callers when it goes, and after holdFor in any case, so that a road that waits on it
// with no limit ends the test late instead of hanging it.
class SilentSpeechService {
public:
    enum class Mode { NeverAnswers, AnswersTheGreetingOnly };
    SilentSpeechService(const QString &path, Mode mode, std::chrono::milliseconds holdFor)
        : m_listener(path, [this, mode](int fd) { serve(fd, mode); })
    {
        m_holder = std::thread([this, holdFor] {
            std::unique_lock lock(m_lock);
            m_wake.wait_for(lock, holdFor, [this] { return m_done; });
            lock.unlock();
            m_listener.stop();
        });
    }
    ~SilentSpeechService()
    {
        {
            const std::lock_guard lock(m_lock);
            m_done = true;
        }
        m_wake.notify_all();
        m_holder.join();
    }
    [[nodiscard]] bool listening() const { return m_listener.listening(); }
    [[nodiscard]] int callers() const { return m_callers.load(); }

private:
    void serve(int fd, Mode mode)
    {
        ++m_callers;
        bool greeted = mode == Mode::NeverAnswers;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            if (!greeted && QByteArray(buffer, int(n)).contains("\r\n")) {
                greeted = true;
                (void)TestSockets::writeAll(fd, "208 OK CLIENT NAME SET\r\n");
            }
        }
    }

    SocketListener m_listener;
    std::atomic<int> m_callers{0};
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_holder;
};
