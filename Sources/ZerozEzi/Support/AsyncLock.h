#pragma once
#include <QObject>

#include <coroutine>
#include <deque>
#include <memory>

#include <qcoro/qcorotask.h>

// One holder at a time among the coroutines of one thread, the others waiting their turn in
// the order they asked; a turn that spans awaits stays whole. Not for use across threads.
// When the lock goes away, waiters are never resumed and holders release into nothing, so a
// task of a dead owner ends at its next await without touching it.
class AsyncLock {
    struct State;

public:
    // Held until destroyed (or moved from).
    class Hold {
    public:
        Hold() = default;
        Hold(Hold &&other) noexcept = default;
        Hold &operator=(Hold &&other) noexcept;
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        ~Hold();

    private:
        friend class AsyncLock;
        explicit Hold(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    AsyncLock();
    ~AsyncLock();
    AsyncLock(const AsyncLock &) = delete;
    AsyncLock &operator=(const AsyncLock &) = delete;

    // Resumes once this caller's turn has come.
    [[nodiscard]] QCoro::Task<Hold> hold();
    [[nodiscard]] bool isHeld() const;

private:
    struct Turn {
        State *state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter);
        void await_resume() const noexcept {}
    };
    static void release(const std::shared_ptr<State> &state);

    std::shared_ptr<State> m_state;
};
