/*
 * Keeps one crop-quality event open for a while so that later moments can still amend it, then
 * writes it to the store. The note methods fill an OpenBox on the caller's thread and pass it to
 * Core::run; report then stamps it, closes the previous event and starts the hold. noteLLM and
 * noteCleared change the open event, and finalize writes it if its generation still matches. The
 * open event and the generation have no lock: they rely on all bodies running one at a time on the
 * queue, or inline on the caller's thread.
 */
#include "CropqRecorder.h"

#include <QUuid>

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

// Shared ownership exists for armFor, whose outside timer may outlast the recorder and so holds
// only a weak reference.
struct CropqRecorder::Core : std::enable_shared_from_this<Core> {
    using Steady = std::chrono::steady_clock;

    std::shared_ptr<CropqStore> store;
    bool inlineRun = false;
    Arm arm;

    std::mutex clockLock;
    Clock now;

    // Touched only by bodies running on the queue (or inline).
    std::optional<OpenBox> open;
    // The first event gets 1. A timer carries the number it was armed for, so one left over from
    // event 5 finds event 6 open and does nothing.
    int generation = 0;

    // The serial queue.
    std::mutex queueLock;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    // Keyed by due time, so the first entry is the next one due; two entries may share a time.
    std::multimap<Steady::time_point, std::function<void()>> timed;
    bool stopping = false;
    std::thread worker;
    std::thread::id workerId;

    // Joining here, before any member is destroyed, is what lets queued tasks hold a plain pointer
    // to the core. Tasks already queued still run, but timers not yet due are dropped, so an open
    // event is written only if finalizeOpen was called before.
    ~Core()
    {
        {
            const std::lock_guard guard(queueLock);
            stopping = true;
        }
        wake.notify_one();
        if (worker.joinable())
            worker.join();
    }

    // The clock is called with clockLock held, so it must not call setNow itself.
    QDateTime currentTime()
    {
        const std::lock_guard guard(clockLock);
        return now ? now() : QDateTime::currentDateTimeUtc();
    }

    bool onQueue() const { return std::this_thread::get_id() == workerId; }

    void post(std::function<void()> task)
    {
        {
            const std::lock_guard guard(queueLock);
            if (stopping)
                return;
            tasks.push_back(std::move(task));
        }
        wake.notify_one();
    }

    void postAfter(qint64 ms, std::function<void()> task)
    {
        {
            const std::lock_guard guard(queueLock);
            if (stopping)
                return;
            timed.emplace(Steady::now() + std::chrono::milliseconds(ms), std::move(task));
        }
        wake.notify_one();
    }

    // A body started from the queue runs at once, inside the current task and ahead of whatever is
    // waiting.
    void run(std::function<void()> body)
    {
        if (inlineRun || onQueue())
            body();
        else
            post(std::move(body));
    }

    // Plain tasks go before due timers, and stopping is looked at only when neither is ready,
    // which drains the queue before the thread ends. The lock is released around each task so that
    // it can post more work. After any wake-up everything is checked again, so a spurious one or a
    // newly added earlier timer needs no special care.
    void loop()
    {
        std::unique_lock guard(queueLock);
        while (true) {
            if (!tasks.empty()) {
                auto task = std::move(tasks.front());
                tasks.pop_front();
                guard.unlock();
                task();
                guard.lock();
                continue;
            }
            if (!timed.empty() && timed.begin()->first <= Steady::now()) {
                auto task = std::move(timed.begin()->second);
                timed.erase(timed.begin());
                guard.unlock();
                task();
                guard.lock();
                continue;
            }
            if (stopping)
                return;
            if (timed.empty())
                wake.wait(guard);
            else
                wake.wait_until(guard, timed.begin()->first);
        }
    }

    // While recording is off nothing is opened. Id and time are set here, on the queue, so the
    // time is that of processing, not of the call.
    void report(OpenBox box)
    {
        if (!store->isEnabled())
            return;
        box.eventId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        box.ts = currentTime();
        if (open) {
            // With the open event at 100000 ms and the new one at 112500, reboxMs is 12500; at
            // 120000 it stays empty, as it does when the clock has gone backwards.
            const qint64 ms = open->ts.msecsTo(box.ts);
            if (ms >= 0 && ms < holdMs)
                open->reboxMs = ms;
            write(*open);
        }
        box.gen = ++generation;
        open = std::move(box);
        armFor(generation);
    }

    // An event that does not fit the line limit even without its trace is skipped silently.
    void write(const OpenBox &box)
    {
        if (const std::optional<QString> line = box.jsonLine(store->installId()))
            store->append(*line);
    }

    void armFor(int gen);

    // A generation that no longer matches means that the event was already replaced. With
    // recording off the event is discarded unwritten.
    void finalize(int gen)
    {
        if (!open || open->gen != gen)
            return;
        if (store->isEnabled())
            write(*open);
        open.reset();
    }
};

