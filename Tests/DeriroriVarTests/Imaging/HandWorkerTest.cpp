#include "Support/Printers.h"
#include "Support/RunTask.h"

#include "Imaging/HandWorker.h"
#include "Imaging/ImageWork.h"
#include "DeskPictures.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// How long a test waits for a worker's answer: its models load with the first frame, which takes
// seconds on a busy machine. A passing test never waits so long.
constexpr int patienceMs = 120000;

HandDetector::Options workerOptions()
{
    HandDetector::Options o;
    o.modelFolder = QStringLiteral(VOZE_HAND_MODELS_DIR);
    o.threads = 2;
    return o;
}

QImage deskWithHand()
{
    return DeskPictures::deskWithHands({QPoint(640, 360)});
}

}

TEST(HandWorker, AnswersOnTheOwnersThreadWithTheGeneration)
{
    HandWorker worker(workerOptions());
    QList<Hand21> hands;
    quint64 generation = 0;
    bool onOwnerThread = false;
    QObject::connect(&worker, &HandWorker::handsFound, [&](const QList<Hand21> &h, quint64 g) {
        hands = h;
        generation = g;
        onOwnerThread = QThread::currentThread() == worker.thread();
    });
    worker.submit(deskWithHand(), 7);
    ASSERT_TRUE(runUntil([&] { return generation != 0; }, patienceMs));
    EXPECT_EQ(generation, 7u);
    EXPECT_EQ(hands.size(), 1);
    EXPECT_TRUE(onOwnerThread);
}

TEST(HandWorker, OnlyTheNewestWaitingFrameIsLookedAt)
{
    HandWorker worker(workerOptions());
    QList<quint64> answered;
    QObject::connect(&worker, &HandWorker::handsFound,
                     [&](const QList<Hand21> &, quint64 g) { answered.append(g); });
    const QImage frame = deskWithHand();
    for (quint64 g = 1; g <= 5; ++g)
        worker.submit(frame, g);
    ASSERT_TRUE(runUntil([&] { return !answered.isEmpty() && answered.last() == 5; }, patienceMs));
    // The first frame may already be in work; frames 2 to 4 were replaced while waiting.
    EXPECT_LE(answered.size(), 2);
    EXPECT_EQ(answered.last(), 5u);
}

TEST(HandWorker, EndsWithAFrameStillWaiting)
{
    auto worker = std::make_unique<HandWorker>(workerOptions());
    worker->submit(deskWithHand(), 1);
    worker->submit(deskWithHand(), 2);
    worker.reset(); // joins without answering the dropped frame
    SUCCEED();
}

TEST(HandWorker, TimesFramesByItsClock)
{
    // Frames handed in 40 ms apart by the worker's clock, each answered before the next: a
    // second hand is found within 0.2 s of its first frame.
    std::atomic<qint64> nowMs{5000};
    Clock clock = Clock::system();
    clock.monotonicMs = [&] { return nowMs.load(); };
    HandWorker worker(workerOptions(), clock);
    int answeredHands = -1;
    QObject::connect(&worker, &HandWorker::handsFound, [&](const QList<Hand21> &h, quint64) { answeredHands = int(h.size()); });
    auto answer = [&](const QImage &frame) {
        answeredHands = -1;
        worker.submit(frame, 1);
        EXPECT_TRUE(runUntil([&] { return answeredHands >= 0; }, patienceMs));
        nowMs += 40;
        return answeredHands;
    };
    const QImage one = DeskPictures::deskWithHands({QPoint(330, 380)}, 260);
    const QImage two = DeskPictures::deskWithHands({QPoint(330, 380), QPoint(950, 340)}, 260);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(answer(one), 1);
    const qint64 appeared = nowMs;
    qint64 foundAt = -1;
    while (foundAt < 0 && nowMs < appeared + 1000) {
        const qint64 at = nowMs;
        if (answer(two) == 2)
            foundAt = at;
    }
    ASSERT_GE(foundAt, 0);
    EXPECT_LE(foundAt - appeared, 200);
}

TEST(HandWorker, EachWorkerFollowsOnlyItsOwnFrames)
{
    // A detector lists the hands it follows first. Worker a has been following the right hand
    // when worker b sees both hands for the first time: b must list them as a fresh detector
    // does, and a its right hand first.
    const QImage right = DeskPictures::deskWithHands({QPoint(950, 340)}, 260);
    const QImage both = DeskPictures::deskWithHands({QPoint(330, 380), QPoint(950, 340)}, 260);
    HandDetector fresh(workerOptions());
    const QList<Hand21> firstSight = ImageWork::hands(both, 0, fresh);
    ASSERT_EQ(firstSight.size(), 2);

    HandWorker a(workerOptions());
    HandWorker b(workerOptions());
    QHash<HandWorker *, QList<Hand21>> answers;
    for (HandWorker *w : {&a, &b})
        QObject::connect(w, &HandWorker::handsFound, [&, w](const QList<Hand21> &h, quint64) { answers.insert(w, h); });
    auto answered = [&](HandWorker &w, const QImage &frame) {
        answers.remove(&w);
        w.submit(frame, 1);
        return runUntil([&] { return answers.contains(&w); }, patienceMs);
    };
    auto wristsX = [](const QList<Hand21> &hands) {
        QList<double> xs;
        for (const Hand21 &h : hands)
            xs.append(h.stored(VisionJointName::Wrist).x);
        return xs;
    };

    ASSERT_TRUE(answered(a, right));
    ASSERT_EQ(answers.value(&a).size(), 1);
    ASSERT_TRUE(answered(b, both));
    const QList<double> seenByB = wristsX(answers.value(&b));
    const QList<double> seenFresh = wristsX(firstSight);
    ASSERT_EQ(seenByB.size(), 2);
    for (qsizetype i = 0; i < 2; ++i)
        EXPECT_NEAR(seenByB.at(i), seenFresh.at(i), 0.01) << i;
    // Beside a followed hand, a new one is taken up from the frame after the search.
    ASSERT_TRUE(answered(a, both));
    ASSERT_TRUE(answered(a, both));
    ASSERT_EQ(answers.value(&a).size(), 2);
    EXPECT_GT(answers.value(&a).first().stored(VisionJointName::Wrist).x, 0.5);
    // The case only tells the workers apart when a fresh detector lists the left hand first.
    EXPECT_LT(firstSight.first().stored(VisionJointName::Wrist).x, 0.5);
}
