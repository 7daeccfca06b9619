#pragma once
#include <QObject>
#include <QString>

#include "Support/MainThread.h"

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

// Runs a record's reads and writes on a thread of its own, every one in the order handed in, so
// an fsync on a busy disk never holds up the caller, a later write never lands before an earlier
// one, and a read handed in after a write sees it. Unlike NewestSave nothing gives way: each
// piece of work may change only part of the record. What still waits when the owner goes is run
// before it is gone.
class OrderedWrites {
public:
    explicit OrderedWrites(QString threadName);
    ~OrderedWrites();
    OrderedWrites(const OrderedWrites &) = delete;
    OrderedWrites &operator=(const OrderedWrites &) = delete;

    // Runs work after everything handed in before; returns at once.
    void later(std::function<void()> work);
    // What run() hands back: co_await it on the main thread for work's result. Once context
    // is gone the result is dropped and the awaiting coroutine is never resumed, so nothing
    // wakes in an owner that went while its work waited.
    template <typename T>
    class Result {
    public:
        [[nodiscard]] bool await_ready() const noexcept { return m_state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { m_state->waiter = waiter; }
        T await_resume() { return std::move(*m_state->value); }

    private:
        friend class OrderedWrites;
        struct State { // touched on context's thread only
            std::optional<T> value;
            std::coroutine_handle<> waiter;
        };
        std::shared_ptr<State> m_state = std::make_shared<State>();
    };
    // The same as later(); work returns a value (never void).
    template <typename Work>
    [[nodiscard]] Result<std::invoke_result_t<Work>> run(QObject *context, Work work);
    // Returns once everything handed in before has run, waiting at most limit; whether it had.
    [[nodiscard]] bool flush(std::chrono::milliseconds limit);

private:
    void loop();

    const QString m_threadName;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::function<void()>> m_queue;
    quint64 m_handed = 0;
    quint64 m_ran = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

template <typename Work>
OrderedWrites::Result<std::invoke_result_t<Work>> OrderedWrites::run(QObject *context, Work work)
{
    using T = std::invoke_result_t<Work>;
    Result<T> result;
    later([state = result.m_state, guard = QPointer<QObject>(context), work = std::move(work)]() mutable {
        // The guard is looked at on context's thread only.
        postToMain(std::move(guard), [state, value = work()]() mutable {
            state->value = std::move(value);
            if (const std::coroutine_handle<> waiter = std::exchange(state->waiter, nullptr))
                waiter.resume();
        });
    });
    return result;
}
