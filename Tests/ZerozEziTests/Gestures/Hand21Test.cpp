/*
 * Checks the facts read from one hand of 21 joints: tracking, palm size, pinch, hand shapes,
 * confidence and its place in the preview. Pinch and index reach are measured in palms, the
 * distance from the wrist to a knuckle, so a palm that cannot be measured makes those facts fail
 * together. The helpers start from one open hand and replace a few joints, and later poses build
 * on earlier ones, so moving a joint in a base pose shifts others too. Limits are tested with
 * figures that lie on or next to them.
 */
#include "Gestures/Hand21.h"
#include "Support/Geometry.h"
#include "Support/Numbers.h"
#include "Support/Printers.h"

#include <QSet>
#include <limits>

#include <gtest/gtest.h>

namespace {

using J = VisionJointName;
using Joints = QHash<VisionJointName, HandJoint>;

// A flat open right hand: wrist at (0.5, 0.8), palm (wrist to middle knuckle) 0.1.
Joints openHand()
{
    // y grows downward, so the fingertips have smaller values than the wrist.
    return {
        {J::Wrist, {0.5, 0.8, 1}},
        {J::ThumbCMC, {0.45, 0.77, 1}}, {J::ThumbMP, {0.42, 0.74, 1}}, {J::ThumbIP, {0.40, 0.71, 1}}, {J::ThumbTip, {0.38, 0.68, 1}},
        {J::IndexMCP, {0.47, 0.70, 1}}, {J::IndexPIP, {0.47, 0.65, 1}}, {J::IndexDIP, {0.47, 0.62, 1}}, {J::IndexTip, {0.47, 0.59, 1}},
        {J::MiddleMCP, {0.50, 0.70, 1}}, {J::MiddlePIP, {0.50, 0.64, 1}}, {J::MiddleDIP, {0.50, 0.61, 1}}, {J::MiddleTip, {0.50, 0.58, 1}},
        {J::RingMCP, {0.53, 0.70, 1}}, {J::RingPIP, {0.53, 0.65, 1}}, {J::RingDIP, {0.53, 0.62, 1}}, {J::RingTip, {0.53, 0.60, 1}},
        {J::LittleMCP, {0.56, 0.72, 1}}, {J::LittlePIP, {0.56, 0.68, 1}}, {J::LittleDIP, {0.56, 0.66, 1}}, {J::LittleTip, {0.56, 0.64, 1}},
    };
}

Joints with(Joints joints, const Joints &changes)
{
    // insert replaces an existing joint, and joints is taken by value, so the caller's hand is
    // left unchanged.
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        joints.insert(it.key(), it.value());
    return joints;
}

// The three outer fingertips curled in near the wrist.
const Joints curled{{J::MiddleTip, {0.50, 0.72, 1}}, {J::RingTip, {0.53, 0.72, 1}}, {J::LittleTip, {0.55, 0.74, 1}}};

Joints pointing() { return with(openHand(), curled); }
// The thumb and index tips are hypot(0.03, 0.03) = 0.0424 apart, 0.424 of the 0.1 palm and just
// over the pinch limit of 0.42. Moving them closer would turn this fist into a pinch.
Joints fist() { return with(pointing(), {{J::ThumbTip, {0.45, 0.75, 1}}, {J::IndexTip, {0.48, 0.72, 1}}}); }
// All tips curled, but thumb and index tips touching.
Joints curledPinch() { return with(fist(), {{J::ThumbTip, {0.46, 0.73, 1}}}); }
// The tips are hypot(0.01, 0.01) = 0.0141 apart, a ratio of about 0.14, with the outer fingers
// left straight.
Joints openPinch() { return with(openHand(), {{J::ThumbTip, {0.46, 0.60, 1}}}); }

// Wrist at (0, 1) and middle knuckle at (0, 0): palm exactly 1, so ratios are plain distances.
Joints unitPalm(double thumbToIndex)
{
    Joints joints = openHand();
    joints.insert(J::Wrist, {0, 1, 1});
    joints.insert(J::MiddleMCP, {0, 0, 1});
    joints.insert(J::ThumbTip, {0, 0.5, 1});
    // Both tips share y = 0.5 and the thumb is at x = 0, so the ratio is thumbToIndex itself.
    joints.insert(J::IndexTip, {thumbToIndex, 0.5, 1});
    return joints;
}

Hand21 hand(const Joints &joints, const QString &chirality = QStringLiteral("right"))
{
    const auto made = Hand21::fromJoints(joints, chirality);
    EXPECT_TRUE(made.has_value());
    // Fatal assertions need a void function, so a failed build is only reported above, and the
    // open hand is returned instead of dereferencing an empty result.
    return made.value_or(*Hand21::fromJoints(openHand(), chirality));
}

// Joints made unusable one by one in table order, starting after the wrist.
Joints withUnusable(int count)
{
    Joints joints = openHand();
    // The cast relies on the enumerators being numbered in table order with the wrist at 0. A
    // count of 9 takes the thumb, the index finger and the middle knuckle. The wrist is left
    // alone, so tracking is lost by number only.
    for (int i = 1; i <= count; ++i)
        joints.insert(VisionJointName(i), {0, 0, 0});
    return joints;
}

}

