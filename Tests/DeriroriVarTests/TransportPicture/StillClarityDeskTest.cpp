/*
 * Drives the clarity desk through its machine's phases: a calm picture takes it from Watch to
 * Fetch, a usable still to Hold, and a failure, motion, hands or the phone board back to Watch.
 * Time passes only when a test advances the stepped clock or runs a held delay, while the work on
 * a delivered still really happens off the thread and has to be waited for. The session's pending
 * slot comes first: with a question's waiter in it, the desk asks for no still and hands over the
 * one that arrives. Results are read from the session's clarity picture, the machine's phase and
 * the trace lines.
 */
#include "PictureFakes.h"

#include "Capture/QuestionStill.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SteppedClock.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"

#include <gtest/gtest.h>

namespace {

// Made once the test's application exists: text needs its fonts.
const QImage &calmPicture()
{
    static const QImage page = StillPictures::textPage(QSize(1920, 1080));
    return page;
}

// A desk with its clock in the test's hand; calm() feeds the same picture every 0.5 s until
// the machine has asked for a still.
struct ClarityRig {
    TestEnvironment env;
    SteppedClock clock;
    FakePictureSession session;
    ManualLater later;
    // Declared last, so the clock, session and delays it is built from exist before it and outlive
    // it.
    StillClarityDesk desk{session, clock.clock, later.hook()};

    ClarityRig() { session.preview = calmPicture(); }

    void calm() { calm(calmPicture()); }
    void calm(const QImage &shown)
    {
        // Stops at the first tick that leaves Watch, so the caller finds the machine just after
        // its change. The bound of 12 ticks, 6 s on the stepped clock, ends the loop when the desk
        // rightly never asks.
        for (int i = 0; i < 12 && desk.machine().phase() == StillClarity::Phase::Watch; ++i) {
            desk.tick(shown, false);
            clock.advance(0.5);
        }
    }
    // Hands a still over and waits for the desk's off-thread work to come back: a full-size
    // still takes seconds to decode and turn on a busy machine.
    void deliver(const QByteArray &jpeg, bool fallback = false)
    {
        // Counted before the hand-over, so that only a new line ends the wait. Any line will do, a
        // failure too, so the caller must still check what came of the still.
        const qsizetype before = traceLines(env).size();
        desk.deliver(jpeg, fallback);
        EXPECT_TRUE(runUntil([&] { return traceLines(env).size() > before; }, patience)) << "no word from the desk";
    }
    static constexpr int patience = picturePatienceMs;
    QStringList clarityLines() const { return traceLines(env).filter(QStringLiteral("status clarity")); }
};

} // namespace

TEST(StillClarityDesk, AsksThePhoneOnceTheDeskStaysCalm)
{
    ClarityRig rig;
    rig.calm();
    EXPECT_EQ(rig.desk.machine().phase(), StillClarity::Phase::Fetch);
    EXPECT_TRUE(rig.desk.isWaiting());
    EXPECT_EQ(rig.session.stillRequests(), 1);
    EXPECT_EQ(rig.clarityLines(), QStringList{QStringLiteral("status clarity fetch")});
}

TEST(StillClarityDesk, SamplesAtMostEveryHalfSecondAndNeverTheSamplePage)
{
    ClarityRig rig;
    rig.desk.tick(calmPicture(), true);
    EXPECT_FALSE(rig.desk.machine().anchor().has_value()) << "the sample page is not fingerprinted";

    rig.desk.tick(calmPicture(), false);
    const auto since = rig.desk.machine().stableSince();
    ASSERT_TRUE(since.has_value());
    // 0.3 s is inside the half-second gap. Had the black picture been sampled, it would have
    // counted as a change and moved the stable time.
    rig.clock.advance(0.3);
    rig.desk.tick(StillPictures::filled(QSize(1920, 1080), Qt::black), false);
    EXPECT_EQ(rig.desk.machine().stableSince(), since) << "a picture 0.3 s later is not sampled";

    rig.session.board = true;
    // A full second is past the gap, so the phone board is the only thing left that can keep this
    // picture from being sampled.
    rig.clock.advance(1);
    rig.desk.tick(calmPicture(), false);
    EXPECT_FALSE(rig.desk.machine().anchor().has_value()) << "nothing is sampled while the phone board shows";
}

