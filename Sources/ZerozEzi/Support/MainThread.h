#pragma once
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <utility>

#include "Support/WaitingPool.h"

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

// Runs blocking work on the desk's waiting pool and hands its result to done on the main
// thread, unless context is gone by then (the guard is made here, before the work starts).
//
// Nothing that can wait on the outside world (a socket, a child process, a bus, the network, a
// slow disk) or run long goes on QThreadPool::globalInstance() or a bare QtConcurrent::run: Qt's
// raster painter splits a large fill into tasks on that pool and waits for them on the main
// thread, and the pool has one thread per core, so two waits there freeze every frame of a
// two-core machine. Such work runs here, on a thread of its own, or asynchronously (QProcess,
// QLocalSocket signals); only short computations use the shared pool.
template <typename Work, typename Done>
void runOffMain(QObject *context, Work work, Done done)
{
    WaitingPool::shared().start(
        [guard = QPointer<QObject>(context), work = std::move(work), done = std::move(done)]() mutable {
            auto result = work();
            postToMain(std::move(guard),
                       [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
        });
}