TEST(HandJoint, UsableAndVisible)
{
    struct Case { const char *name; HandJoint joint; bool usable, visible; };
    // usable wants a confidence of at least 0.3 and a place inside the picture, edges included;
    // visible wants the place and a confidence above zero. The missing joint at (0, 0) is inside
    // the picture, so its zero confidence is what hides it.
    const Case cases[] = {
        {"confidence 0.3 on the right edge", {1.0, 0.5, 0.3}, true, true},
        {"confidence just under 0.3", {0.5, 0.5, 0.2999}, false, true},
        {"just left of the picture", {-0.0001, 0.5, 0.9}, false, false},
        {"below the picture", {0.5, 1.0001, 0.9}, false, false},
        {"corner", {0, 1, 0.5}, true, true},
        {"missing joint", {0, 0, 0}, false, false},
        {"NaN position", {notANumber, 0.5, 1}, false, false},
        {"NaN confidence", {0.5, 0.5, notANumber}, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.joint.usable(), c.usable);
        EXPECT_EQ(c.joint.visible(), c.visible);
    }
    // A 3-4-5 triangle; the confidences play no part in the distance.
    EXPECT_DOUBLE_EQ((HandJoint{0, 0, 0.1}.distance({0.3, 0.4, 0.9})), 0.5);
}

TEST(VisionJointName, NamesInDetectorOrder)
{
    const auto &all = VisionJointNames::allCases();
    ASSERT_EQ(all.size(), 21);
    EXPECT_EQ(VisionJointNames::toString(all.first()), QStringLiteral("wrist"));
    EXPECT_EQ(VisionJointNames::toString(all.at(4)), QStringLiteral("thumbTip"));
    EXPECT_EQ(VisionJointNames::toString(all.at(10)), QStringLiteral("middlePIP"));
    EXPECT_EQ(VisionJointNames::toString(all.last()), QStringLiteral("littleTip"));
    for (const VisionJointName name : all)
        EXPECT_EQ(VisionJointNames::fromString(VisionJointNames::toString(name)), name);
    EXPECT_EQ(VisionJointNames::fromString(QStringLiteral("thumbCMC")), J::ThumbCMC);
    EXPECT_EQ(VisionJointNames::fromString(QStringLiteral("ThumbCMC")), std::nullopt);
    EXPECT_EQ(VisionJointNames::fromString(QStringLiteral("thumbcmc")), std::nullopt);
    EXPECT_EQ(VisionJointNames::fromString(QString()), std::nullopt);
    // A joint hashes like its name under the same seed, not like its number.
    EXPECT_EQ(qHash(J::IndexTip, 7), qHash(QStringLiteral("indexTip"), 7));
}