TEST(StillClarityDesk, ShowsAStillCutToThePreviewAndCapped)
{
    ClarityRig rig;
    rig.calm();
    // The cap scales both sides alike: 2268 x 2560 / 4032 = 1440, so the 16:9 shape is kept.
    rig.deliver(StillPictures::jpegOf(StillPictures::textPage(QSize(4032, 3024))));
    // 4032 x 3024 cut to 16:9 is 4032 x 2268, then its long side capped at 2560.
    EXPECT_EQ(rig.session.clarity.size(), QSize(2560, 1440));
    EXPECT_EQ(rig.clarityLines().last(), QStringLiteral("status clarity show 2560x1440 rot=0"));
    EXPECT_EQ(rig.desk.machine().phase(), StillClarity::Phase::Hold);
    EXPECT_FALSE(rig.desk.isWaiting());
}

TEST(StillClarityDesk, TurnsAPortraitStillToMatchALandscapePreview)
{
    ClarityRig rig;
    rig.calm();
    QImage still = StillPictures::filled(QSize(1080, 1920), Qt::white);
    // The painter is a temporary and ends with this statement, so the drawing is finished before
    // the still is encoded.
    QPainter(&still).fillRect(QRect(0, 0, 100, 100), Qt::red); // the still's top-left corner
    rig.deliver(StillPictures::jpegOf(still, 1.0));
    ASSERT_EQ(rig.session.clarity.size(), QSize(1920, 1080));
    // A quarter turn clockwise puts the top-left corner at the top right.
    const QColor corner = rig.session.clarity.pixelColor(1900, 20);
    // The 100-pixel square lands at x 1820 to 1919 and y 0 to 99, so the probe at (1900, 20) is
    // inside it. A turn the other way would put it at the bottom left and leave white here. The
    // bounds are loose because JPEG changes colours a little.
    EXPECT_GT(corner.red(), 150);
    EXPECT_LT(corner.green(), 120);
}

