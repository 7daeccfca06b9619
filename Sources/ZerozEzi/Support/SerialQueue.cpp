/*
 * Feeds jobs to a detached thread through a State that both sides hold by shared pointer. That
 * shared hold lets the worker go on with queued jobs after the SerialQueue object is gone.
 */
#include "SerialQueue.h"

#include <pthread.h>

SerialQueue::SerialQueue(std::string name)
    : m_state(std::make_shared<State>())
{
    std::thread worker([state = m_state, name = std::move(name)] {
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); // the kernel keeps 15 bytes
        loop(state);
    });
    worker.detach();
}

SerialQueue::~SerialQueue() = default;

void SerialQueue::post(std::function<void()> job)
{
    {
        std::lock_guard guard(m_state->mutex);
        m_state->jobs.push_back(std::move(job));
    }
    m_state->ready.notify_one();
}

void SerialQueue::loop(const std::shared_ptr<State> &state)
{
    for (;;) {
        // Declared inside the loop so that a finished job and its captures are destroyed before
        // the next wait.
        std::function<void()> job;
        {
            std::unique_lock lock(state->mutex);
            state->ready.wait(lock, [&] { return !state->jobs.empty(); });
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        job();
    }
}
