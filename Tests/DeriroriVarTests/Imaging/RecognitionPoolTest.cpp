#include "Imaging/ImageWork.h"
#include "Imaging/RecognitionPool.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"

#include "PaperPictures.h"

#include <QCoroTask>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// How long a test waits for recognition: each pool thread loads its Chinese and English models
// first, which takes many seconds on a busy machine. A passing test never waits so long.
constexpr int poolPatienceMs = 240000;

QByteArray poolJpeg(const QImage &image)
{
    return ImageWork::jpeg(image, 0.85).value_or(QByteArray());
}

}

// Crops handed in one after another are answered in that order, each its own answer, while
// the main thread's event loop keeps running.
TEST(RecognitionPool, GateAnswersEveryCropInOrderOffTheMainThread)
{
    RecognitionPool pool(2);
    const QByteArray question = poolJpeg(PaperPictures::questionCrop({PaperPictures::questions[4]}));
    const QByteArray blank = poolJpeg(PaperPictures::blank(960, 300));

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);

    QList<std::pair<int, bool>> answers;
    QObject context;
    const QList<QByteArray> crops{question, blank, question};
    for (int i = 0; i < crops.size(); ++i)
        QCoro::connect(pool.hasQuestionText(crops[i]), &context, [&answers, i](bool yes) { answers.append({i, yes}); });
    // The paper finder is its own use and does not queue behind the gate.
    const auto paper = runTask(pool.findPaper(PaperPictures::sheetOnDesk(QPolygonF(QRectF(340, 110, 600, 480)))), poolPatienceMs);
    EXPECT_TRUE(paper);

    (void)runUntil([&] { return answers.size() == crops.size(); }, poolPatienceMs);

    EXPECT_EQ(answers, (QList<std::pair<int, bool>>{{0, true}, {1, false}, {2, true}}));
    EXPECT_GT(ticks, 5);
}

TEST(RecognitionPool, PoseBoxesAndPageInspectionComeBackOnTheCallersThread)
{
    RecognitionPool pool(1);
    const QImage page = PaperPictures::page();
    const QList<OCRTextBox> boxes = runTask(pool.poseTextBoxes(page), poolPatienceMs);
    EXPECT_GE(boxes.size(), 5);
    const auto inspection = runTask(pool.multiShotInspect(page), poolPatienceMs);
    EXPECT_GE(inspection.charCount, 60);
    EXPECT_EQ(pool.threads(), 1);
}
