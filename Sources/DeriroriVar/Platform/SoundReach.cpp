#include "Platform/SoundReach.h"

#include "Platform/ProcessEnd.h"
#include "Support/MainThread.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QList>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>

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
    QList<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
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

} // namespace

namespace SoundReach {
namespace {

// Starts the reach unless it started already; whether this call started it.
bool beginHere()
{
    Reach &r = reach();
    {
        const std::lock_guard hold(r.lock);
        if (std::exchange(r.started, true))
            return false;
    }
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
    return true;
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
