/*
 * Drives the orientation watch on a settable clock and checks when it looks at the picture, which
 * proposed turns it accepts and what follows an accepted one. A hand coming into view leads from
 * tick() to a look, the look to a check, and the check's proposal to a rotation decision; the
 * tests follow that path through trace lines. Proposals are also fed straight to decideAndSync,
 * and OrientationGate::apply and the stored lock are tested on their own. Guard and spacing depend
 * on earlier calls, so the order of steps within those tests matters.
 */
#include "PoseKit.h"

#include "Capture/PictureIntake.h"
#include "Orientation/OrientationGate.h"
#include "Pose/CameraPoseAdvice.h"
#include "Support/Printers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using PoseKit::grey;
using PoseKit::handAt;

// An advice that carries just a confidence and a source; the angles under test are passed to
// decideAndSync separately.
CameraPoseAdvice proposal(const QString &source, double confidence)
{
    return CameraPoseAdvice::make(std::nullopt, std::nullopt, confidence, source, QStringLiteral("看得出"), 0, 0);
}

// Keeps a grey picture without readable text in the session, so a look can run a check that
// proposes nothing from text.
class OrientWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pose.check->setTextReader([](const QImage &) { return QList<OCRTextBox>(); });
        pose.setFrame(grey(120));
    }

    // One watch tick s seconds after the test's start, with or without a hand in view.
    void tickAt(int s, bool hand)
    {
        // Time is set from the fixed start and not added up, so s is the absolute second whatever
        // ticks came before.
        pose.time.ms = start + 1000 * qint64(s);
        pose.store->hands()->setHands(hand ? QList<Hand21>{handAt(0.5, 0.8)} : QList<Hand21>{});
        pose.watch->tick();
        // A check left running would make the next tick skip its look, so the tick ends when the
        // check has.
        ASSERT_TRUE(runUntil([this] { return !pose.store->link()->cameraPoseBusy(); }, 60000));
    }

    [[nodiscard]] int looks() const { return int(pose.trace(QStringLiteral("pose look")).size()); }

    PoseSession pose;
    // Initialised from pose, so it must stay declared after it.
    const qint64 start = pose.time.ms.load();
};

} // namespace

TEST_F(OrientWatchTest, AHandComingIntoViewStartsOneLookAtMostEveryEightSeconds)
{
    // Sixty ticks outlast the eight-second spacing: if presence alone were enough, looks at 0, 8,
    // ... 56 would make eight instead of one.
    for (int s = 0; s < 60; ++s)
        tickAt(s, true);
    EXPECT_EQ(looks(), 1) << "a hand that stays starts one look";
    EXPECT_EQ(pose.trace(QStringLiteral("pose look")), QStringList{"pose look: a hand came into view"});
    tickAt(60, false);
    tickAt(61, true); // 61 s after the last look
    EXPECT_EQ(looks(), 2);
    tickAt(62, false);
    // The last look was at 61, so 66 - 61 = 5 seconds is too soon, although the hand had gone and
    // come back.
    tickAt(66, true); // 5 s after the last look
    EXPECT_EQ(looks(), 2);
    tickAt(67, true);
    EXPECT_EQ(looks(), 2) << "the hand stayed: no new appearance";
    tickAt(68, false);
    // 69 - 61 = 8, so the spacing is met at exactly eight seconds. The tick at 68 without a hand
    // is needed to make this a new appearance.
    tickAt(69, true); // 8 s after the last look
    EXPECT_EQ(looks(), 3);
    EXPECT_EQ(pose.trace(QStringLiteral("pose ocr")).size(), 3) << "each look ran a check";
}

TEST_F(OrientWatchTest, ALookIsAnAutomaticCheck)
{
    // Text read at 90 leads to the proposal 270, that is 360 - 90, seen in the trace line below.
    pose.check->setTextReader([](const QImage &) { return PoseKit::lines(10, 90, 0.8); });
    pose.edit([](DeskSettings &s) { s.rotation = 0; });
    tickAt(0, true);
    // A first automatic proposal needs a second vote.
    EXPECT_EQ(pose.trace(QStringLiteral("rotation_decision")),
              QStringList{"rotation_decision old_angle=0 new_angle=270 source=ocr confidence=0.81 step=wait"});
    EXPECT_EQ(pose.settings().rotation, 0);
    // The same picture and the same reading as before, but asked for by the user: the turn is
    // applied without a second vote.
    pose.watch->straighten();
    ASSERT_TRUE(runUntil([this] { return !pose.store->link()->cameraPoseBusy(); }, 60000));
    EXPECT_EQ(pose.settings().rotation, 270) << "the button is not guarded";
}

