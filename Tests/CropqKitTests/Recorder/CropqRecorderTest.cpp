/*
 * Follows an event from the call that opens it to the line in the store. A sent or dropped box
 * stays open for a while so that a rating, a clearing or the next box can still add to it; the
 * next box, its timer or finalizeOpen() then writes it. The recorder works on a queue of its own,
 * so the tests drain it before they move the clock or look at results. Time passes only through
 * advance() and fire(), which are independent of each other.
 */
#include "Recorder/CropqRecorder.h"

#include "Support/Json.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QJsonArray>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

// A recorder on its own queue whose clock and 20 s timers the test moves by hand.
class CropqRecorderTest : public ::testing::Test {
public:
    TestEnvironment env;
    std::shared_ptr<CropqStore> store = std::make_shared<CropqStore>(env.root() + QStringLiteral("/cropq"));
    // Atomic because the recorder reads it on its queue while the test thread advances it.
    std::atomic<qint64> clockMs{1765000000000};
    std::mutex firesLock;
    QList<std::function<void()>> fires;
    // Declared last and so destroyed first, while the clock, the lock and the list used by its
    // callbacks still exist.
    std::unique_ptr<CropqRecorder> recorder;

    void SetUp() override
    {
        store->setEnabled(true);
        recorder = std::make_unique<CropqRecorder>(store, options(false));
    }

    // With sync false the recorder uses its queue; with true it works inline in the calling
    // thread.
    CropqRecorder::Options options(bool sync)
    {
        CropqRecorder::Options o;
        o.sync = sync;
        o.now = [this] { return QDateTime::fromMSecsSinceEpoch(clockMs.load(), Qt::UTC); };
        // Stores the callback instead of starting a timer. It can run on the recorder's queue,
        // hence the lock around the list.
        o.arm = [this](qint64 ms, std::function<void()> fire) {
            EXPECT_EQ(ms, CropqRecorder::holdMs);
            const std::lock_guard guard(firesLock);
            fires.append(std::move(fire));
        };
        return o;
    }

    void advance(qint64 ms) { clockMs += ms; }
    // Fires the timer armed nth (from 0), then waits for the queue.
    void fire(qsizetype nth)
    {
        // Copied out so that the lock is not held while the callback runs, as arming a timer takes
        // the same lock. The entry stays in the list, so the positions of later timers do not
        // shift.
        std::function<void()> f;
        {
            const std::lock_guard guard(firesLock);
            f = fires.at(nth);
        }
        f();
        drain();
    }
    void drain() { recorder->sync([] {}); }
    [[nodiscard]] qsizetype armed()
    {
        const std::lock_guard guard(firesLock);
        return fires.size();
    }

    // Waits for the queue but closes nothing: an event still open is not in the result.
    [[nodiscard]] QList<QJsonObject> written()
    {
        drain();
        QList<QJsonObject> out;
        for (const QString &line : store->lines())
            out.append(Json::parseObject(line.toUtf8()).value_or(QJsonObject()));
        return out;
    }

    // Waits for the queue, so the event's time is the clock's time now.
    void sent(const CropqLLM &llm = CropqLLM::missing())
    {
        // The default rating "missing" marks the box as waiting for one; CropqLLM::na() marks it
        // as never asked.
        recorder->noteSent(CropqSnap::empty(), CropqRect{0.1, 0.2, 0.3, 0.4}, CropqContext{}, QStringLiteral("pass"), llm);
        drain();
    }
};

// An absent key gives an undefined value, for which isNull() is false. The null checks below
// therefore also prove that the key was written.
QJsonValue at(const QJsonObject &o, const QString &group, const QString &key)
{
    return o.value(group).toObject().value(key);
}

