#include "AsyncLock.h"

#include <QMetaObject>

struct AsyncLock::State {
    bool held = false;
    bool gone = false;
    std::deque<std::coroutine_handle<>> waiting;
    QObject handOver; // queued resumptions die with it
};

AsyncLock::AsyncLock()
    : m_state(std::make_shared<State>())
{
}

AsyncLock::~AsyncLock()
{
    m_state->gone = true;
    m_state->waiting.clear();
}

AsyncLock::Hold &AsyncLock::Hold::operator=(Hold &&other) noexcept
{
    if (this != &other) {
        if (m_state)
            release(m_state);
        m_state = std::move(other.m_state);
    }
    return *this;
}

AsyncLock::Hold::~Hold()
{
    if (m_state)
        release(m_state);
}

void AsyncLock::Turn::await_suspend(std::coroutine_handle<> waiter)
{
    state->waiting.push_back(waiter);
}

QCoro::Task<AsyncLock::Hold> AsyncLock::hold()
{
    if (m_state->held)
        co_await Turn{m_state.get()}; // release() hands the lock straight to us, while we live
    else
        m_state->held = true;
    co_return Hold(m_state);
}

bool AsyncLock::isHeld() const
{
    return m_state->held;
}

void AsyncLock::release(const std::shared_ptr<State> &state)
{
    if (state->gone || state->waiting.empty()) {
        state->held = false;
        return;
    }
    // The next waiter runs from the event loop, not inside the releasing coroutine's frame.
    const std::coroutine_handle<> next = state->waiting.front();
    state->waiting.pop_front();
    QMetaObject::invokeMethod(
        &state->handOver,
        [next, raw = state.get()] {
            if (!raw->gone)
                next.resume();
        },
        Qt::QueuedConnection);
}
