/*
 * Checks how 21 hand points become pinch, fist, open-palm and tip-speed results, and how the
 * one-euro filter smooths a coordinate. Scripted poses go through PCHandFeatures with the built-in
 * rules, where the thumb-to-index distance is measured in palms and divided by a scale picked by
 * model name. That class keeps state under a hand id, so tests of a single pose build a new
 * object, while the hysteresis and speed tests feed one object frames in rising time order.
 */
#include "Gestures/PCHandFeatures.h"
#include "Gestures/PCOneEuro.h"
#include "HandScript.h"
#include "Support/Geometry.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

const QString vision = QStringLiteral("apple_vision");

// Features of a hand under fresh rules; the thumb tip sits ratio palms from the index tip.
PCHand featuresOf(HandScript::Pose pose, const QString &model = QStringLiteral("mediapipe"))
{
    // A new object for each pose means no earlier frame can hold a pinch. The dereference below
    // relies on hand() accepting the scripted points.
    PCHandFeatures f(GestureRules::builtIn(), model);
    return *f.hand(QStringLiteral("h"), HandScript::points({0.5, 0.3}, pose), 0);
}

Hand21 withJoint(const Hand21 &hand, VisionJointName name, HandJoint joint)
{
    auto joints = hand.joints();
    // insert overwrites the entry in the copied map, so the other joints keep their scripted
    // position and confidence.
    joints.insert(name, joint);
    return *Hand21::fromJoints(joints, hand.chirality());
}

}

TEST(PCHandFeatures, PointsReplaceJointsThatAreNotVisible)
{
    using J = VisionJointName;
    const Hand21 base = HandScript::hand({0.5, 0.3}, HandScript::open);
    const auto all = PCHandFeatures::points(base);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 21);
    const QPointF wrist = all->at(0);

    for (const J needed : {J::Wrist, J::ThumbTip, J::IndexTip, J::MiddleMCP}) {
        SCOPED_TRACE(VisionJointNames::toString(needed).toStdString());
        const HandJoint j = base.stored(needed);
        EXPECT_FALSE(PCHandFeatures::points(withJoint(base, needed, {j.x, j.y, 0})));
        EXPECT_FALSE(PCHandFeatures::points(withJoint(base, needed, {1.2, j.y, 0.9})));
    }

    // A hidden joint takes the place of the next joint towards the wrist, here the ring knuckle.
    // The joint beyond it keeps its own position.
    const auto noRingPip = PCHandFeatures::points(withJoint(base, J::RingPIP, {0.5, 0.5, 0}));
    ASSERT_TRUE(noRingPip);
    EXPECT_EQ(noRingPip->at(int(J::RingPIP)), all->at(int(J::RingMCP)));
    EXPECT_EQ(noRingPip->at(int(J::RingDIP)), all->at(int(J::RingDIP)));

    // With the knuckle hidden too, the replacement carries on down the finger, so both joints land
    // on the wrist.
    const auto noRingRoot = PCHandFeatures::points(
        withJoint(withJoint(base, J::RingMCP, {0.5, 0.5, 0}), J::RingPIP, {0.5, 0.5, 0}));
    ASSERT_TRUE(noRingRoot);
    EXPECT_EQ(noRingRoot->at(int(J::RingMCP)), wrist);
    EXPECT_EQ(noRingRoot->at(int(J::RingPIP)), wrist);

    // Confidences come back in joint order, wrist at 0 and little fingertip at 20, and a low value
    // is reported as it is.
    const auto confidences = PCHandFeatures::confidences(withJoint(base, J::LittleTip, {0.5, 0.5, 0.25}));
    ASSERT_EQ(confidences.size(), 21);
    EXPECT_EQ(confidences.at(0), 0.9);
    EXPECT_EQ(confidences.at(20), 0.25);
}

TEST(PCHandFeatures, PalmSizeFallsBackForTinyPalms)
{
    QList<QPointF> p(21, QPointF(0.5, 0.5));
    p[9] = {0.5, 0.49};  // middle knuckle 0.01 from the wrist
    p[5] = {0.49, 0.49};
    p[17] = {0.51, 0.49}; // knuckle row 0.02 wide
    p[4] = {0.6, 0.3};
    p[8] = {0.6, 0.34};   // 0.04 apart: one palm of 0.04
    PCHandFeatures f(GestureRules::builtIn(), QStringLiteral("mediapipe"));
    // The tips are 0.04 apart, so a ratio of 1.0 needs a palm of 0.04. Dividing by the measured
    // 0.01 would give 4, and by the knuckle row of 0.02 would give 2.
    EXPECT_NEAR(f.hand(QStringLiteral("x"), p, 0)->pinchRatio, 1.0, 1e-9);
    EXPECT_FALSE(f.hand(QStringLiteral("x"), p.mid(0, 20), 0));
}