TEST_F(CropqRecorderTest, NextBoxWritesTheOpenOneWithItsReboxTime)
{
    sent();
    recorder->noteLLM(CropqLLM{0.9, true, {QStringLiteral("none")}, QStringLiteral("ok")}, QStringLiteral("m1"));
    advance(8000);
    sent();
    QList<QJsonObject> lines = written();
    // The second box is still open, so only the first has a line; the 8000 ms between the two is
    // its rebox time.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(at(lines[0], QStringLiteral("outcome"), QStringLiteral("rebox_within_ms")), QJsonValue(8000));
    EXPECT_EQ(at(lines[0], QStringLiteral("llm"), QStringLiteral("tag")), QJsonValue(QStringLiteral("ok")));
    EXPECT_EQ(at(lines[0], QStringLiteral("llm"), QStringLiteral("model")), QJsonValue(QStringLiteral("m1")));
    // The time of sending, not of writing: the clock was already 8000 ms further when the line was
    // written.
    EXPECT_EQ(lines[0].value(QStringLiteral("ts_ms")), QJsonValue(1765000000000.0));
    EXPECT_EQ(lines[0].value(QStringLiteral("install_id")), QJsonValue(store->installId()));

    // The first box's timer belongs to an older event; the second's writes it.
    ASSERT_EQ(armed(), 2);
    fire(0);
    EXPECT_EQ(written().size(), 1);
    fire(1);
    lines = written();
    ASSERT_EQ(lines.size(), 2);
    // Closed by its timer and not by another box, so there is no rebox time.
    EXPECT_TRUE(at(lines[1], QStringLiteral("outcome"), QStringLiteral("rebox_within_ms")).isNull());
    EXPECT_EQ(at(lines[1], QStringLiteral("llm"), QStringLiteral("tag")), QJsonValue(QStringLiteral("missing")));
    EXPECT_NE(lines[0].value(QStringLiteral("event_id")), lines[1].value(QStringLiteral("event_id")));
}

