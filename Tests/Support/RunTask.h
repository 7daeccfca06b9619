#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <QtGlobal>

#include <functional>

#include "Support/WaitingPool.h"

#include <qcoro/qcorotask.h>

// Runs a coroutine to its end on the test's event loop; a stuck one ends the test binary
// rather than the CI job.
template <typename T>
T runTask(QCoro::Task<T> task, int watchdogMs = 20000)
{
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { qFatal("coroutine did not finish"); });
    watchdog.start(watchdogMs);
    return QCoro::waitFor(std::move(task));
}

// Keeps the event loop running until done() holds, for a condition another thread makes
// true (a loopback peer got its request); false after timeoutMs.
inline bool runUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Lets the work of the shared pool and of the desk's waiting pool end and hands what it posts
// back to the main thread, round after round while those results start new work; false if work
// still runs after timeoutMs.
inline bool settlePool(int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    const auto busy = [] {
        return QThreadPool::globalInstance()->activeThreadCount() > 0 || WaitingPool::shared().activeThreadCount() > 0;
    };
    do {
        for (QThreadPool *pool : {QThreadPool::globalInstance(), &WaitingPool::shared()}) {
            if (!pool->waitForDone(int(qMax<qint64>(timeoutMs - clock.elapsed(), 0))))
                return false;
        }
        QCoreApplication::processEvents();
    } while (busy());
    return true;
}
