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