TEST_F(CropqRecorderTest, RatingCountsOnlyForAnOpenSentBoxStillWaiting)
{
    struct Case {
        const char *name;
        std::function<void(CropqRecorderTest &)> open;
        QString tag;
    };
    const CropqLLM rating{0.5, false, {QStringLiteral("blurry")}, QStringLiteral("ok")};
    const Case cases[] = {
        {"sent and waiting", [](CropqRecorderTest &t) { t.sent(); }, QStringLiteral("ok")},
        {"sent without asking", [](CropqRecorderTest &t) { t.sent(CropqLLM::na()); }, QStringLiteral("n/a")},
        {"dropped",
         [](CropqRecorderTest &t) { t.recorder->noteDropped(CropqSnap::empty(), QStringLiteral("hand_lost"), {}); },
         QStringLiteral("n/a")},
        {"rejected by the text gate",
         [](CropqRecorderTest &t) { t.recorder->noteOCR(CropqSnap::empty(), CropqRect{}, {}, 3); },
         QStringLiteral("n/a")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Switching the store off and on clears the lines of the previous case, so exactly one
        // line is expected each time.
        store->setEnabled(false);
        store->setEnabled(true);
        c.open(*this);
        recorder->noteLLM(rating, QStringLiteral("m"));
        // The first rating changed the tag from "missing" to "ok", so the box no longer waits and
        // this one is ignored: q stays 0.5 and does not become 0.1. Boxes tagged "n/a" take
        // neither.
        recorder->noteLLM(CropqLLM{0.1, true, {}, QStringLiteral("ok")}, QStringLiteral("late"));
        recorder->finalizeOpen();
        const QList<QJsonObject> lines = written();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(at(lines[0], QStringLiteral("llm"), QStringLiteral("tag")).toString(), c.tag);
        if (c.tag == u"ok") {
            EXPECT_EQ(at(lines[0], QStringLiteral("llm"), QStringLiteral("q")).toDouble(), 0.5);
        }
    }
}

TEST_F(CropqRecorderTest, LateRatingAfterTheHoldChangesNothing)
{
    sent();
    advance(20000);
    // The timer writes the line. The rating that follows finds no open event and cannot change it,
    // and finalizeOpen() has nothing left to write.
    fire(0);
    advance(5000);
    recorder->noteLLM(CropqLLM{0.9, true, {}, QStringLiteral("ok")}, QStringLiteral("m"));
    recorder->finalizeOpen();
    const QList<QJsonObject> lines = written();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(at(lines[0], QStringLiteral("llm"), QStringLiteral("tag")), QJsonValue(QStringLiteral("missing")));
    EXPECT_EQ(at(lines[0], QStringLiteral("llm"), QStringLiteral("model")), QJsonValue(QString()));
}

TEST_F(CropqRecorderTest, DropReasonsAndClearedTime)
{
    struct Case {
        QString reason;
        QString written;
    };
    const Case cases[] = {{QStringLiteral("hand_lost"), QStringLiteral("hand_lost")},
                          {QStringLiteral("timeout"), QStringLiteral("released_unformed")},
                          {QString(), QStringLiteral("released_unformed")}};
    for (const Case &c : cases) {
        recorder->noteDropped(CropqSnap::empty(), c.reason, {});
        // The drains around advance() matter: the recorder reads the clock on its queue, so moving
        // it too early would give the event the wrong time.
        drain();
        advance(300);
        recorder->noteCleared();
        drain();
        advance(300);
        // A second clearing at 600 ms must not replace the 300 ms already noted.
        recorder->noteCleared();
        drain();
    }
    // Needed for the third event only; the first two were written when the next drop came in.
    recorder->finalizeOpen();
    const QList<QJsonObject> lines = written();
    ASSERT_EQ(lines.size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(at(lines[i], QStringLiteral("gesture"), QStringLiteral("drop_reason")).toString(), cases[i].written);
        EXPECT_EQ(at(lines[i], QStringLiteral("outcome"), QStringLiteral("cleared_within_ms")), QJsonValue(300));
        EXPECT_EQ(at(lines[i], QStringLiteral("ocr"), QStringLiteral("gate")), QJsonValue(QStringLiteral("none")));
        EXPECT_EQ(at(lines[i], QStringLiteral("box"), QStringLiteral("w")), QJsonValue(0));
    }
}

TEST_F(CropqRecorderTest, RecordingOffDropsTheOpenEventAndRecordsNothing)
{
    sent();
    // Discards the open event instead of writing it, so its timer finds nothing and switching on
    // again does not bring it back.
    recorder->setRecording(false);
    fire(0);
    recorder->finalizeOpen();
    recorder->noteOCR(CropqSnap::empty(), CropqRect{}, {}, 0);
    recorder->setRecording(true);
    recorder->finalizeOpen();
    EXPECT_TRUE(written().isEmpty());
    // The one timer is from sent(); the call made while recording was off armed none. The store
    // remains enabled, as its switch is separate from the recorder's.
    EXPECT_EQ(armed(), 1);
    EXPECT_TRUE(store->isEnabled());
}

TEST_F(CropqRecorderTest, ClockGoneBackWritesWithoutReboxTime)
{
    sent();
    advance(-5000);
    sent();
    advance(20000);
    sent();
    const QList<QJsonObject> lines = written();
    ASSERT_EQ(lines.size(), 2);
    // The second box lies 5000 ms before the first, and a negative distance is written as null.
    EXPECT_TRUE(at(lines[0], QStringLiteral("outcome"), QStringLiteral("rebox_within_ms")).isNull());
    // The third box comes exactly 20000 ms after the second, which is already too late to count as
    // a rebox.
    EXPECT_TRUE(at(lines[1], QStringLiteral("outcome"), QStringLiteral("rebox_within_ms")).isNull());
}

// Callers hand over and go on; the clock is read and the line written on the queue.
TEST_F(CropqRecorderTest, WorkRunsOnTheQueueNotTheCaller)
{
    std::atomic<bool> gate{false};
    std::thread::id clockThread;
    // Holds the queue inside the clock until the gate opens. If noteSent() read the clock in the
    // calling thread, the test would never get past that call.
    recorder->setNow([&] {
        clockThread = std::this_thread::get_id();
        while (!gate.load())
            std::this_thread::yield();
        return QDateTime::fromMSecsSinceEpoch(clockMs.load(), Qt::UTC);
    });
    recorder->noteSent(CropqSnap::empty(), CropqRect{}, CropqContext{}, QStringLiteral("none"), CropqLLM::na());
    // Back here although the clock is still held on the queue.
    gate = true;
    // The gate has to be open by now, since draining waits for the queue. It also makes reading
    // clockThread sound, because the queue has finished writing it.
    drain();
    EXPECT_NE(clockThread, std::this_thread::get_id());
    EXPECT_EQ(armed(), 1);
}

TEST_F(CropqRecorderTest, InlineRecorderArmsNoTimer)
{
    recorder = std::make_unique<CropqRecorder>(store, options(true));
    sent();
    // Without a timer the event stays open until another call closes it, so the store is still
    // empty.
    EXPECT_EQ(armed(), 0);
    EXPECT_TRUE(store->lines().isEmpty());
    recorder->finalizeOpen();
    // The second call finds nothing open and must not write the event again.
    recorder->finalizeOpen();
    EXPECT_EQ(store->lines().size(), 1);
}

TEST_F(CropqRecorderTest, TimerFiredAfterTheRecorderIsGoneDoesNothing)
{
    sent();
    // Read without the lock, since sent() has drained the queue and nothing appends at this point.
    const std::function<void()> late = fires.first();
    recorder.reset();
    // The callback outlives its recorder and must not touch it. The empty store also shows that
    // destroying a recorder does not write its open event.
    late();
    EXPECT_TRUE(store->lines().isEmpty());
}

} // namespace
