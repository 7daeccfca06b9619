/*
 * Turns pictures of tracked hands into draft and commit events for a box spanned by two pinching
 * index tips. Each step sorts the hands, gives up on a fist, and surveys the picture. It then
 * passes that survey to one handler: release or gap, too few hands, box update, or pinches without
 * corners. The handlers share the draft and the release, gap and lost timers, where an empty timer
 * means the condition is not running. Commits and drops both end in reset, so a framing passes no
 * latch, corner or timer on to the next.
 */
#include "Gestures/LegacyPinchBox.h"

#include "Gestures/BoxShape.h"
#include "Gestures/MisTouchGate.h"

#include <QLineF>
#include <algorithm>

namespace {

using J = VisionJointName;

// Corner smoothing.
constexpr double cornerFcMin = 3.2;
// The corner cutoff grows with speed: at 2 units per second it is 3.2 + 0.35 * 2 = 3.9 Hz.
constexpr double cornerBeta = 0.35;
constexpr double cornerFcD = 1.5;
// A box must reach this on both sides, or minLong on one, before it replaces the draft.
constexpr double smallestWidth = 0.03;
constexpr double smallestHeight = 0.025;
// Normalised distance between the centres of two successive boxes.
constexpr double centreJump = 0.45;
constexpr double commitSideFloor = 0.03;

// The side limit is inclusive but the floor is not: with side 0.02, a box 0.03 wide still fails
// because it must exceed 0.03.
bool bigEnough(const QRectF &box, double side)
{
    return box.width() >= side && box.width() > commitSideFloor && box.height() >= side
        && box.height() > commitSideFloor;
}

}

LegacyPinchBox::LegacyPinchBox()
    : m_cornerFilters{OneEuroFilter2D(cornerFcMin, cornerBeta, cornerFcD), OneEuroFilter2D(cornerFcMin, cornerBeta, cornerFcD),
                      OneEuroFilter2D(cornerFcMin, cornerBeta, cornerFcD), OneEuroFilter2D(cornerFcMin, cornerBeta, cornerFcD)}
{
}

void LegacyPinchBox::apply(const GestureTuning &tuning)
{
    m_tuning = tuning;
    // Copied out because holdStill reads m_holdSeconds, not the tuning. A framing under way keeps
    // its draft and timers, and the new hold time applies from the next picture.
    m_holdSeconds = tuning.holdSeconds;
    m_cooldownSeconds = tuning.cooldown;
}

