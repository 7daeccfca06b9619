/*
 * Supplies the JPEG that goes with a question. stillJPEG tries a frozen picture, then an imported
 * one, then the sample page, and asks the phone for a still when none of these applies.
 * questionJPEGKeepingText puts two gates around it: whether a picture may go along at all, and
 * whether the result holds question text. The phone's still comes through a fetch object that
 * reaches the session through the small host class here.
 */
#include "Capture/QuestionPicture.h"

#include "Capture/QuestionStill.h"
#include "Imaging/DebugPictures.h"
#include "Imaging/ImageWorkPictures.h"
#include "Imaging/QuestionStillCrop.h"
#include "Imaging/RecognitionPool.h"
#include "Imaging/StillMarks.h"
#include "Session/SessionStore.h"
#include "Support/LiveProof.h"
#include "Transport/PendingStill.h"

#include <QPointer>

// Gives the still fetch its way to the store: the slot for the awaited still, the note line and
// the stream to the phone. It holds a plain reference, so the store must outlive it.
class QuestionPicture::Host : public QuestionStillFetch::Host
{
public:
    explicit Host(SessionStore &store) : m_store(store) {}
    PendingStill &pendingStill() override { return m_store.picture().pendingStill; }
    void setStillNote(const QString &note) override { m_store.link()->setStillNote(note); }
    void sendToPhone(const QJsonObject &message) override { m_store.stream().send(message); }

private:
    SessionStore &m_store;
};

// The host is made before the fetch, which is built on it. The members are declared in this order
// too, so the fetch is destroyed before its host.
QuestionPicture::QuestionPicture(SessionStore &store, QuestionStillFetch::Later later)
    : SessionController(store)
    , m_host(std::make_unique<Host>(store))
    , m_fetch(std::make_unique<QuestionStillFetch>(*m_host, std::move(later)))
    , m_recognition(std::make_unique<RecognitionPool>(1))
{
}

// Defined here because the header only forward-declares Host and RecognitionPool, and unique_ptr
// needs the full types to delete them.
QuestionPicture::~QuestionPicture() = default;

// Destroys the old fetch, so call it while no stillJPEG is waiting on one. The host is kept.
void QuestionPicture::setStillLater(QuestionStillFetch::Later later)
{
    m_fetch = std::make_unique<QuestionStillFetch>(*m_host, std::move(later));
}

QCoro::Task<std::optional<QByteArray>> QuestionPicture::stillJPEG(std::optional<QuestionBox> box,
                                                                  std::optional<QImage> frozen)
{
    // A frozen picture wins over whatever the board shows now.
    if (frozen)
        co_return staticPreviewJPEG(*frozen, box);
    SessionStore &s = store();
    if (s.link()->staticImportActive() && s.picture().staticImportFrame)
        co_return staticPreviewJPEG(*s.picture().staticImportFrame, box);
    if (s.link()->usingSample()) {
        const std::optional<QImage> frame = s.link()->frame();
        if (!frame)
            co_return std::nullopt;
        const std::optional<QByteArray> prepared = preparedStill(*frame, box);
        // If the lined-up cut fails, the whole sample frame goes instead, without regard to the
        // box.
        if (prepared)
            co_return prepared;
        co_return ImageWork::jpeg(*frame, QuestionStill::uploadQuality);
    }
    const DeskSettings &settings = s.records()->settings();
    // Box, rotation, flips and preview are gathered before the wait, so the still is matched to
    // the view as it was when asked for, even if the settings change meanwhile.
    StillTaken taken;
    if (box)
        taken.box = box->rect;
    taken.rotation = int(settings.rotation);
    taken.flipV = settings.flipV;
    taken.flipH = settings.flipH;
    taken.preview = QSize(int(s.link()->frameWidth()), int(s.link()->frameHeight()));
    // Without a frame the preview is a null image and the fetch still runs.
    taken.previewPicture = s.link()->frame().value_or(QImage());
    const std::optional<QByteArray> crop = co_await m_fetch->fetch(taken);
    co_return crop;
}

std::optional<QByteArray> QuestionPicture::staticPreviewJPEG(const QImage &image, const std::optional<QuestionBox> &box)
{
    return QuestionStillCrop::fromPicture(image, box ? std::optional<QRectF>(box->rect) : std::nullopt);
}

QCoro::Task<std::optional<QByteArray>> QuestionPicture::questionJPEGKeepingText(std::optional<QuestionBox> box)
{
    SessionStore &s = store();
    bool transcriptHasPicture = false;
    for (const ChatMessage &message : s.chat()->messages())
        transcriptHasPicture = transcriptHasPicture || message.image.has_value();
    const bool live = !s.link()->usingSample();
    // A live or imported picture may go along. The plain sample page needs a non-empty box and a
    // picture already in the transcript; a box in a text-only chat gives nothing.
    const bool mayGo = live || s.link()->staticImportActive() || (box && !box->rect.isEmpty() && transcriptHasPicture);
    if (!mayGo)
        co_return std::nullopt;
    QPointer<QuestionPicture> self(this);
    const std::optional<QByteArray> jpeg = co_await stillJPEG(box, std::nullopt);
    // Recognition belongs to this object, so it must still exist after the wait for the still.
    if (!self || !jpeg)
        co_return std::nullopt;
    // After this wait only local values are used, so self is not tested again.
    const bool hasText = co_await cropHasQuestionText(*jpeg);
    if (!hasText)
        co_return std::nullopt;
    co_return jpeg;
}

// The bytes are taken by value because a coroutine outlives the call that starts it; a reference
// could dangle while recognition runs.
QCoro::Task<bool> QuestionPicture::cropHasQuestionText(QByteArray jpeg)
{
    const bool hasText = co_await m_recognition->hasQuestionText(std::move(jpeg));
    co_return hasText;
}

// Lines the picture up with the current frame and its size. In stillJPEG the sample frame is
// passed in as the picture too, so both sides are then the same image.
std::optional<QByteArray> QuestionPicture::preparedStill(const QImage &picture, const std::optional<QuestionBox> &box)
{
    SessionStore &s = store();
    const QSize preview(int(s.link()->frameWidth()), int(s.link()->frameHeight()));
    const auto prepared = QuestionStillCrop::prepared(picture, box ? std::optional<QRectF>(box->rect) : std::nullopt,
                                                      preview, s.link()->frame().value_or(QImage()));
    // Logged only when the picture was really changed to fit: 1000x1400 aligned to 800x1120 over a
    // 400x560 preview gives "1000x1400->800x1120 preview=400x560".
    if (prepared.wasAligned) {
        LiveProof::appendLocked(QStringLiteral("status still_align %1x%2->%3x%4 preview=%5x%6\n")
                                    .arg(picture.width())
                                    .arg(picture.height())
                                    .arg(prepared.aligned.width())
                                    .arg(prepared.aligned.height())
                                    .arg(preview.width())
                                    .arg(preview.height()));
        // The extra encoding is done for debugging alone; the returned JPEG does not depend on it.
        if (DebugPictures::enabled()) {
            if (const auto aligned = ImageWork::jpeg(prepared.aligned, QuestionStill::uploadQuality))
                DebugPictures::write(QStringLiteral("zizivizo-aligned-still.jpg"), *aligned);
        }
    }
    return prepared.jpeg;
}

double QuestionPicture::previewStillMark(const QImage &image)
{
    return StillMarks::preview(image);
}

double QuestionPicture::jpegStillMark(const QByteArray &jpeg)
{
    return StillMarks::jpeg(jpeg);
}

double QuestionPicture::rawByteMark(const QImage &image)
{
    return StillMarks::rawBytes(image);
}
