#pragma once
#include "Capture/PaperQuad.h"
#include "Imaging/QuestionTextGate.h"
#include "Pose/OCRTextBox.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

// Runs text recognition and paper finding off the main thread. Each use is single-flight: a
// request waits until the previous request of the same use is done, so every crop gets its
// own answer and in order (callers drop stale ones by their generations). Different uses run
// side by side on the pool's threads; a thread keeps its engines, so models load once.
// Awaiting resumes on the caller's (main) thread.
class RecognitionPool {
public:
    explicit RecognitionPool(int threads = 2);
    ~RecognitionPool(); // waits until all work handed in is done
    RecognitionPool(const RecognitionPool &) = delete;
    RecognitionPool &operator=(const RecognitionPool &) = delete;

    [[nodiscard]] int threads() const { return m_pool.maxThreadCount(); }

    [[nodiscard]] QCoro::Task<bool> hasQuestionText(QByteArray jpeg);
    [[nodiscard]] QCoro::Task<QuestionTextGate::PageInspection> multiShotInspect(QImage page);
    // Accurate text boxes of the picture with weak ones promoted, ready for the pose vote.
    [[nodiscard]] QCoro::Task<QList<OCRTextBox>> poseTextBoxes(QImage picture);
    [[nodiscard]] QCoro::Task<std::optional<PaperQuad>> findPaper(QImage picture);

private:
    // One use's requests, run one after another on a pool thread.
    struct Lane {
        std::mutex lock;
        std::deque<std::function<void()>> waiting;
        bool busy = false;
    };
    template <typename Fn>
    QCoro::Task<std::invoke_result_t<Fn>> inLane(Lane &lane, Fn fn);
    void post(Lane &lane, std::function<void()> job);

    Lane m_gate;
    Lane m_inspect;
    Lane m_pose;
    Lane m_paper;
    QThreadPool m_pool; // last: its threads end before the lanes they drain
};
