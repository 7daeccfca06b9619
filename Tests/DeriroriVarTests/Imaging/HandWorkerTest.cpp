#include "Support/Printers.h"
#include "Support/RunTask.h"

#include "Imaging/HandWorker.h"
#include "Imaging/ImageWork.h"
#include "DeskPictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::atomic<int> s_workerHandMessages{0};
void countWorkerHandMessages(QtMsgType, const QMessageLogContext &context, const QString &)
{
    if (QByteArray(context.category) == "voze.hands")
        ++s_workerHandMessages;
}

// Ends a wait on a FIFO that nobody writes, should the worker still hang on it after the
// second the quit may take: opening the other end lets a reader blocked in open() go on, so a
// failing test ends instead of hanging.
class FifoRescue {
public:
    explicit FifoRescue(QString fifo) : m_fifo(std::move(fifo))
    {
        m_thread = std::thread([this] {
            std::unique_lock guard(m_lock);
            if (m_wake.wait_for(guard, std::chrono::milliseconds(1500), [this] { return m_done; }) || m_fifo.isEmpty())
                return;
            const int fd = ::open(QFile::encodeName(m_fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~FifoRescue()
    {
        {
            const std::lock_guard guard(m_lock);
            m_done = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

private:
    const QString m_fifo;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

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

TEST(HandWorker, DamagedModelFilesAreToldOnceAndQuitStaysQuick)
{
    const QDir good(QStringLiteral(VOZE_HAND_MODELS_DIR));
    const QString palm = QStringLiteral("handdetect.onnx");
    const QString joints = QStringLiteral("handlandmark-lite.onnx");
    struct Case {
        const char *name;
        QString damaged; // the model file that is not what it should be; the other one is whole
        std::function<bool(const QString &path)> make;
        bool isFifo = false;
    };
    const Case cases[] = {
        {"a folder in place of the palm model", palm, [](const QString &p) { return QDir().mkpath(p); }},
        {"a FIFO in place of the palm model", palm,
         [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }, true},
        {"a FIFO in place of the joint model", joints,
         [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }, true},
        {"a 3 GB file in place of the palm model", palm,
         [](const QString &p) {
             QFile file(p);
             return file.open(QIODevice::WriteOnly) && file.resize(qint64(3) << 30); // sparse: no disk used
         }},
        {"a link to /dev/zero in place of the joint model", joints,
         [](const QString &p) { return QFile::link(QStringLiteral("/dev/zero"), p); }},
        {"a link to /dev/urandom in place of the palm model", palm,
         [](const QString &p) { return QFile::link(QStringLiteral("/dev/urandom"), p); }},
        {"the palm model cut short", palm,
         [good, palm](const QString &p) {
             QFile whole(good.filePath(palm));
             QFile cut(p);
             return whole.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly)
                 && cut.write(whole.read(whole.size() / 3)) > 0;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        for (const QString &name : {palm, joints}) {
            const QString path = QDir(folder.path()).filePath(name);
            ASSERT_TRUE(name == c.damaged ? c.make(path) : QFile::link(good.filePath(name), path));
        }
        HandDetector::Options options = workerOptions();
        options.modelFolder = folder.path();

        s_workerHandMessages = 0;
        const QtMessageHandler previous = qInstallMessageHandler(countWorkerHandMessages);
        auto worker = std::make_unique<HandWorker>(options);
        int answers = 0;
        QList<Hand21> hands;
        QObject::connect(worker.get(), &HandWorker::handsFound, [&](const QList<Hand21> &h, quint64) {
            hands = h;
            ++answers;
        });
        // The desk runs on: every frame is answered, with no hands.
        for (quint64 g = 1; g <= 2; ++g) {
            worker->submit(deskWithHand(), g);
            EXPECT_TRUE(runUntil([&] { return answers == int(g); }, 10000));
        }
        EXPECT_TRUE(hands.isEmpty());

        // Quit within a second, whatever lies in the folder.
        QElapsedTimer quit;
        {
            FifoRescue rescue(c.isFifo ? QDir(folder.path()).filePath(c.damaged) : QString());
            quit.start();
            worker.reset();
        }
        EXPECT_LT(quit.elapsed(), 1000);
        qInstallMessageHandler(previous);
        EXPECT_EQ(s_workerHandMessages.load(), 1);
    }
}