TEST_F(OrientWatchTest, NoLookWhileLockedConfirmedBusyOrWithoutAPicture)
{
    struct Case {
        const char *name;
        std::function<void(PoseSession &)> arrange;
    };
    const Case cases[] = {
        {"locked", [](PoseSession &p) { p.watch->lock()->setLocked(true); }},
        {"text confirmed", [](PoseSession &p) { p.watch->setTextOK(true); }},
        {"check running", [](PoseSession &p) { p.store->link()->setCameraPoseBusy(true); }},
        {"no picture", [](PoseSession &p) { p.store->link()->setFrame(std::nullopt); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new session per case, so that a lock, confirmation or busy flag from one row cannot be
        // the reason the next row stays quiet.
        PoseSession fresh;
        fresh.setFrame(grey(120));
        c.arrange(fresh);
        // Counted after arrange, because arranging can trace too: setLocked writes a line of its
        // own.
        const auto before = traceLines(fresh.kit.env).size();
        // A first appearance, which would start a look if the arranged state did not forbid it.
        fresh.store->hands()->setHands({handAt(0.5, 0.8)});
        fresh.watch->tick();
        EXPECT_EQ(traceLines(fresh.kit.env).size(), before);
        EXPECT_FALSE(fresh.watch->takeAutoNext());
    }
}

// The guard on automatic turns, step by step on the millisecond clock.
TEST_F(OrientWatchTest, AutomaticTurnsPassTheGuardStepByStep)
{
    struct Step {
        qint64 atMs;
        int from;
        int to;
        double confidence;
        bool automatic;
        const char *step;
        // What decideAndSync returns: true for "apply" and "keep", false for "wait" and "blocked".
        bool accepted;
        bool stale; // the oriented picture was dropped and the views told
    };
    // The rows share one session and build on each other. The vote at 0 is confirmed at 1100 but
    // not at 500; the turn applied at 1100 makes 2000 too early and 4000 a turn back. Rows at 4100
    // and 5000 are accepted without dropping the picture, because the angle stays 90. The vote at
    // 66000 is confirmed 1500 ms later.
    const Step steps[] = {
        {0, 0, 90, 0.8, true, "wait", false, false},      // a first vote
        {500, 0, 90, 0.8, true, "wait", false, false},    // the second within the vote window
        {1100, 0, 90, 0.8, true, "apply", true, true},    // a second vote a window later
        {2000, 90, 180, 0.9, true, "wait", false, false}, // still settling
        {4000, 90, 0, 0.9, true, "blocked", false, false}, // straight back
        {4100, 90, 90, 0.9, true, "keep", true, false},
        {5000, 90, 90, 0.5, false, "apply", true, false}, // the pupil's own check
        {6000, 90, 180, 0.85, true, "wait", false, false}, // not more sure than the held rotation
        {66000, 90, 180, 0.85, true, "wait", false, false}, // a minute on: a first vote again
        {67500, 90, 180, 0.85, true, "apply", true, true},
    };
    const qint64 t0 = pose.time.ms;
    QStringList expected;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.atMs);
        pose.time.ms = t0 + s.atMs;
        // Put back before each step, so its absence afterwards shows that this very step dropped
        // it.
        pose.store->link()->setClarityImage(grey(200));
        // Token and stamp are read before the decision; each must rise by exactly one on a turn
        // and stay put otherwise.
        const qint64 token = pose.store->picture().liveOrientToken;
        const qint64 stamp = pose.store->link()->orientationStamp();
        const CameraPoseAdvice advice = proposal(QStringLiteral("ocr"), s.confidence);
        EXPECT_EQ(pose.watch->decideAndSync(s.automatic, s.from, s.to, advice), s.accepted);
        EXPECT_EQ(pose.store->picture().liveOrientToken, token + (s.stale ? 1 : 0));
        EXPECT_EQ(pose.store->link()->orientationStamp(), stamp + (s.stale ? 1 : 0));
        EXPECT_EQ(pose.store->link()->clarityImage().has_value(), !s.stale);
        expected << QString::asprintf("rotation_decision old_angle=%d new_angle=%d source=ocr confidence=%.2f step=%s",
                                      s.from, s.to, s.confidence, s.step);
    }
    // Compared as a whole, so a missing, extra or reordered decision fails as well as a wrong step
    // name.
    EXPECT_EQ(pose.trace(QStringLiteral("rotation_decision")), expected);
}

