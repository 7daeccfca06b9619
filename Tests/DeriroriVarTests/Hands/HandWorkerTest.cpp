/*
 * Feeds a worker pictures of a desk with a hand and checks how it answers: on which thread, for
 * which frames, and whether it can be destroyed with work pending. Answers come through a signal,
 * so the tests turn the event loop themselves while they wait.
 */
#include "Support/Printers.h"

#include "Imaging/HandWorker.h"
#include "Imaging/ImageWork.h"
#include "DeskPictures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

QImage deskWithHand()
{
    return DeskPictures::deskWithHands({QPoint(640, 360)});
}

// Runs the event loop until done() holds; false when the worker never answered.
template <typename Done>
bool spinUntil(Done done)
{
    // The limit turns a silent worker into a failed test instead of an endless loop.
    const QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

}

TEST(HandWorker, AnswersOnTheOwnersThreadWithTheGeneration)
{
    ImageWork::setHandModelFolder(QStringLiteral(VOZE_HAND_MODELS_DIR));
    HandWorker worker;
    QList<Hand21> hands;
    // Zero stands for "no answer yet" in the wait below, so the submitted generation must not be
    // 0.
    quint64 generation = 0;
    bool onOwnerThread = false;
    // Connected without a receiver object, the lambda runs on whichever thread emits, so it shows
    // where the signal really comes from.
    QObject::connect(&worker, &HandWorker::handsFound, [&](const QList<Hand21> &h, quint64 g) {
        hands = h;
        generation = g;
        onOwnerThread = QThread::currentThread() == worker.thread();
    });
    worker.submit(deskWithHand(), 7);
    ASSERT_TRUE(spinUntil([&] { return generation != 0; }));
    EXPECT_EQ(generation, 7u);
    EXPECT_EQ(hands.size(), 1);
    EXPECT_TRUE(onOwnerThread);
}

TEST(HandWorker, OnlyTheNewestWaitingFrameIsLookedAt)
{
    HandWorker worker;
    QList<quint64> answered;
    QObject::connect(&worker, &HandWorker::handsFound,
                     [&](const QList<Hand21> &, quint64 g) { answered.append(g); });
    const QImage frame = deskWithHand();
    // No events are handled between the submits, so the frames pile up. Answers of 1 then 5, or of
    // 5 alone, both pass.
    for (quint64 g = 1; g <= 5; ++g)
        worker.submit(frame, g);
    ASSERT_TRUE(spinUntil([&] { return !answered.isEmpty() && answered.last() == 5; }));
    // The first frame may already be in work; frames 2 to 4 were replaced while waiting.
    EXPECT_LE(answered.size(), 2);
    EXPECT_EQ(answered.last(), 5u);
}

// Passing means getting to the end: a hang or crash in the destructor is the failure looked for.
TEST(HandWorker, EndsWithAFrameStillWaiting)
{
    auto worker = std::make_unique<HandWorker>();
    worker->submit(deskWithHand(), 1);
    worker->submit(deskWithHand(), 2);
    worker.reset(); // joins without answering the dropped frame
    SUCCEED();
}
