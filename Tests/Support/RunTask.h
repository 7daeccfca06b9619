#pragma once
#include <QObject>
#include <QTimer>
#include <QtGlobal>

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
