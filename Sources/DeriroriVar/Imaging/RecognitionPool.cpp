/*
 * Queues recognition work per use and lets callers await the answer. The public methods wrap their
 * work in a closure and send it through inLane() to post(), which either starts a pool runnable or
 * appends to the lane's queue. A running lane takes its next job from that queue until none is
 * left.
 */
#include "Imaging/RecognitionPool.h"

#include "Imaging/ImageWorkText.h"
#include "Imaging/PaperFinder.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <memory>

RecognitionPool::RecognitionPool(int threads)
{
    m_pool.setMaxThreadCount(std::max(1, threads));
    // Idle threads would otherwise end after 30 s and take their loaded engines with them.
    m_pool.setExpiryTimeout(-1);
}

RecognitionPool::~RecognitionPool()
{
    // Queued jobs are finished too, since the runnables drain their lanes; no job may outlive the
    // lane it refers to.
    m_pool.waitForDone();
}

void RecognitionPool::post(Lane &lane, std::function<void()> job)
{
    {
        const std::lock_guard guard(lane.lock);
        if (lane.busy) {
            lane.waiting.push_back(std::move(job));
            return;
        }
        lane.busy = true;
    }
    // The runnable drains the lane, so a use never holds more than one pool thread.
    m_pool.start([&lane, job = std::move(job)]() mutable {
        for (;;) {
            job();
            // Locked only after the job, so requests can queue while it runs. The empty check and
            // the clearing of busy share one lock; otherwise a job posted between them would wait
            // with no thread to run it.
            const std::lock_guard guard(lane.lock);
            if (lane.waiting.empty()) {
                lane.busy = false;
                return;
            }
            job = std::move(lane.waiting.front());
            lane.waiting.pop_front();
        }
    });
}

template <typename Fn>
QCoro::Task<std::invoke_result_t<Fn>> RecognitionPool::inLane(Lane &lane, Fn fn)
{
    using Result = std::invoke_result_t<Fn>;
    // Shared because std::function needs a copyable closure and QPromise can only be moved.
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> answer = promise->future();
    post(lane, [promise, fn = std::move(fn)] {
        promise->start();
        promise->addResult(fn());
        promise->finish();
    });
    co_return co_await answer;
}

QCoro::Task<bool> RecognitionPool::hasQuestionText(QByteArray jpeg)
{
    // Captured by value, as the closure may still wait in the lane when the caller's own copy is
    // gone.
    return inLane(m_gate, [jpeg] { return QuestionTextGate::hasQuestionText(jpeg); });
}

QCoro::Task<QuestionTextGate::PageInspection> RecognitionPool::multiShotInspect(QImage page)
{
    return inLane(m_inspect, [page] { return QuestionTextGate::multiShotInspect(page); });
}

QCoro::Task<QList<OCRTextBox>> RecognitionPool::poseTextBoxes(QImage picture)
{
    return inLane(m_pose, [picture] { return ImageWork::promotePoseBoxes(ImageWork::ocrTextBoxes(picture, true)); });
}

QCoro::Task<std::optional<PaperQuad>> RecognitionPool::findPaper(QImage picture)
{
    return inLane(m_paper, [picture] { return PaperFinder::detect(picture); });
}
