#include "Imaging/RecognitionPool.h"

#include "Imaging/ImageWorkText.h"
#include "Imaging/PaperFinder.h"

#include <QCoroFuture>
#include <QFuture>

RecognitionPool::RecognitionPool(int threads)
    : m_gate(QtFuture::makeReadyFuture())
    , m_inspect(QtFuture::makeReadyFuture())
    , m_pose(QtFuture::makeReadyFuture())
    , m_paper(QtFuture::makeReadyFuture())
{
    m_pool.setMaxThreadCount(std::max(1, threads));
    // Idle threads would otherwise end after 30 s and take their loaded engines with them.
    m_pool.setExpiryTimeout(-1);
}

RecognitionPool::~RecognitionPool()
{
    m_pool.waitForDone();
}

template <typename Fn>
QFuture<std::invoke_result_t<Fn>> RecognitionPool::queue(QFuture<void> &tail, Fn fn)
{
    auto job = tail.then(&m_pool, std::move(fn));
    tail = QFuture<void>(job);
    return job;
}

QCoro::Task<bool> RecognitionPool::hasQuestionText(QByteArray jpeg)
{
    auto job = queue(m_gate, [jpeg] { return QuestionTextGate::hasQuestionText(jpeg); });
    co_return co_await job;
}

QCoro::Task<QuestionTextGate::PageInspection> RecognitionPool::multiShotInspect(QImage page)
{
    auto job = queue(m_inspect, [page] { return QuestionTextGate::multiShotInspect(page); });
    co_return co_await job;
}

QCoro::Task<QList<OCRTextBox>> RecognitionPool::poseTextBoxes(QImage picture)
{
    auto job = queue(m_pose, [picture] { return ImageWork::promotePoseBoxes(ImageWork::ocrTextBoxes(picture, true)); });
    co_return co_await job;
}

QCoro::Task<std::optional<PaperQuad>> RecognitionPool::findPaper(QImage picture)
{
    auto job = queue(m_paper, [picture] { return PaperFinder::detect(picture); });
    co_return co_await job;
}