TEST(Hand21, NeedsAll21Joints)
{
    Joints missing = openHand();
    missing.remove(J::LittleDIP);
    EXPECT_FALSE(Hand21::fromJoints(missing, QStringLiteral("left")).has_value());
    EXPECT_FALSE(Hand21::fromJoints({}, QStringLiteral("left")).has_value());

    const Hand21 made = hand(openHand(), QStringLiteral("left"));
    EXPECT_EQ(made.joints(), openHand());
    EXPECT_EQ(made.chirality(), QStringLiteral("left"));
    // Equality covers the side and, in the next line, the confidence, not just the positions.
    EXPECT_NE(made, hand(openHand(), QStringLiteral("unknown")));
    EXPECT_NE(made, hand(with(openHand(), {{J::RingDIP, {0.53, 0.62, 0.9}}}), QStringLiteral("left")));
}

TEST(Hand21, JointLookupFollowsUsableAndVisible)
{
    // A confidence of 0.1 is under the usable limit but above zero, so joint gives nothing while
    // paintJoint gives the joint as stored.
    const Hand21 weak = hand(with(openHand(), {{J::IndexTip, {0.47, 0.59, 0.1}}}));
    EXPECT_FALSE(weak.joint(J::IndexTip).has_value());
    EXPECT_EQ(weak.paintJoint(J::IndexTip), (HandJoint{0.47, 0.59, 0.1}));
    EXPECT_EQ(weak.joint(J::Wrist), (HandJoint{0.5, 0.8, 1}));
}

TEST(Hand21, TrackedNeedsWristAndTwelveUsableJoints)
{
    // The open hand has 21 usable joints; 9 unusable leave exactly 12.
    EXPECT_TRUE(hand(withUnusable(9)).tracked());
    EXPECT_FALSE(hand(withUnusable(10)).tracked());
    // The other twenty joints are usable, well over twelve, so the weak wrist alone ends tracking.
    EXPECT_FALSE(hand(with(openHand(), {{J::Wrist, {0.5, 0.8, 0.29}}})).tracked());
}

