#include "Platform/SoundReach.h"

#include "Platform/ProcessEnd.h"
#include "Platform/SoundServer.h"
#include "Support/MainThread.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QList>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace {

struct Reach {
    std::mutex lock;
    std::condition_variable cameBack;
    bool started = false;
    bool done = false;
    bool unanswered = false; // the first ask found no server, and none has answered since
    QList<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> unansweredWaiting;
};

Reach &reach()
{
    static Reach r;
    return r;
}

std::atomic<int> &waits()
{
    static std::atomic<int> count{0};
    return count;
}

// Qt's sound back end is freed by the process's exit handlers, under its own sound thread still
// releasing a connection that failed or a thread a stopped server holds inside the library, and
// the sound library then aborts on its state. So a process that began the reach ends without
// those handlers: they run in the reverse order of their making, so the end is made again as
// the application object goes (after anything of Qt's sound is made) and then runs first.
void endFirstFromNowOn()
{
    ProcessEnd::withoutHandlersFromNowOn();
}

void hand(const QPointer<QObject> &context, std::function<void()> ready)
{
    if (context)
        postTo(context.data(), std::move(ready));
}

bool onMainThread()
{
    const auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

namespace SoundReach {
namespace {

// Qt's sound back end meets the server once, when it is made, and never again if none answered
// then: on the main thread, it is made only once something takes connections at the server's
// socket, looked at every second until then.
void meetServer(Reach &r);

// Starts the reach unless it started already; whether this call started it.
bool beginHere()
{
    Reach &r = reach();
    {
        const std::lock_guard hold(r.lock);
        if (std::exchange(r.started, true))
            return false;
    }
    if (!onMainThread() || SoundServer::takesConnections()) {
        meetServer(r);
        return true;
    }
    {
        const std::lock_guard hold(r.lock);
        r.unanswered = true;
        for (auto &[waitingContext, told] : std::exchange(r.unansweredWaiting, {}))
            hand(waitingContext, std::move(told));
    }
    auto *look = new QTimer(QCoreApplication::instance());
    look->setInterval(1000);
    QObject::connect(look, &QTimer::timeout, look, [look, &r] {
        if (!SoundServer::takesConnections())
            return;
        look->deleteLater();
        look->stop();
        {
            const std::lock_guard hold(r.lock);
            r.unanswered = false;
        }
        meetServer(r);
    });
    look->start();
    return true;
}

void meetServer(Reach &r)
{
    // The thread keeps its event loop, so what Qt's sound back end schedules for itself (a new
    // try after the server went away) still runs; it is never joined.
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("voze-sound"));
    auto *context = new QObject;
    context->moveToThread(thread);
    thread->start();
    // Once before Qt's sound back end is made (a reach that never comes back holds it half
    // made), once after, and once as the application object goes.
    endFirstFromNowOn();
    qAddPostRoutine(endFirstFromNowOn);
    QMetaObject::invokeMethod(context, [&r] {
        {
            const Wait wait;
            (void)QMediaDevices::audioInputs();
        }
        endFirstFromNowOn();
        const std::lock_guard hold(r.lock);
        r.done = true;
        r.cameBack.notify_all();
        for (auto &[waitingContext, ready] : std::exchange(r.waiting, {}))
            hand(waitingContext, std::move(ready));
    });
}

} // namespace

void begin()
{
    (void)beginHere();
}

bool reached(int waitMs)
{
    const bool began = beginHere();
    // The main thread answers from what is known: a server that is slow to answer would hold
    // the window for as long as it waited.
    const bool onMain = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    const int limitMs = onMain ? 0 : began ? std::max(waitMs, firstLimitMs) : std::max(0, waitMs);
    Reach &r = reach();
    std::unique_lock hold(r.lock);
    return r.cameBack.wait_for(hold, std::chrono::milliseconds(limitMs), [&r] { return r.done; });
}

void whenReached(QObject *context, std::function<void()> ready)
{
    begin();
    Reach &r = reach();
    const std::lock_guard hold(r.lock);
    if (r.done)
        hand(context, std::move(ready));
    else
        r.waiting.append({context, std::move(ready)});
}

bool unanswered()
{
    Reach &r = reach();
    const std::lock_guard hold(r.lock);
    return r.unanswered;
}

void whenUnanswered(QObject *context, std::function<void()> told)
{
    begin();
    Reach &r = reach();
    const std::lock_guard hold(r.lock);
    if (r.unanswered)
        hand(context, std::move(told));
    else if (!r.done)
        r.unansweredWaiting.append({context, std::move(told)});
}

Wait::Wait()
{
    ++waits();
}

Wait::~Wait()
{
    --waits();
}

bool waiting()
{
    return waits().load() > 0;
}

} // namespace SoundReach
