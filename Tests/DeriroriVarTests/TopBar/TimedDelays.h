#pragma once
#include "Session/SessionDelay.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

// Delayed calls on a clock of the test's own: advance() runs, in time order, every call whose
// time has come, and skips one whose guard is gone, as a timer would.
struct TimedDelays {
    struct Call {
        std::chrono::milliseconds due;
        QPointer<QObject> guard;
        std::function<void()> run;
    };
    SessionDelay delay()
    {
        return [this](std::chrono::milliseconds after, QObject *guard, std::function<void()> call) {
            waiting.push_back({now + after, guard, std::move(call)});
            asked.push_back(after);
        };
    }
    void advance(double seconds)
    {
        now += std::chrono::milliseconds(qRound64(seconds * 1000));
        for (;;) {
            auto next = std::min_element(waiting.begin(), waiting.end(),
                                         [](const Call &a, const Call &b) { return a.due < b.due; });
            if (next == waiting.end() || next->due > now)
                return;
            const Call call = *next;
            waiting.erase(next);
            if (call.guard)
                call.run();
        }
    }
    std::chrono::milliseconds now{0};
    std::vector<Call> waiting;
    std::vector<std::chrono::milliseconds> asked;
};
