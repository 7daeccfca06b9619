/*
 * Checks which picture a question sends and how large it comes out: one already in hand is cut at
 * once, while a live link makes the controller ask the phone and wait for its still. Tests that
 * need a session open their own PictureRig, put the link into the wanted state, run the returned
 * task to its end with runTask and measure the JPEG. Whether the phone was asked is read from the
 * trace, not from the task's result. The static helpers for preview cuts and brightness marks are
 * called directly, without a session.
 */
#include "Capture/QuestionPicture.h"
#include "Capture/QuestionStill.h"
#include "Imaging/ImageWorkPictures.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// How long a test waits for a still to be cut: a full-size one takes seconds to decode, turn
// and cut on a busy machine. A passing test never waits so long.
constexpr int picturePatienceMs = 120000;

QSize sizeOf(const std::optional<QByteArray> &jpeg)
{
    // No JPEG gives a default QSize, which is invalid, so a missing picture can never pass for one
    // of the expected sizes.
    if (!jpeg)
        return {};
    QBuffer buffer;
    buffer.setData(*jpeg);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

struct PictureRig {
    // The members are built in this order, each from the one above it, and destroyed in reverse,
    // so the session is gone before its kit.
    SessionKit kit;
    std::unique_ptr<SessionStore> session = kit.open();
    QuestionPicture *pictures = session->controller<QuestionPicture>();

    bool askedThePhone() const { return traceLines(kit.env).contains(QStringLiteral("status still_ask")); }
};

} // namespace

TEST(QuestionPicture, APictureInHandIsCutWithoutThePhone)
{
    struct Case {
        const char *name;
        std::function<void(PictureRig &)> setUp;
        std::optional<QImage> frozen;
        QSize expected;
    };
    // The long side is brought down to 1600: 4000x3000 shrinks by 0.4 to 1600x1200. The 1280x720
    // sample page is already smaller and keeps its size.
    const QImage big = filled({4000, 3000}, Qt::white);
    const Case cases[] = {
        {"a frozen picture, no box", {}, big, {1600, 1200}},
        {"an imported picture", [&big](PictureRig &r) {
             r.session->link()->setStaticImportActive(true);
             r.session->picture().staticImportFrame = big;
         }, std::nullopt, {1600, 1200}},
        {"the sample page", [](PictureRig &r) { r.session->link()->setFrame(filled({1280, 720}, Qt::white)); },
         std::nullopt, {1280, 720}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so a trace line or link state from one case cannot count for
        // the next.
        PictureRig rig;
        if (c.setUp)
            c.setUp(rig);
        const auto jpeg = runTask(rig.pictures->stillJPEG(std::nullopt, c.frozen), picturePatienceMs);
        EXPECT_EQ(sizeOf(jpeg), c.expected);
        EXPECT_FALSE(rig.askedThePhone());
    }
    // With neither a frame nor a frozen picture the task must end with nothing.
    PictureRig empty;
    EXPECT_EQ(runTask(empty.pictures->stillJPEG(std::nullopt, std::nullopt), picturePatienceMs), std::nullopt)
        << "sample page without a picture";
}

TEST(QuestionPicture, ABoxOverABlackAreaSendsTheWholePicture)
{
    QImage page = filled({1200, 800}, Qt::white);
    // The black patch is the top left quarter of the page. The temporary painter ends with this
    // statement, so the page is finished before it is cut.
    QPainter(&page).fillRect(QRect(0, 0, 600, 400), Qt::black);
    // On 1200x800 this box covers x 120 to 360 and y 80 to 240, wholly inside the black, so the
    // full page size is expected back.
    const QuestionBox box = QuestionBox::make(QRectF(0.1, 0.1, 0.2, 0.2), QStringLiteral("mouse"));
    EXPECT_EQ(sizeOf(QuestionPicture::staticPreviewJPEG(page, box)), QSize(1200, 800));
    // This box is 0.2 of 1200, so 240 pixels wide, on white. The bounds below want a cut somewhat
    // wider than the box but far narrower than the page.
    const QuestionBox white = QuestionBox::make(QRectF(0.6, 0.6, 0.2, 0.2), QStringLiteral("mouse"));
    const QSize cut = sizeOf(QuestionPicture::staticPreviewJPEG(page, white));
    EXPECT_LT(cut.width(), 400);
    EXPECT_GT(cut.width(), 240);
}

TEST(QuestionPicture, ALivePictureWaitsForThePhonesStill)
{
    PictureRig rig;
    rig.session->link()->setUsingSample(false);
    rig.session->link()->setFrame(filled({1920, 1080}, Qt::white));
    rig.session->link()->setFrameWidth(1920);
    rig.session->link()->setFrameHeight(1080);
    // Queued, so the still arrives only once the event loop runs, after stillJPEG has been called.
    // Emitted directly, it would come before anyone had asked for it.
    QMetaObject::invokeMethod(
        rig.session.get(),
        [&rig] {
            // A 4:3 still against a 16:9 preview: scaled whole it would be 1600x1200, so the
            // 1600x900 expected below shows that it was cut to the preview's shape.
            const QByteArray still = ImageWork::jpeg(filled({4032, 3024}, Qt::white), 0.9).value_or(QByteArray());
            Q_EMIT rig.session->events().stillArrived(still, false);
        },
        Qt::QueuedConnection);
    const auto jpeg = runTask(rig.pictures->stillJPEG(std::nullopt, std::nullopt), picturePatienceMs);
    EXPECT_TRUE(rig.askedThePhone());
    // The default turn of 180 degrees sends the still through the preview framing.
    EXPECT_EQ(sizeOf(jpeg), QSize(1600, 900));
    EXPECT_EQ(rig.session->link()->stillNote(), QStringLiteral("用了更大的静帧"));
}

TEST(QuestionPicture, AFollowUpWithTheSamplePageTakesNoPictureAndAsksNoPhone)
{
    PictureRig rig;
    rig.session->link()->setFrame(filled({1280, 720}, Qt::white));
    // The same sample page gives a JPEG through stillJPEG; a follow-up gets none, even with a box
    // drawn.
    const QuestionBox box = QuestionBox::make(QRectF(0.2, 0.2, 0.3, 0.3), QStringLiteral("mouse"));
    EXPECT_EQ(runTask(rig.pictures->questionJPEGKeepingText(box), picturePatienceMs), std::nullopt);
    EXPECT_FALSE(rig.askedThePhone());
}

TEST(QuestionPicture, BrightnessMarks)
{
    EXPECT_EQ(QuestionPicture::previewStillMark(filled({64, 64}, Qt::white)), 255);
    EXPECT_EQ(QuestionPicture::previewStillMark(filled({64, 64}, Qt::black)), 0);
    EXPECT_EQ(QuestionPicture::rawByteMark(QImage(2, 1, QImage::Format_Grayscale8)), -1);
    // JPEG is lossy, so white may come back slightly off 255.
    EXPECT_NEAR(QuestionPicture::jpegStillMark(ImageWork::jpeg(filled({640, 480}, Qt::white), 0.9).value()), 255, 2);
}