void CropqRecorder::Core::armFor(int gen)
{
    if (inlineRun)
        return;
    Core *self = this;
    if (!arm) {
        // Timed work dies with the queue, so it may point at the core directly.
        postAfter(holdMs, [self, gen] { self->finalize(gen); });
        return;
    }
    // A fire that comes after the recorder is gone does nothing.
    std::weak_ptr<Core> weak = weak_from_this();
    // fire may come on any thread, so it only posts; finalize itself must run on the queue.
    arm(holdMs, [weak, gen] {
        if (const auto core = weak.lock())
            core->post([raw = core.get(), gen] { raw->finalize(gen); });
    });
}

CropqRecorder::CropqRecorder(std::shared_ptr<CropqStore> store, Options options)
    : m_core(std::make_shared<Core>())
{
    m_core->store = std::move(store);
    m_core->inlineRun = options.sync;
    m_core->now = std::move(options.now);
    m_core->arm = std::move(options.arm);
    if (!m_core->inlineRun) {
        Core *core = m_core.get();
        std::promise<void> started;
        m_core->worker = std::thread([core, &started] {
            core->workerId = std::this_thread::get_id();
            started.set_value();
            core->loop();
        });
        // Waiting here makes workerId visible before onQueue can read it, and keeps started alive
        // while the new thread refers to it.
        started.get_future().wait();
    }
}

CropqRecorder::~CropqRecorder() = default;

QString CropqRecorder::dropReason(const QString &reason)
{
    return reason == u"hand_lost" ? reason : QStringLiteral("released_unformed");
}

CropqStore &CropqRecorder::store() const
{
    return *m_core->store;
}

void CropqRecorder::setNow(Clock now)
{
    const std::lock_guard guard(m_core->clockLock);
    m_core->now = std::move(now);
}

void CropqRecorder::noteSent(const CropqSnap &snap, const CropqRect &rect, const CropqContext &ctx,
                             const QString &ocrGate, const CropqLLM &llm)
{
    OpenBox box;
    box.kind = QStringLiteral("box_sent");
    box.snap = snap;
    box.box = rect;
    box.ctx = ctx;
    box.llm = llm;
    box.ocrGate = ocrGate;
    m_core->run([core = m_core.get(), box] { core->report(box); });
}

// The box stays unset, and the rating is marked as not asked for, so noteLLM will pass this event
// by.
void CropqRecorder::noteDropped(const CropqSnap &snap, const QString &reason, const CropqContext &ctx)
{
    OpenBox box;
    box.kind = QStringLiteral("box_dropped");
    box.snap = snap;
    box.ctx = ctx;
    box.dropReason = dropReason(reason);
    box.llm = CropqLLM::na();
    box.ocrGate = QStringLiteral("none");
    m_core->run([core = m_core.get(), box] { core->report(box); });
}

void CropqRecorder::noteOCR(const CropqSnap &snap, const CropqRect &rect, const CropqContext &ctx, qint64 chars)
{
    OpenBox box;
    box.kind = QStringLiteral("ocr_rejected");
    box.snap = snap;
    box.box = rect;
    box.ctx = ctx;
    box.llm = CropqLLM::na();
    box.ocrChars = chars;
    box.ocrGate = QStringLiteral("reject");
    m_core->run([core = m_core.get(), box] { core->report(box); });
}

// Only a sent box whose tag is "missing" takes a rating. Storing one with another tag ends the
// wait, so a second rating is ignored.
void CropqRecorder::noteLLM(const CropqLLM &llm, const QString &model)
{
    m_core->run([core = m_core.get(), llm, model] {
        if (!core->open || core->open->kind != u"box_sent" || core->open->llm.tag != u"missing")
            return;
        core->open->llm = llm;
        core->open->model = model;
    });
}

// The first clearing within the hold counts; later ones leave clearedMs as it is.
void CropqRecorder::noteCleared()
{
    m_core->run([core = m_core.get()] {
        if (!core->open)
            return;
        const qint64 ms = core->open->ts.msecsTo(core->currentTime());
        if (ms >= 0 && ms < holdMs && !core->open->clearedMs)
            core->open->clearedMs = ms;
    });
}

void CropqRecorder::finalizeOpen()
{
    // The generation is read when the body runs, so this closes the event open then, including one
    // queued just before this call.
    m_core->run([core = m_core.get()] { core->finalize(core->generation); });
}

void CropqRecorder::setRecording(bool on)
{
    // On the queue this comes after notes posted earlier; lines they wrote go when the store
    // deletes its file.
    m_core->run([core = m_core.get(), on] {
        if (!on) {
            core->open.reset();
            ++core->generation;
        }
        core->store->setEnabled(on);
    });
}

void CropqRecorder::sync(const std::function<void()> &body)
{
    // On the queue itself, waiting for a posted task would block forever, so the body runs
    // directly.
    if (m_core->inlineRun || m_core->onQueue()) {
        body();
        return;
    }
    std::promise<void> done;
    // Capturing by reference works because this call does not return before the task has finished.
    m_core->post([&body, &done] {
        body();
        done.set_value();
    });
    done.get_future().wait();
}