TEST_F(OrientWatchTest, TheGateTiesFlipAndGravityToTheRotation)
{
    struct Case {
        const char *name;
        qint64 rotation;
        bool flip;
        std::optional<QImage> frame;
        qint64 rotationAfter;
        bool flipAfter;
        QString status;
        QString line;
    };
    // In the expected results the flip is on at 0 and 90 and off at 180, whatever it was before.
    // At 90 the 640x480 picture is shown as 480x640; without a picture both sizes are 0x0.
    const Case cases[] = {
        {"100 snaps to 90", 100, false, grey(120, 640, 480), 90, true, "朝向已锁定 90° · 充电口左",
         "orientation-gate rot=90 flip=1 grav=0 shown=480x640 was=640x480 sample=1 stamp=1"},
        {"180 clears the flip", 180, true, grey(120, 640, 480), 180, false, "朝向已锁定 180° · 充电口右",
         "orientation-gate rot=180 flip=0 grav=0 shown=640x480 was=640x480 sample=1 stamp=1"},
        {"no picture", 0, false, std::nullopt, 0, true, "朝向已锁定 0° · 充电口左",
         "orientation-gate rot=0 flip=1 grav=0 shown=0x0 was=0x0 sample=1 stamp=1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The expected lines all end in stamp=1, which holds for a session where the gate runs for
        // the first time.
        PoseSession fresh;
        fresh.edit([&c](DeskSettings &s) {
            s.rotation = c.rotation;
            s.phoneFlip180 = c.flip;
            // Switched on beforehand so that the gate has to turn it off, in the settings and in
            // the configuration for the phone.
            s.phoneFollowGravity = true;
        });
        if (c.frame) {
            // The sample page stands in for the picture, turned as the setting says.
            fresh.store->picture().pictureSource = *c.frame;
            fresh.setFrame(*c.frame);
        }
        fresh.store->link()->setClarityImage(grey(200));
        const qint64 token = fresh.store->picture().liveOrientToken;
        OrientationGate::apply(*fresh.store);
        EXPECT_EQ(fresh.settings().rotation, c.rotationAfter);
        EXPECT_EQ(fresh.settings().phoneFlip180, c.flipAfter);
        EXPECT_FALSE(fresh.settings().phoneFollowGravity);
        EXPECT_FALSE(fresh.store->link()->clarityImage());
        // Only growth is required here, not a step of one as in the guard test.
        EXPECT_GT(fresh.store->picture().liveOrientToken, token);
        EXPECT_EQ(fresh.trace(QStringLiteral("orientation-gate")), QStringList{c.line});
        // The saved configuration reaches the phone, and the gate's line stays after its own.
        ASSERT_TRUE(runUntil([&] { return !fresh.store->stream().configObject().isEmpty(); }));
        EXPECT_EQ(fresh.store->stream().configObject().value("flip180").toBool(), c.flipAfter);
        EXPECT_EQ(fresh.store->stream().configObject().value("gravity").toBool(), false);
        EXPECT_EQ(fresh.status(), c.status);
    }
}

TEST_F(OrientWatchTest, TheLockIsKeptInTheUserDefaults)
{
    OrientLock *lock = pose.watch->lock();
    // The spy is attached before the first change. Of the three setLocked calls the repeated one
    // emits no signal, giving a count of 2, yet it still writes its trace line, giving three
    // lines.
    QSignalSpy changed(lock, &OrientLock::lockedChanged);
    EXPECT_FALSE(lock->isLocked());
    lock->setLocked(true);
    lock->setLocked(true);
    EXPECT_TRUE(QSettings().value(QStringLiteral("orient_locked")).toBool());
    EXPECT_TRUE(pose.watch->isLocked());
    lock->setLocked(false);
    EXPECT_FALSE(QSettings().value(QStringLiteral("orient_locked")).toBool());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(pose.trace(QStringLiteral("picture direction")),
              (QStringList{"picture direction locked", "picture direction locked", "picture direction unlocked"}));
}
