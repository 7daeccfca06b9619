#pragma once
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

// A main-thread call after a delay, dropped when its guard is gone first. Controllers take one
// so that tests run their timers on a clock of their own.
using SessionDelay = std::function<void(std::chrono::milliseconds delay, QObject *guard, std::function<void()> call)>;

namespace SessionDelays {
// A single-shot timer on the main thread.
[[nodiscard]] inline SessionDelay timer()
{
    return [](std::chrono::milliseconds delay, QObject *guard, std::function<void()> call) {
        QTimer::singleShot(delay, guard, std::move(call));
    };
}
}
