#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Jobs handed over one after another run one at a time, in that order, on one named
// background thread that lives as long as the process (like a serial dispatch queue).
class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;
    ~SerialQueue(); // never joins: the thread is detached and ends with the process

    void post(std::function<void()> job);

private:
    struct State {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> jobs;
    };
    static void loop(const std::shared_ptr<State> &state);
    std::shared_ptr<State> m_state;
};