// The corners may come in either order: (0.6, 0.2) and (0.2, 0.5) give x 0.2, y 0.2, width 0.4,
// height 0.3.
QRectF LegacyPinchBox::rect(const HandJoint &a, const HandJoint &b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

std::optional<QRectF> LegacyPinchBox::forceCommitDraft()
{
    if (!m_draft)
        return std::nullopt;
    // Unless the tuning requires arming, a draft may be taken before its hold is complete. A
    // refusal leaves the framing untouched.
    const bool mayTake = m_armed || (!m_tuning.requireArm && (m_bothPinchSeen || m_attemptOpen));
    if (!mayTake || !bigEnough(*m_draft, m_tuning.commitMinSide))
        return std::nullopt;
    // Copied first, since reset empties the draft.
    const QRectF taken = *m_draft;
    reset();
    return taken;
}

std::optional<BoxEvent> LegacyPinchBox::step(const QList<Hand21> &hands, double now)
{
    // A drop note lasts only until the next step, so it has to be read in between.
    m_lastDrop.reset();
    const QList<Hand21> sorted = trackedLeftToRight(hands);
    if (m_cooldownUntil && now < *m_cooldownUntil)
        return std::nullopt;
    if (freezesOnFist(sorted))
        return std::nullopt;

    // Runs before the routing below because it updates the pinch latches and may set
    // m_bothPinchSeen. An empty picture also counts as fewer than two pinches, so a draft whose
    // hands vanish goes to releaseOrGap.
    const Survey picture = survey(sorted, now);
    // A framing under way that is not held by two pinches is released or waits out its gap.
    if (m_draft && (m_armed || m_bothPinchSeen || m_attemptOpen) && (picture.open >= 2 || picture.pinching < 2))
        return releaseOrGap(picture, now);
    // Pinched again during a release.
    if (m_draft && m_releaseSince) {
        // The release starts counting from zero the next time the hands open.
        m_releaseSince.reset();
        m_gapSince.reset();
    }
    if (sorted.size() < 2)
        return onTooFewHands(now);
    m_lostSince.reset();
    if (picture.corners.size() >= 2)
        return updateBox(picture, now);
    return holdWithoutCorners(picture, now);
}

bool LegacyPinchBox::freezesOnFist(const QList<Hand21> &sorted)
{
    // A fist anywhere freezes the picture.
    if (std::any_of(sorted.begin(), sorted.end(), [](const Hand21 &h) { return h.fist(); })) {
        // The release has to start over after the fist, but a running gap timer keeps its start,
        // so the time spent in the fist counts towards the gap.
        if (m_draft) {
            m_fistBegan.reset();
            m_releaseSince.reset();
        }
        return true;
    }
    m_fistBegan.reset();
    return false;
}

LegacyPinchBox::Survey LegacyPinchBox::survey(const QList<Hand21> &sorted, double now)
{
    Survey picture;
    QList<double> ratios;
    QList<QString> seen;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const Hand21 &hand = sorted.at(i);
        const double refX = referenceX(hand);
        // Chosen before this hand's position is stored, so a lone hand is compared with earlier
        // pictures.
        const int slot = slotOf(hand, i, sorted.size(), refX);
        const QString key = QStringLiteral("slot%1").arg(slot);
        seen.append(key);
        if (slot <= 1)
            m_lastSlotX.insert(slot, refX);

        // The latch belongs to the slot, not to the hand: the slot's previous answer goes in and
        // the new one is kept for the next picture.
        const bool latched = m_pinchLatched.value(key, false);
        const bool pinching = hand.pinching(latched, m_tuning.pinchEnter);
        m_pinchLatched.insert(key, pinching);
        const double ratio = hand.pinchRatio().value_or(1.0);
        const bool tight = ratio < m_tuning.pinchEnter;
        if (pinching) {
            ++picture.pinching;
            ratios.append(ratio);
        }
        if (isClearOpen(hand))
            ++picture.open;
        // Forgetting the tip means a new pinch is not measured against where the previous one
        // ended.
        if (!pinching) {
            m_tipTrack.remove(key);
            continue;
        }
        // swiped stands before the tight test so that the tip sample is stored even for a loose
        // pinch.
        if (swiped(key, hand.stored(J::IndexTip), latched, now) && tight)
            picture.fast = true;
        // A faint hand still counts as pinching and can still report a swipe, so there may be
        // fewer corners than pinches.
        if (hand.armConfidence() < MisTouchGate::armConfidence) {
            picture.weak = true;
            continue;
        }
        if (const auto tip = hand.joint(J::IndexTip))
            picture.corners.append(cornerOf(slot, *tip, tight, now));
    }

    // A slot absent from this picture loses its tip sample but keeps its latch.
    m_tipTrack.removeIf([&](const auto &it) { return !seen.contains(it.key()); });
    if (!ratios.isEmpty())
        m_lastPinchRatios = ratios;
    if (picture.pinching >= 2 && m_draft)
        m_bothPinchSeen = true;
    return picture;
}

// With several hands the slot is the place from the left. For a lone hand at 0.45, with slots last
// seen at 0.3 and 0.7, the distances are 0.15 and 0.25, so it takes slot 0; a tie also goes to 0.
int LegacyPinchBox::slotOf(const Hand21 &hand, qsizetype place, qsizetype count, double refX) const
{
    if (count != 1)
        return int(place);
    // A lone hand takes the slot it was last seen nearer to.
    if (m_lastSlotX.contains(0) && m_lastSlotX.contains(1))
        return std::abs(refX - m_lastSlotX.value(0)) <= std::abs(refX - m_lastSlotX.value(1)) ? 0 : 1;
    return hand.chirality() == u"right" ? 1 : 0;
}

