#pragma once
#include "Records/QuestionBox.h"
#include "Session/SessionController.h"
#include "Transport/QuestionStillFetch.h"

#include <QByteArray>
#include <QImage>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class RecognitionPool;

// The picture that goes to the model with a question: cut from a sharp still of the phone,
// from an imported or frozen picture, or from the sample page; the check that a crop holds
// question text; and the brightness marks that tell a dark picture. Main thread.
class QuestionPicture : public SessionController {
    Q_OBJECT
public:
    explicit QuestionPicture(SessionStore &store, QuestionStillFetch::Later later = {});
    ~QuestionPicture() override;

    // Tests run the still's time limit on a clock of their own.
    void setStillLater(QuestionStillFetch::Later later);

    // The question picture of a box, or of the whole view without one; nothing when no
    // picture can be had. A live phone picture asks the phone for a still and waits at most
    // 4.5 s for it, never falling back to the preview.
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> stillJPEG(std::optional<QuestionBox> box,
                                                                   std::optional<QImage> frozen);
    // A picture in hand cut to the padded box; the whole picture when the cut is black.
    [[nodiscard]] static std::optional<QByteArray> staticPreviewJPEG(const QImage &image,
                                                                     const std::optional<QuestionBox> &box);
    // The picture for a follow-up: nothing when none may go along or it holds no question text.
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> questionJPEGKeepingText(std::optional<QuestionBox> box);
    // Text recognition off the main thread, one check at a time.
    [[nodiscard]] QCoro::Task<bool> cropHasQuestionText(QByteArray jpeg);
    // The sample page lined up with the preview and cut to the box grown by 5 %.
    [[nodiscard]] std::optional<QByteArray> preparedStill(const QImage &picture, const std::optional<QuestionBox> &box);

    [[nodiscard]] static double previewStillMark(const QImage &image);
    [[nodiscard]] static double jpegStillMark(const QByteArray &jpeg);
    [[nodiscard]] static double rawByteMark(const QImage &image);

private:
    class Host;
    std::unique_ptr<Host> m_host;
    std::unique_ptr<QuestionStillFetch> m_fetch;
    std::unique_ptr<RecognitionPool> m_recognition;
};
