#include "Gestures/GestureEngine.h"

#include "Gestures/BoxShape.h"
#include "Gestures/GestureClipSink.h"
#include "Support/Epoch.h"

#include <QLineF>
#include <QSettings>
#include <algorithm>

namespace {

using J = VisionJointName;

const QString legacyKey = QStringLiteral("gesture.box.legacy");

// Legacy corner smoothing.
constexpr double cornerFcMin = 3.2;
constexpr double cornerBeta = 0.35;
constexpr double cornerFcD = 1.5;
// A box must reach this on both sides, or minLong on one, before it replaces the draft.
constexpr double smallestWidth = 0.03;
constexpr double smallestHeight = 0.025;
constexpr double centreJump = 0.45;
constexpr double commitSideFloor = 0.03;

double referenceX(const Hand21 &hand)
{
    if (const auto wrist = hand.joint(J::Wrist))
        return wrist->x;
    if (const auto tip = hand.joint(J::IndexTip))
        return tip->x;
    return 0;
}

// Tracked hands, left of the picture first; equal places keep detection order.
QList<Hand21> trackedLeftToRight(const QList<Hand21> &hands)
{
    QList<Hand21> kept;
    for (const Hand21 &h : hands) {
        if (h.tracked())
            kept.append(h);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Hand21 &a, const Hand21 &b) { return referenceX(a) < referenceX(b); });
    return kept;
}

bool bigEnough(const QRectF &box, double side)
{
    return box.width() >= side && box.width() > commitSideFloor && box.height() >= side
        && box.height() > commitSideFloor;
}

}

GestureEngine::GestureEngine() : GestureEngine(false, false) {}

GestureEngine::GestureEngine(bool pcBox) : GestureEngine(pcBox, legacySwitchOn(QSettings())) {}

GestureEngine::GestureEngine(bool pcBox, bool legacySwitchOn, const GestureRules &rules)
    : m_cornerFilters{OneEuroFilter2D(cornerFcMin, cornerBeta, cornerFcD), OneEuroFilter2D(cornerFcMin, cornerBeta, cornerFcD),
                      OneEuroFilter2D(cornerFcMin, cornerBeta, cornerFcD), OneEuroFilter2D(cornerFcMin, cornerBeta, cornerFcD)}
    , m_usesPCBox(pcBox && !legacySwitchOn)
    , m_pcBox(rules)
    , m_pcFeatures(rules, GestureRules::detectorModel)
{
}

bool GestureEngine::legacySwitchOn(const QSettings &settings)
{
    const QVariant v = settings.value(legacyKey);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    return v.typeId() == QMetaType::QString && v.toString() == u"true";
}

std::optional<BoxEvent> GestureEngine::step(const QList<Hand21> &hands, double now, bool speaking)
{
    Q_UNUSED(speaking);
    return m_usesPCBox ? stepPC(hands, now) : stepLegacy(hands, now);
}

void GestureEngine::apply(const GestureTuning &tuning)
{
    m_tuning = tuning;
    m_holdSeconds = tuning.holdSeconds;
    m_cooldownSeconds = tuning.cooldown;
}