// Speed needs two successive samples of a latched pinch, so the first pinched picture only
// records. Over 0.1 s a move of 0.02 is 384 px/s and passes as slow, while 0.03 is 576 and counts
// as a swipe.
bool LegacyPinchBox::swiped(const QString &key, const HandJoint &tip, bool latched, double now)
{
    bool fast = false;
    if (const auto before = m_tipTrack.constFind(key); latched && before != m_tipTrack.cend())
        fast = MisTouchGate::tipSpeed(tip.distance(before->point), now - before->time) > MisTouchGate::speedThreshold;
    m_tipTrack.insert(key, {tip, now});
    return fast;
}

HandJoint LegacyPinchBox::cornerOf(int slot, const HandJoint &tip, bool tight, double now)
{
    if (slot > 1)
        return tip;
    // While the pinch holds only by the latch the corner stays put as the fingers part.
    if (!tight && m_heldCorners.contains(slot))
        return m_heldCorners.value(slot);
    // The filter gets no samples while a corner is held, so the next tight pinch sees the whole
    // pause as one time step and follows the tip more closely.
    const QPointF p = m_cornerFilters[slot].filter(tip.x, tip.y, now);
    const HandJoint corner{p.x(), p.y(), tip.confidence};
    m_heldCorners.insert(slot, corner);
    return corner;
}

// A hand that is not an open palm needs palm, thumb tip and index tip, and a ratio of at least
// 0.55. At 0.5 it is not clearly open.
bool LegacyPinchBox::isClearOpen(const Hand21 &hand)
{
    if (!hand.tracked() || hand.fist())
        return false;
    if (hand.isOpenPalm())
        return true;
    const auto ratio = hand.pinchRatio();
    return hand.palm() && hand.joint(J::ThumbTip) && hand.joint(J::IndexTip) && !hand.pinching() && ratio
        && *ratio >= MisTouchGate::clearOpen;
}

std::optional<BoxEvent> LegacyPinchBox::releaseOrGap(const Survey &picture, double now)
{
    if (picture.open >= 2) {
        m_lostSince.reset();
        m_gapSince.reset();
        return noteClearOpenRelease(now);
    }
    // Once both hands have opened, the release keeps counting even if one closes halfway or leaves
    // the picture.
    if (m_releaseSince)
        return noteClearOpenRelease(now);
    m_lostSince.reset();
    return waitOutGap(now);
}

// Needs a draft, which step checks before coming here. With a release begun at 5.00, a picture at
// 5.10 still shows the draft and one at 5.13 decides.
std::optional<BoxEvent> LegacyPinchBox::noteClearOpenRelease(double now)
{
    if (!m_releaseSince)
        m_releaseSince = now;
    if (now - *m_releaseSince < MisTouchGate::releaseHold)
        return currentDraft();
    // Set when the latest box update was a swipe.
    if (m_speedDrop)
        return drop(BoxDropNote::ReleasedUnformed);
    const QRectF draft = *m_draft;
    const bool armedLongEnough =
        m_armed && m_armedAt && now - *m_armedAt >= m_tuning.armedMinBeforeCommit;
    // A large enough draft is committed as drawn; a smaller one goes through BoxShape, which may
    // refuse it.
    const std::optional<QRectF> candidate =
        bigEnough(draft, m_tuning.commitMinSide) ? std::optional(draft) : BoxShape::normalize(draft);
    // One of the three is enough, so a box seen with both pinches commits without having been
    // armed.
    if (candidate && (armedLongEnough || m_bothPinchSeen || (m_attemptOpen && !m_tuning.requireArm))) {
        reset();
        return BoxEvent::commit(*candidate);
    }
    // A box too small to commit stays as a draft and its release is timed afresh.
    if (draft.width() < m_tuning.commitMinSide || draft.height() < m_tuning.commitMinSide) {
        m_releaseSince.reset();
        return currentDraft();
    }
    if (m_armed)
        return currentDraft();
    return drop(BoxDropNote::ReleasedUnformed);
}

// The draft is repeated unchanged through the gap. With a gap begun at 2.0, a picture at 2.7 still
// shows it and one at 2.9 drops it.
std::optional<BoxEvent> LegacyPinchBox::waitOutGap(double now)
{
    if (!m_gapSince)
        m_gapSince = now;
    if (now - *m_gapSince >= MisTouchGate::pinchGapCancel)
        return drop(BoxDropNote::ReleasedUnformed);
    return currentDraft();
}

