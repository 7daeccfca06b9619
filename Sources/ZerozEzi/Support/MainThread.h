#pragma once
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <utility>

// Hands a value from a worker thread to receiver's thread. The call is dropped when the
// receiver is gone by then; workers never touch the receiver themselves.
template <typename Fn>
void postTo(QObject *receiver, Fn &&fn)
{
    QPointer<QObject> guard(receiver);
    QMetaObject::invokeMethod(
        receiver ? receiver : QCoreApplication::instance(),
        [guard, f = std::forward<Fn>(fn)]() mutable {
            if (guard)
                f();
        },
        Qt::QueuedConnection);
}

// The same for a worker that may outlive a main-thread receiver: the guard is made by the
// caller before the work starts and is only looked at on the main thread, so the worker
// never touches a receiver that may already be gone.
template <typename Fn>
void postToMain(QPointer<QObject> guard, Fn &&fn)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard = std::move(guard), f = std::forward<Fn>(fn)]() mutable {
            if (guard)
                f();
        },
        Qt::QueuedConnection);
}