QRectF GestureEngine::rect(const HandJoint &a, const HandJoint &b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

bool GestureEngine::hasDraft() const
{
    if (m_draft)
        return true;
    return m_usesPCBox && m_pcDrafting;
}

std::optional<QRectF> GestureEngine::forceCommitDraft()
{
    if (!m_draft)
        return std::nullopt;
    const bool mayTake = m_armed || (!m_tuning.requireArm && (m_bothPinchSeen || m_attemptOpen));
    if (!mayTake || !bigEnough(*m_draft, m_tuning.commitMinSide))
        return std::nullopt;
    const QRectF taken = *m_draft;
    reset();
    return taken;
}

std::optional<BoxEvent> GestureEngine::stepPC(const QList<Hand21> &hands, double now)
{
    m_lastDropWasMisTouch = false;
    m_cropqNote.reset();
    const double t1970 = now + double(Epoch::unixOf2001);

    QList<PCHand> features;
    QList<GestureClipHandRow> rows;
    const QList<Hand21> sorted = trackedLeftToRight(hands);
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const Hand21 &hand = sorted.at(i);
        const auto points = PCHandFeatures::points(hand);
        if (!points)
            continue;
        const QString key = hand.chirality() == u"unknown" ? QStringLiteral("h%1").arg(i) : hand.chirality();
        const auto pc = m_pcFeatures.hand(key, *points, now);
        if (pc)
            features.append(*pc);
        if (m_clips)
            rows.append({key, *points, PCHandFeatures::confidences(hand), pc});
    }

    m_lastPinchRatios.clear();
    for (const PCHand &h : features) {
        if (h.isPinching)
            m_lastPinchRatios.append(h.pinchRatio);
    }

    const PCBoxReason reasonBefore = m_pcBox.lastReason();
    const QList<PCBoxEvent> events = m_pcBox.step(features, now);
    if (m_clips)
        m_clips->add(t1970, rows, PCBoxMachine::toString(m_pcBox.phase()), m_pcBox.status());

    // A plain flag and rectangle: GCC misreads an optional here as maybe uninitialised.
    bool hasPending = false;
    QRectF pending;
    for (const PCBoxEvent &e : events) {
        switch (e.kind) {
        case PCBoxEvent::Kind::Preview:
            break;
        case PCBoxEvent::Kind::Draft:
            m_pcDrafting = true;
            if (e.rect) {
                hasPending = true;
                pending = e.rect->toRectF();
            }
            if (!e.source.isEmpty() && m_clips)
                m_clips->event(QStringLiteral("start"), t1970, e.source, std::nullopt, {});
            break;
        case PCBoxEvent::Kind::Commit:
            m_pcDrafting = false;
            if (e.rect) {
                if (m_clips)
                    m_clips->event(QStringLiteral("send"), t1970, QString(), e.rect->toRectF(), {{"source", e.source}});
                return BoxEvent::commit(e.rect->toRectF());
            }
            break;
        case PCBoxEvent::Kind::Cancel:
        case PCBoxEvent::Kind::Clear:
            if (m_pcDrafting) {
                m_lastDropWasMisTouch = true;
                m_cropqNote = BoxDropNote::ReleasedUnformed;
                if (m_clips)
                    m_clips->event(QStringLiteral("drop"), t1970, m_pcBox.lastReason().toString(), std::nullopt, {});
            }
            m_pcDrafting = false;
            hasPending = false;
            break;
        }
    }

    const PCBoxReason reason = m_pcBox.lastReason();
    if (m_clips && reason != reasonBefore && m_pcBox.phase() == PCBoxMachine::Phase::Idle && !reason.isEmpty()
        && reason.kind != PCBoxReason::Kind::NotBothPinched && reason.kind != PCBoxReason::Kind::Sent)
        m_clips->event(QStringLiteral("block"), t1970, reason.toString(), std::nullopt, {});

    const bool expanding = m_pcBox.phase() == PCBoxMachine::Phase::Expanding;
    std::optional<BoxEvent> result;
    if (hasPending)
        result = BoxEvent::draft(pending);
    else if (expanding && m_pcDrafting && m_pcBox.lastDraftRect())
        result = BoxEvent::draft(m_pcBox.lastDraftRect()->toRectF());
    if (!expanding)
        m_pcDrafting = false;
    return result;
}

bool GestureEngine::isClearOpen(const Hand21 &hand)
{
    if (!hand.tracked() || hand.fist())
        return false;
    if (hand.isOpenPalm())
        return true;
    const auto ratio = hand.pinchRatio();
    return hand.palm() && hand.joint(J::ThumbTip) && hand.joint(J::IndexTip) && !hand.pinching() && ratio
        && *ratio >= MisTouchGate::clearOpen;
}