std::optional<BoxEvent> LegacyPinchBox::onTooFewHands(double now)
{
    if (!m_releaseSince)
        m_gapSince.reset();
    if (!m_draft)
        return std::nullopt;
    if (!m_lostSince)
        m_lostSince = now;
    if (now - *m_lostSince >= MisTouchGate::lostPauseTimeout)
        return drop(BoxDropNote::HandLost);
    return currentDraft();
}

std::optional<BoxEvent> LegacyPinchBox::updateBox(const Survey &picture, double now)
{
    // Cleared before the size test, so even a box too small to show ends a gap.
    m_releaseSince.reset();
    m_gapSince.reset();
    const HandJoint &a = picture.corners.at(0);
    const HandJoint &b = picture.corners.at(1);
    const QRectF box = rect(a, b);
    const bool wideEnough = box.width() >= smallestWidth && box.height() >= smallestHeight;
    if (!wideEnough && box.width() < BoxShape::minLong && box.height() < BoxShape::minLong)
        return currentDraft();
    if (picture.fast) {
        // A swipe moves the box but disarms it, and its release drops it.
        m_attemptOpen = true;
        m_speedDrop = true;
        if (!m_draft)
            return std::nullopt;
        // m_holdBegan is kept, so once the hands slow down the box can arm at once if the hold
        // time has already passed.
        m_armed = false;
        m_armedAt.reset();
        m_draft = box;
        m_activeCorners = {a, b};
        return BoxEvent::draft(box);
    }
    m_speedDrop = false;
    // Must run before the draft is replaced, because it compares the new centre with the old one.
    holdStill(box, now);
    m_attemptOpen = true;
    m_draft = box;
    m_activeCorners = {a, b};
    if (picture.pinching >= 2)
        m_bothPinchSeen = true;
    return BoxEvent::draft(box);
}

// Each box is compared with the one just before it, so a slow drift over any distance does not
// restart the hold. With a hold of 0.18 s begun at 1.00, a picture at 1.20 arms the box.
void LegacyPinchBox::holdStill(const QRectF &box, double now)
{
    // A box whose centre jumps starts its hold again.
    if (m_draft && QLineF(box.center(), m_draft->center()).length() > centreJump) {
        m_holdBegan = now;
        m_armed = false;
        m_armedAt.reset();
    }
    if (!m_holdBegan)
        m_holdBegan = now;
    if (now - *m_holdBegan >= m_holdSeconds) {
        // Only the change to armed sets the time, so later pictures do not push it forward.
        if (!m_armed)
            m_armedAt = now;
        m_armed = true;
    }
}

std::optional<BoxEvent> LegacyPinchBox::holdWithoutCorners(const Survey &picture, double now)
{
    if (m_draft) {
        // Two pinches whose corners could not both be placed keep the draft where it is.
        if (picture.fast || picture.weak || picture.pinching >= 1) {
            m_attemptOpen = true;
            m_gapSince.reset();
            return currentDraft();
        }
        return waitOutGap(now);
    }
    if (picture.fast || picture.weak)
        m_attemptOpen = true;
    return std::nullopt;
}

std::optional<BoxEvent> LegacyPinchBox::currentDraft() const
{
    return m_draft ? std::optional(BoxEvent::draft(*m_draft)) : std::nullopt;
}

// The caller gets no event, and the reason stays in m_lastDrop because reset leaves it alone.
std::optional<BoxEvent> LegacyPinchBox::drop(BoxDropNote note)
{
    m_lastDrop = note;
    reset();
    return std::nullopt;
}

// Keeps the tuning, the drop note and the last pinch ratios. The filters are cleared so that the
// next framing's first corners are not pulled towards the old box.
void LegacyPinchBox::reset()
{
    m_holdBegan.reset();
    m_draft.reset();
    m_fistBegan.reset();
    m_armedAt.reset();
    m_lostSince.reset();
    m_releaseSince.reset();
    m_gapSince.reset();
    m_armed = false;
    m_attemptOpen = false;
    m_speedDrop = false;
    m_bothPinchSeen = false;
    m_activeCorners.clear();
    m_pinchLatched.clear();
    m_tipTrack.clear();
    m_heldCorners.clear();
    m_lastSlotX.clear();
    for (OneEuroFilter2D &f : m_cornerFilters)
        f.reset();
}
