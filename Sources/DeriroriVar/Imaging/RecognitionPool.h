#pragma once
#include "Capture/PaperQuad.h"
#include "Imaging/QuestionTextGate.h"
#include "Pose/OCRTextBox.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <optional>

// Runs text recognition and paper finding off the main thread. Each use is single-flight: a
// request waits until the previous request of the same use is done, so every crop gets its
// own answer and in order (callers drop stale ones by their generations). Different uses run
// side by side on the pool's threads; a thread keeps its engines, so models load once.
// Awaiting resumes on the caller's (main) thread.
class RecognitionPool {
public:
    explicit RecognitionPool(int threads = 2);
    ~RecognitionPool(); // waits for the work in flight
    RecognitionPool(const RecognitionPool &) = delete;
    RecognitionPool &operator=(const RecognitionPool &) = delete;

    [[nodiscard]] int threads() const { return m_pool.maxThreadCount(); }

    [[nodiscard]] QCoro::Task<bool> hasQuestionText(QByteArray jpeg);
    [[nodiscard]] QCoro::Task<QuestionTextGate::PageInspection> multiShotInspect(QImage page);
    // Accurate text boxes of the picture with weak ones promoted, ready for the pose vote.
    [[nodiscard]] QCoro::Task<QList<OCRTextBox>> poseTextBoxes(QImage picture);
    [[nodiscard]] QCoro::Task<std::optional<PaperQuad>> findPaper(QImage picture);

private:
    template <typename Fn>
    QFuture<std::invoke_result_t<Fn>> queue(QFuture<void> &tail, Fn fn);

    QThreadPool m_pool;
    QFuture<void> m_gate;
    QFuture<void> m_inspect;
    QFuture<void> m_pose;
    QFuture<void> m_paper;
};