std::optional<BoxEvent> GestureEngine::currentDraft() const
{
    return m_draft ? std::optional(BoxEvent::draft(*m_draft)) : std::nullopt;
}

std::optional<BoxEvent> GestureEngine::drop(BoxDropNote note)
{
    m_lastDropWasMisTouch = true;
    m_cropqNote = note;
    reset();
    return std::nullopt;
}

std::optional<BoxEvent> GestureEngine::stepLegacy(const QList<Hand21> &hands, double now)
{
    m_lastDropWasMisTouch = false;
    m_cropqNote.reset();
    const QList<Hand21> sorted = trackedLeftToRight(hands);

    if (m_cooldownUntil && now < *m_cooldownUntil)
        return std::nullopt;
    // A fist anywhere freezes the picture.
    if (std::any_of(sorted.begin(), sorted.end(), [](const Hand21 &h) { return h.fist(); })) {
        if (m_draft) {
            m_fistBegan.reset();
            m_releaseSince.reset();
        }
        return std::nullopt;
    }
    m_fistBegan.reset();

    int pinchingHands = 0;
    int openHands = 0;
    bool fast = false;
    bool weak = false;
    QList<HandJoint> corners;
    QList<double> ratios;
    QList<QString> seen;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const Hand21 &hand = sorted.at(i);
        const double refX = referenceX(hand);
        int slot = int(i);
        if (sorted.size() == 1) {
            if (m_lastSlotX.contains(0) && m_lastSlotX.contains(1))
                slot = std::abs(refX - m_lastSlotX.value(0)) <= std::abs(refX - m_lastSlotX.value(1)) ? 0 : 1;
            else
                slot = hand.chirality() == u"right" ? 1 : 0;
        }
        const QString key = QStringLiteral("slot%1").arg(slot);
        seen.append(key);
        if (slot <= 1)
            m_lastSlotX.insert(slot, refX);

        const bool latched = m_pinchLatched.value(key, false);
        const bool pinching = hand.pinching(latched, m_tuning.pinchEnter);
        m_pinchLatched.insert(key, pinching);
        const double ratio = hand.pinchRatio().value_or(1.0);
        const bool tight = ratio < m_tuning.pinchEnter;
        if (pinching) {
            ++pinchingHands;
            ratios.append(ratio);
        }
        if (isClearOpen(hand))
            ++openHands;
        if (!pinching) {
            m_tipTrack.remove(key);
            continue;
        }

        const HandJoint &tip = hand.stored(J::IndexTip);
        if (const auto before = m_tipTrack.constFind(key); latched && before != m_tipTrack.cend()) {
            const double speed = MisTouchGate::tipSpeed(tip.distance(before->point), now - before->time);
            if (speed > MisTouchGate::speedThreshold && tight)
                fast = true;
        }
        m_tipTrack.insert(key, {tip, now});

        if (hand.armConfidence() < MisTouchGate::armConfidence) {
            weak = true;
            continue;
        }
        const auto usableTip = hand.joint(J::IndexTip);
        if (!usableTip)
            continue;
        HandJoint corner = *usableTip;
        if (slot <= 1) {
            // While the pinch holds only by the latch the corner stays put as the fingers part.
            if (!tight && m_heldCorners.contains(slot)) {
                corner = m_heldCorners.value(slot);
            } else {
                const QPointF p = m_cornerFilters[slot].filter(usableTip->x, usableTip->y, now);
                corner = {p.x(), p.y(), usableTip->confidence};
                m_heldCorners.insert(slot, corner);
            }
        }
        corners.append(corner);
    }

    m_tipTrack.removeIf([&](const auto &it) { return !seen.contains(it.key()); });
    if (!ratios.isEmpty())
        m_lastPinchRatios = ratios;
    if (pinchingHands >= 2 && m_draft)
        m_bothPinchSeen = true;

    bool armedBefore = m_armed;
    if (m_draft && (m_armed || m_bothPinchSeen || m_attemptOpen)) {
        if (openHands >= 2) {
            m_lostSince.reset();
            m_gapSince.reset();
            return noteClearOpenRelease(now);
        }
        if (m_releaseSince && pinchingHands < 2)
            return noteClearOpenRelease(now);
        if (!m_releaseSince && pinchingHands < 2) {
            m_lostSince.reset();
            if (!m_gapSince)
                m_gapSince = now;
            if (now - *m_gapSince >= MisTouchGate::pinchGapCancel)
                return drop(BoxDropNote::ReleasedUnformed);
            return currentDraft();
        }
    }
    if (m_draft && m_releaseSince) {
        m_releaseSince.reset();
        m_gapSince.reset();
    }
    if (sorted.size() < 2)
        return onTooFewHands(now);

    m_lostSince.reset();
    if (corners.size() >= 2) {
        m_releaseSince.reset();
        m_gapSince.reset();
        const QRectF box = rect(corners.at(0), corners.at(1));
        const bool wideEnough = box.width() >= smallestWidth && box.height() >= smallestHeight;
        if (!wideEnough && box.width() < BoxShape::minLong && box.height() < BoxShape::minLong)
            return currentDraft();
        if (fast) {
            m_attemptOpen = true;
            m_speedDrop = true;
            if (!m_draft)
                return std::nullopt;
            m_armed = false;
            m_armedAt.reset();
            m_draft = box;
            m_activeCorners = {corners.at(0), corners.at(1)};
            return BoxEvent::draft(box);
        }
        m_speedDrop = false;
        if (m_draft && QLineF(box.center(), m_draft->center()).length() > centreJump) {
            m_holdBegan = now;
            m_armed = false;
            m_armedAt.reset();
            armedBefore = false;
        }
        if (!m_holdBegan)
            m_holdBegan = now;
        if (now - *m_holdBegan >= m_holdSeconds) {
            if (!armedBefore)
                m_armedAt = now;
            m_armed = true;
        }
        m_attemptOpen = true;
        m_draft = box;
        m_activeCorners = {corners.at(0), corners.at(1)};
        if (pinchingHands >= 2)
            m_bothPinchSeen = true;
        return BoxEvent::draft(box);
    }

    if (m_draft) {
        if (fast || weak || pinchingHands >= 1) {
            m_attemptOpen = true;
            m_gapSince.reset();
            return currentDraft();
        }
        if (!m_gapSince)
            m_gapSince = now;
        if (now - *m_gapSince >= MisTouchGate::pinchGapCancel)
            return drop(BoxDropNote::ReleasedUnformed);
        return currentDraft();
    }
    if (fast || weak)
        m_attemptOpen = true;
    return std::nullopt;
}

std::optional<BoxEvent> GestureEngine::noteClearOpenRelease(double now)
{
    if (!m_releaseSince)
        m_releaseSince = now;
    if (now - *m_releaseSince < MisTouchGate::releaseHold)
        return currentDraft();
    if (m_speedDrop)
        return drop(BoxDropNote::ReleasedUnformed);
    const QRectF draft = *m_draft;
    const bool armedLongEnough =
        m_armed && m_armedAt && now - *m_armedAt >= m_tuning.armedMinBeforeCommit;
    const std::optional<QRectF> candidate =
        bigEnough(draft, m_tuning.commitMinSide) ? std::optional(draft) : BoxShape::normalize(draft);
    if (candidate && (armedLongEnough || m_bothPinchSeen || (m_attemptOpen && !m_tuning.requireArm))) {
        reset();
        return BoxEvent::commit(*candidate);
    }
    if (draft.width() < m_tuning.commitMinSide || draft.height() < m_tuning.commitMinSide) {
        m_releaseSince.reset();
        return currentDraft();
    }
    if (m_armed)
        return currentDraft();
    return drop(BoxDropNote::ReleasedUnformed);
}

std::optional<BoxEvent> GestureEngine::onTooFewHands(double now)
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

void GestureEngine::reset()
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