TEST(StillClarityDesk, StillsThatCannotBeShownEndTheFetch)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        bool fallback = false;
        // Runs between the request and the delivery, to change what the still will meet when it
        // arrives.
        std::function<void(ClarityRig &)> before = {};
        const char *line = nullptr; // the last clarity line; nullptr: none after the fetch
    };
    const QByteArray good = StillPictures::jpegOf(StillPictures::textPage(QSize(1920, 1080)));
    // A still that is bad in itself leaves a fail line. One that has merely become unwanted,
    // through hands, the board or a new turn setting, ends without a word. The board case needs a
    // tick of its own, since the flag alone does not reach the desk.
    const Case cases[] = {
        {"a stand-in still", good, true, {}, "status clarity fail"},
        {"bytes that are no picture", QByteArray::fromHex("ffd8ffe000104a46"), false, {}, "status clarity fail"},
        {"hands came during the fetch", good, false,
         [](ClarityRig &r) { r.desk.apply(r.desk.machine().onHands(r.desk.now(), 1)); }, nullptr},
        {"the board came up during the fetch", good, false,
         [](ClarityRig &r) {
             r.session.board = true;
             r.desk.tick(calmPicture(), false);
         },
         nullptr},
        {"the turn setting changed", good, false, [](ClarityRig &r) { r.session.turn = 90; }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClarityRig rig;
        rig.calm();
        if (c.before)
            c.before(rig);
        // Goes to the desk directly and not through the rig's deliver(), which would wait for a
        // trace line that the silent cases never write.
        rig.desk.deliver(c.bytes, c.fallback);
        if (c.line) {
            ASSERT_TRUE(runUntil([&] { return rig.clarityLines().size() > 1; }, ClarityRig::patience));
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(rig.session.clarity.isNull());
        EXPECT_EQ(rig.desk.machine().phase(), StillClarity::Phase::Watch);
        EXPECT_FALSE(rig.desk.isWaiting());
        // One line is left from the fetch itself; the second is the failure, where the case has
        // one.
        EXPECT_EQ(rig.clarityLines().size(), c.line ? 2 : 1);
        if (c.line) {
            EXPECT_EQ(rig.clarityLines().last(), QString::fromUtf8(c.line));
        }

        // The next calm spell, hands gone and board down, asks again.
        rig.desk.apply(rig.desk.machine().onHands(rig.desk.now(), 0));
        // Both undoings are harmless to the cases that had no hands or board. The changed turn
        // setting is left as it is, since it does not stop a new fetch.
        rig.session.board = false;
        rig.calm();
        EXPECT_EQ(rig.session.stillRequests(), 2);
    }
}

TEST(StillClarityDesk, AStillForgottenByTheMachineIsDiscarded)
{
    // The machine left its fetch (a still of another origin ended it) while this one was on
    // its way: shown nothing, and any shown still goes.
    ClarityRig rig;
    rig.calm();
    // Stands for a still already on show, so that the null picture at the end proves a removal and
    // not just that nothing was set.
    rig.session.clarity = calmPicture();
    const QByteArray still = StillPictures::jpegOf(StillPictures::textPage(QSize(1920, 1080)));
    // The event loop does not turn between this call and the next, so the machine has left its
    // fetch before the finished still can come back. The failure goes to the machine alone,
    // without apply(), so the desk finds out only when the work returns.
    rig.desk.deliver(still, false);
    rig.desk.machine().onStillFailed(rig.desk.now());
    ASSERT_TRUE(runUntil([&] { return rig.clarityLines().size() > 1; }, ClarityRig::patience));
    EXPECT_EQ(rig.clarityLines().last(), QStringLiteral("status clarity discard"));
    EXPECT_TRUE(rig.session.clarity.isNull());
}

TEST(StillClarityDesk, ALocalCameraShowsItsOwnPictureAtOnce)
{
    ClarityRig rig;
    rig.session.source = QStringLiteral("cam:/dev/video4");
    const QImage shown = StillPictures::textPage(QSize(1280, 720));
    rig.calm(shown);
    EXPECT_EQ(rig.session.stillRequests(), 0);
    // QImage compares pixels, so the camera's picture must be shown as it came, neither scaled nor
    // encoded again.
    EXPECT_EQ(rig.session.clarity, shown);
    EXPECT_EQ(rig.desk.machine().phase(), StillClarity::Phase::Hold);
    EXPECT_EQ(rig.clarityLines(), QStringList{QStringLiteral("status clarity show usb 1280x720")});
}

TEST(StillClarityDesk, LeavesTheQuestionRoadsStillToIt)
{
    ClarityRig rig;
    QList<std::pair<QByteArray, bool>> handed;
    // The waiter in the slot is the question's claim on the next still.
    rig.session.pending.install([&](const QByteArray &jpeg, bool fallback) { handed.append({jpeg, fallback}); });
    // All 12 ticks go by here, as the machine never leaves Watch while the claim stands.
    rig.calm();
    EXPECT_EQ(rig.session.stillRequests(), 0) << "no second request while the question waits";
    EXPECT_EQ(rig.desk.machine().phase(), StillClarity::Phase::Watch);
    EXPECT_TRUE(rig.clarityLines().isEmpty());

    // A clarity fetch is out when the question asks; the still goes to the question.
    (void)rig.session.pending.take();
    rig.calm();
    ASSERT_TRUE(rig.desk.isWaiting());
    for (const bool fallback : {false, true}) {
        SCOPED_TRACE(fallback);
        rig.session.pending.install([&](const QByteArray &jpeg, bool f) { handed.append({jpeg, f}); });
        rig.desk.deliver(QByteArray("still"), fallback);
        // These bytes are no picture, and nothing is awaited: the desk hands them over at once and
        // leaves the judging to the waiter.
        EXPECT_EQ(handed.last(), std::make_pair(QByteArray("still"), fallback));
        EXPECT_FALSE(rig.session.pending.isSet());
        EXPECT_EQ(rig.session.note, fallback ? QuestionStill::badNote : QStringLiteral("用了更大的静帧"));
        EXPECT_FALSE(rig.desk.isWaiting());
        EXPECT_EQ(rig.desk.machine().phase(), StillClarity::Phase::Watch);
    }
    EXPECT_TRUE(rig.session.clarity.isNull());
}

TEST(StillClarityDesk, MotionOrHandsTakeAShownStillAway)
{
    struct Case {
        const char *name;
        std::function<void(ClarityRig &)> change;
    };
    const Case cases[] = {
        {"hands", [](ClarityRig &r) { r.desk.apply(r.desk.machine().onHands(r.desk.now(), 2)); }},
        {"the page moved",
         [](ClarityRig &r) {
             r.desk.tick(calmPicture(), false); // anchors after the grace
             r.clock.advance(0.5);
             // Mirroring keeps the size and the amount of ink but moves the text, so the
             // difference must come from the content. The tick before it gives the machine the
             // unmoved page to compare with.
             r.desk.tick(StillPictures::textPage(QSize(1920, 1080)).mirrored(true, false), false);
         }},
        {"the phone board", [](ClarityRig &r) {
             r.session.board = true;
             r.desk.tick(calmPicture(), false);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClarityRig rig;
        rig.calm();
        rig.deliver(StillPictures::jpegOf(StillPictures::textPage(QSize(1920, 1080))));
        ASSERT_FALSE(rig.session.clarity.isNull());
        // Lets time pass after the still was shown, which the moved page needs for its first tick
        // to set an anchor.
        rig.clock.advance(1);
        c.change(rig);
        EXPECT_TRUE(rig.session.clarity.isNull());
        EXPECT_EQ(rig.clarityLines().last(), QStringLiteral("status clarity drop"));
    }
}

TEST(StillClarityDesk, AStillNobodyAskedForIsDropped)
{
    ClarityRig rig;
    // No calm spell came first, so no fetch is out; the still is dropped without even a trace
    // line.
    rig.desk.deliver(StillPictures::jpegOf(calmPicture()), false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.session.clarity.isNull());
    EXPECT_TRUE(rig.clarityLines().isEmpty());
}

TEST(StillClarityDesk, APhoneThatNeverAnswersEndsTheFetchAfterSixSeconds)
{
    ClarityRig rig;
    rig.calm();
    ASSERT_EQ(rig.later.waiting.size(), 1u);
    EXPECT_EQ(rig.later.waiting.front().first, 6000);
    // Kept by the test because it is called twice: once in time for its own fetch, and once late
    // during the next.
    auto firstLimit = std::move(rig.later.waiting.front().second);
    rig.later.waiting.clear();
    firstLimit();
    EXPECT_FALSE(rig.desk.isWaiting());
    EXPECT_EQ(rig.desk.machine().phase(), StillClarity::Phase::Watch);
    EXPECT_EQ(rig.clarityLines().last(), QStringLiteral("status clarity fail"));

    // The still that comes after all is not shown; the next calm spell asks again, and the
    // old limit running late does not end the new fetch.
    rig.desk.deliver(StillPictures::jpegOf(calmPicture()), false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.session.clarity.isNull());
    rig.calm();
    ASSERT_TRUE(rig.desk.isWaiting());
    // The desk is waiting again, but for another fetch. A limit that only looked at whether the
    // desk waits would wrongly end this one.
    firstLimit();
    EXPECT_TRUE(rig.desk.isWaiting());
    EXPECT_EQ(rig.session.stillRequests(), 2);
}