TEST(Hand21, PalmSize)
{
    struct Case { const char *name; Joints joints; std::optional<double> palm; };
    // The index knuckle stands in only when the middle one is not usable: hypot(0.03, 0.1) =
    // 0.1044. A middle knuckle that is usable but 0.01 away gives no palm at all.
    const Case cases[] = {
        {"wrist to middle knuckle", openHand(), 0.1},
        {"index knuckle when the middle one is weak", with(openHand(), {{J::MiddleMCP, {0.5, 0.7, 0.1}}}),
         std::hypot(0.03, 0.1)},
        {"middle knuckle too close: no fallback", with(openHand(), {{J::Wrist, {0.5, 0.71, 1}}}), std::nullopt},
        {"both knuckles weak", with(openHand(), {{J::MiddleMCP, {0.5, 0.7, 0}}, {J::IndexMCP, {0.47, 0.7, 0}}}),
         std::nullopt},
        {"wrist weak", with(openHand(), {{J::Wrist, {0.5, 0.8, 0}}}), std::nullopt},
        {"exactly 0.012 is too small", with(openHand(), {{J::Wrist, {0, 0.012, 1}}, {J::MiddleMCP, {0, 0, 1}}}),
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto palm = hand(c.joints).palm();
        // Presence is compared first and fatally, so a missing value is not read below.
        ASSERT_EQ(palm.has_value(), c.palm.has_value());
        if (palm) {
            EXPECT_NEAR(*palm, *c.palm, 1e-12);
        }
    }
}

TEST(Hand21, PalmTooSmallFailsEveryPalmFact)
{
    // The thumb and index tips are as close as in curledPinch and the hand is still tracked, so
    // the palm alone makes the facts below fail.
    const Hand21 tiny = hand(with(curledPinch(), {{J::Wrist, {0, 0.012, 1}}, {J::MiddleMCP, {0, 0, 1}}}));
    EXPECT_TRUE(tiny.tracked());
    EXPECT_FALSE(tiny.pinchRatio().has_value());
    EXPECT_FALSE(tiny.pinching());
    EXPECT_FALSE(tiny.pinchPoint().has_value());
    EXPECT_FALSE(tiny.corner().has_value());
    EXPECT_FALSE(tiny.fist());
    EXPECT_FALSE(tiny.indexExtended());
}

TEST(Hand21, PinchThresholds)
{
    // The limits are exclusive: a new pinch needs a ratio below 0.42, or below the entry passed
    // in, and a latched one lasts while the ratio is below 0.45. The gap keeps a hand near the
    // limit from flickering between the two states.
    struct Case { const char *name; double thumbToIndex; bool pinching, latched, entered; };
    // entered: pinching(latched: false, enter: 0.36), the stable preset's entry.
    const Case cases[] = {
        {"exactly 0.42 does not pinch", 0.42, false, true, false},
        {"just under 0.42", 0.4199, true, true, false},
        {"latched still at 0.449", 0.449, false, true, false},
        {"latch ends at 0.45", 0.45, false, false, false},
        {"below a stricter entry", 0.3599, true, true, true},
        {"at the stricter entry", 0.36, true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Hand21 h = hand(unitPalm(c.thumbToIndex));
        ASSERT_EQ(h.pinchRatio(), c.thumbToIndex);
        EXPECT_EQ(h.pinching(), c.pinching);
        // With the latch on, the entry limit no longer matters: 0.42 is over 0.36 and still counts
        // as pinching.
        EXPECT_EQ(h.pinching(true, 0.36), c.latched);
        EXPECT_EQ(h.pinching(false, 0.36), c.entered);
    }
}

TEST(Hand21, PinchRatioWithoutTracking)
{
    // Ratio needs no tracking, pinching does.
    Joints joints = with(withUnusable(14), {{J::MiddleMCP, {0.5, 0.7, 1}}, {J::ThumbTip, {0.46, 0.60, 1}},
                                           {J::IndexTip, {0.47, 0.59, 1}}});
    // Fourteen joints are zeroed and three of them restored, so ten are usable: two short of
    // tracking, but enough for the palm and both tips, which give a ratio of about 0.14.
    const Hand21 h = hand(joints);
    EXPECT_FALSE(h.tracked());
    ASSERT_TRUE(h.pinchRatio().has_value());
    EXPECT_LT(*h.pinchRatio(), 0.42);
    EXPECT_FALSE(h.pinching());
    EXPECT_FALSE(h.pinchPoint().has_value());
}

TEST(Hand21, PinchPointAndCorner)
{
    const Hand21 h = hand(with(openPinch(), {{J::ThumbTip, {0.46, 0.60, 0.7}}, {J::IndexTip, {0.47, 0.59, 0.9}}}));
    ASSERT_TRUE(h.pinching());
    const auto point = h.pinchPoint();
    ASSERT_TRUE(point.has_value());
    // The point is the middle of the two tips, (0.46 + 0.47) / 2 = 0.465, and takes the lower of
    // their confidences; corner is the index tip with its own confidence.
    EXPECT_NEAR(point->x, 0.465, 1e-12);
    EXPECT_NEAR(point->y, 0.595, 1e-12);
    EXPECT_EQ(point->confidence, 0.7);
    EXPECT_EQ(h.corner(), (HandJoint{0.47, 0.59, 0.9}));
    EXPECT_FALSE(hand(openHand()).corner().has_value());
}

TEST(Hand21, HandShapes)
{
    struct Case { const char *name; Joints joints; bool pinching, fist, indexExtended, pointing, openPalm; };
    // A pinch is neither a fist nor an open palm, whether the other fingers are curled or
    // straight. The open hand's index does not count as extended, because the outer tips reach
    // about as far from the wrist as it does. One weak tip is enough to lose the fist.
    const Case cases[] = {
        {"open hand", openHand(), false, false, false, false, true},
        {"pointing", pointing(), false, false, true, true, false},
        {"fist", fist(), false, true, false, false, false},
        {"curled pinch is no fist", curledPinch(), true, false, false, false, false},
        {"open pinch", openPinch(), true, false, false, false, false},
        {"fist with one weak tip", with(fist(), {{J::LittleTip, {0.55, 0.74, 0.1}}}), false, false, false, false, false},
        {"two open fingers are no open palm", with(openHand(), {{J::RingTip, {0.53, 0.72, 1}}, {J::LittleTip, {0.55, 0.74, 1}}}),
         false, false, false, false, false},
        {"three open fingers", with(openHand(), {{J::LittleTip, {0.55, 0.74, 1}}}), false, false, false, false, true},
        {"untracked", withUnusable(10), false, false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Hand21 h = hand(c.joints);
        EXPECT_EQ(h.pinching(), c.pinching);
        EXPECT_EQ(h.fist(), c.fist);
        EXPECT_EQ(h.indexExtended(), c.indexExtended);
        EXPECT_EQ(h.isPointing(), c.pointing);
        EXPECT_EQ(h.isOpenPalm(), c.openPalm);
    }
    const Hand21 curledHand = hand(curledPinch());
    EXPECT_EQ(curledHand.corner(), curledHand.stored(J::IndexTip));
}

TEST(Hand21, IndexReachMustPassBothLimits)
{
    // Index tip 1.45 palms from the wrist is not enough; the outer tips must stay under 0.85 of the reach.
    const Joints base = with(pointing(), {{J::Wrist, {0, 1, 1}}, {J::MiddleMCP, {0, 0.5, 1}}, {J::IndexMCP, {0.1, 0.5, 1}},
                                          {J::IndexPIP, {0.1, 0.4, 1}}, {J::MiddleTip, {0.1, 0.8, 1}},
                                          {J::RingTip, {0.15, 0.8, 1}}, {J::LittleTip, {0.2, 0.8, 1}}});
    // The palm is 0.5 here, so 0.725 is 1.45 palms, the limit itself, and fails, while 0.75 is 1.5
    // palms and passes.
    EXPECT_FALSE(hand(with(base, {{J::IndexTip, {0.725, 1, 1}}})).indexExtended());
    EXPECT_TRUE(hand(with(base, {{J::IndexTip, {0.75, 1, 1}}})).indexExtended());
    // The ring tip is 0.6375 from the wrist, exactly 0.85 of the index reach of 0.75, and the
    // limit itself is already too far.
    EXPECT_FALSE(hand(with(base, {{J::IndexTip, {0.75, 1, 1}}, {J::RingTip, {0.6375, 1, 1}}})).indexExtended());
}

TEST(Hand21, ExtensionAndConfidence)
{
    struct Case { const char *name; Joints joints; std::optional<double> ratio; bool ok; };
    // The ratio is wrist to index tip over wrist to PIP: 0.525 / 0.5 = 1.05 counts as straight and
    // 0.5 / 0.5 = 1.0 does not. With the PIP on the wrist the divisor would be zero, so there is
    // no ratio.
    const Case cases[] = {
        {"straight index", with(openHand(), {{J::Wrist, {0, 1, 1}}, {J::IndexPIP, {0, 0.5, 1}}, {J::IndexTip, {0, 0.475, 1}}}),
         1.05, true},
        {"bent index", with(openHand(), {{J::Wrist, {0, 1, 1}}, {J::IndexPIP, {0, 0.5, 1}}, {J::IndexTip, {0, 0.5, 1}}}), 1.0,
         false},
        {"PIP on the wrist", with(openHand(), {{J::IndexPIP, {0.5, 0.8, 1}}}), std::nullopt, false},
        {"weak index tip", with(openHand(), {{J::IndexTip, {0.47, 0.59, 0.2}}}), std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Hand21 h = hand(c.joints);
        ASSERT_EQ(h.extensionRatio().has_value(), c.ratio.has_value());
        if (c.ratio) {
            EXPECT_NEAR(*h.extensionRatio(), *c.ratio, 1e-12);
        }
        EXPECT_EQ(h.extensionOK(), c.ok);
    }

    EXPECT_EQ(hand(openHand()).armConfidence(), 1.0);
    // One weak joint sets the result. 0.25 is still enough for confidenceOK, while the 0.2 further
    // down is not.
    const Hand21 weakThumb = hand(with(openHand(), {{J::ThumbTip, {0.38, 0.68, 0.25}}}));
    EXPECT_EQ(weakThumb.armConfidence(), 0.25);
    EXPECT_TRUE(weakThumb.confidenceOK());
    // Taken as stored, even from a joint outside the picture.
    const Hand21 offPicture = hand(with(openHand(), {{J::IndexPIP, {-1, 0.65, 0.2}}}));
    EXPECT_EQ(offPicture.armConfidence(), 0.2);
    EXPECT_FALSE(offPicture.confidenceOK());
}

TEST(Hand21, MappedToPreview)
{
    struct Case { const char *name; int rotation; bool flipV, flipH; QPointF expected; };
    // A quarter turn maps (x, y) to (1 - y, x), so (0.2, 0.7) becomes (0.3, 0.2). Whole turns are
    // taken off first, which makes 450 the same as 90, and -90 counts as 270.
    const Case cases[] = {
        {"quarter turn", 90, false, false, {0.3, 0.2}},
        {"both flips", 0, true, true, {0.8, 0.3}},
        {"full turn", 360, false, false, {0.2, 0.7}},
        {"45 is no turn", 45, false, false, {0.2, 0.7}},
        {"450 is a quarter turn", 450, false, false, {0.3, 0.2}},
        {"-90 is three quarter turns", -90, false, false, {0.7, 0.8}},
    };
    const Joints joints = with(openHand(), {{J::IndexTip, {0.2, 0.7, 0.6}}, {J::ThumbTip, {1.5, notANumber, 0.4}}});
    const Hand21 original = hand(joints, QStringLiteral("left"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Hand21 shown = original.mappedToPreview(c.rotation, c.flipV, c.flipH);
        const HandJoint tip = shown.stored(J::IndexTip);
        EXPECT_TRUE(GeometryNear::near({tip.x, tip.y}, c.expected));
        EXPECT_EQ(tip.confidence, 0.6);
        EXPECT_EQ(shown.chirality(), QStringLiteral("left"));
    }
    // Clamped before turning: (1.5, NaN) becomes (1, 0).
    const HandJoint thumb = original.mappedToPreview(90, false, false).stored(J::ThumbTip);
    // The clamped (1, 0) turns into (1 - 0, 1) = (1, 1); without the clamp the NaN would carry
    // through to the result.
    EXPECT_TRUE(GeometryNear::near({thumb.x, thumb.y}, {1, 1}));
    EXPECT_EQ(thumb.confidence, 0.4);
}

TEST(Hand21, Bones)
{
    const auto &bones = Hand21::bones();
    // Four bones for each of five fingers take places 0 to 19, and three across the knuckles take
    // 20 to 22.
    ASSERT_EQ(bones.size(), 23);
    EXPECT_EQ(bones.at(0), Hand21::Bone(J::Wrist, J::ThumbCMC));
    EXPECT_EQ(bones.at(3), Hand21::Bone(J::ThumbIP, J::ThumbTip));
    EXPECT_EQ(bones.at(4), Hand21::Bone(J::Wrist, J::IndexMCP));
    EXPECT_EQ(bones.at(19), Hand21::Bone(J::LittleDIP, J::LittleTip));
    EXPECT_EQ(bones.at(20), Hand21::Bone(J::IndexMCP, J::MiddleMCP));
    EXPECT_EQ(bones.at(22), Hand21::Bone(J::RingMCP, J::LittleMCP));
    QSet<VisionJointName> reached;
    for (const auto &[from, to] : bones)
        reached << from << to;
    // The set ignores repeats, so 21 means that no joint is left without a bone.
    EXPECT_EQ(reached.size(), 21);
}