TEST(PCHandFeatures, PosesWithBuiltInRules)
{
    // A pose lists the thumb ratio first, then the reach of the index, middle, ring and little
    // fingers. The first and fifth fields move the results most: ratio 0.15 is a pinch at index
    // reach 1.2, but at 1.1 the same ratio reads as a fist.
    struct Case { const char *name; HandScript::Pose pose; bool pinching, tight, fist, open; };
    const Case cases[] = {
        {"tight pinch", HandScript::pinch, true, true, false, false},
        {"open hand", HandScript::open, false, false, false, true},
        {"half open", HandScript::half, false, false, false, false},
        {"fist", HandScript::fist, false, false, true, false},
        {"curled fingers but pinching is no fist", {0.15, 1.2, 1.0, 1.0, 1.0}, true, true, false, false},
        {"two fingers out is not open", {0.8, 1.6, 1.6, 1.0, 1.0}, false, false, false, false},
        {"pinch with a short index reach", {0.15, 1.1, 1.0, 1.0, 1.0}, false, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PCHand h = featuresOf(c.pose);
        EXPECT_EQ(h.isPinching, c.pinching);
        EXPECT_EQ(h.isTightPinch, c.tight);
        EXPECT_EQ(h.isFist, c.fist);
        EXPECT_EQ(h.isOpenPalm, c.open);
        EXPECT_TRUE(GeometryNear::near(h.indexTip, {0.5, 0.3}));
    }
}

TEST(PCHandFeatures, RatioScaleOfTheModel)
{
    // 0.28 palms under apple_vision's 1.2 reads as about 0.233: a pinch when the index reaches 1.15.
    const PCHand reaching = featuresOf({0.28, 1.15}, vision);
    EXPECT_NEAR(reaching.pinchRatio, 0.28 / 1.2, 1e-9);
    EXPECT_TRUE(reaching.isPinching);
    // Reach 1.1 is too short although the scaled ratio is still 0.233.
    EXPECT_FALSE(featuresOf({0.28, 1.1}, vision).isPinching);
    // The model name must match exactly. This spelling gets no 1.2 scale, so the ratio stays 0.28,
    // too wide to start a pinch.
    EXPECT_FALSE(featuresOf({0.28, 1.15}, QStringLiteral("appleVision")).isPinching);
    EXPECT_EQ(PCHandFeatures(GestureRules::builtIn(), QStringLiteral("other")).ratioScale(), 1.0);
    EXPECT_EQ(PCHandFeatures(GestureRules::builtIn(), vision).ratioScale(), 1.2);
}

TEST(PCHandFeatures, PinchHysteresisPerHand)
{
    PCHandFeatures f(GestureRules::builtIn(), QStringLiteral("mediapipe"));
    const QString a = QStringLiteral("a");
    auto at = [](double ratio) { return HandScript::points({0.5, 0.3}, {ratio}); };
    // Starting a pinch takes a smaller ratio than keeping one: 0.26 does not start it, 0.2 does,
    // 0.34 still holds it and 0.35 lets go. Afterwards 0.34 is no longer enough, so the order of
    // these calls matters.
    EXPECT_FALSE(f.hand(a, at(0.26), 0)->isPinching);
    EXPECT_TRUE(f.hand(a, at(0.2), 0.1)->isPinching);
    const PCHand held = *f.hand(a, at(0.34), 0.2);
    EXPECT_TRUE(held.isPinching);
    EXPECT_FALSE(held.isTightPinch);
    // Hand b has no pinch of its own to hold, so the ratio that keeps a pinching is not a pinch
    // here.
    EXPECT_FALSE(f.hand(QStringLiteral("b"), at(0.34), 0.2)->isPinching);
    EXPECT_FALSE(f.hand(a, at(0.35), 0.3)->isPinching);
    EXPECT_FALSE(f.hand(a, at(0.34), 0.4)->isPinching);
    f.reset();
    EXPECT_FALSE(f.hand(a, at(0.3), 0.5)->isPinching);
}

TEST(PCHandFeatures, TipSpeed)
{
    PCHandFeatures f(GestureRules::builtIn(), vision);
    const QString a = QStringLiteral("a");
    // The first frame of a hand has nothing to compare with, so its speed is 0. Next, 0.1 of the
    // frame in 0.5 s gives 0.2.
    EXPECT_EQ(f.hand(a, HandScript::points({0.5, 0.3}, HandScript::open), 10)->tipSpeed, 0);
    EXPECT_NEAR(f.hand(a, HandScript::points({0.6, 0.3}, HandScript::open), 10.5)->tipSpeed, 0.2, 1e-9);
    // 0.1 ms apart counts as 1 ms.
    EXPECT_NEAR(f.hand(a, HandScript::points({0.6, 0.4}, HandScript::open), 10.5001)->tipSpeed, 100, 1e-6);
    EXPECT_EQ(f.hand(QStringLiteral("b"), HandScript::points({0.6, 0.4}, HandScript::open), 11)->tipSpeed, 0);
}

TEST(PCOneEuro, SmoothsWithShortestStep)
{
    // The first three numbers are the base cutoff, the gain on speed and the cutoff for the speed
    // itself, as the formulas below use them. The rest is the empty starting state.
    PCOneEuro1D f{1.2, 0.007, 1.0, {}, 0, {}};
    EXPECT_EQ(f.filter(0.5, 3), 0.5);
    // Same time: dt 0.0005, speed (0.6-0.5)/0.0005 = 200.
    const double r = 2 * M_PI * 1.0 * 0.0005;
    const double a = r / (r + 1);
    const double dxHat = a * 200;
    // Speed raises the cutoff: dxHat is about 0.626, so 1.2 becomes about 1.2044 and b about
    // 0.00377. The output therefore moves only from 0.5 to about 0.50038.
    const double rc = 2 * M_PI * (1.2 + 0.007 * dxHat) * 0.0005;
    const double b = rc / (rc + 1);
    EXPECT_NEAR(f.filter(0.6, 3), b * 0.6 + (1 - b) * 0.5, 1e-12);
    EXPECT_NEAR(f.dxPrev, dxHat, 1e-12);
    f.reset();
    EXPECT_EQ(f.filter(0.9, 4), 0.9);

    PCOneEuro2D two(GestureRules::Filter{});
    EXPECT_EQ(two.filter({0.2, 0.7}, 1), QPointF(0.2, 0.7));
    // Each axis is smoothed on its own: x lags between the old and new values while the steady y
    // does not move.
    const QPointF moved = two.filter({0.3, 0.7}, 1.1);
    EXPECT_GT(moved.x(), 0.2);
    EXPECT_LT(moved.x(), 0.3);
    EXPECT_EQ(moved.y(), 0.7);
}
