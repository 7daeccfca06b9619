/*
 * Runs a two-hand pinch box from idle through expanding to cooldown, one step per picture. Each
 * step orders the hands from left to right, notes when each opened and closed, and smooths the
 * index tips into a box. Both hands must be seen open and then pinch together for a while to start
 * a draft. Opening both commits it, while a shake, a long hold, a lost hand or a half release
 * clears it. The timers are shared between the phases, so every way out of a box goes through
 * forgetTimers.
 */
#include "Gestures/PCBoxMachine.h"

#include "Gestures/BoxShape.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

// The left hand of the picture is a and the right one b; both key the open, closed and shake
// records.
const QString keyA = QStringLiteral("a");
const QString keyB = QStringLiteral("b");
const QString firstDraftSource = QStringLiteral("BothPinch");
const QString commitSource = QStringLiteral("VirtualClutch-0ms-PinchRelease");
const QString clearSource = QStringLiteral("TooSmallOrCancelled");

// Looked up by enum value in both directions, so the order has to match Kind.
const QStringList kindNames{QStringLiteral("PREVIEW"), QStringLiteral("DRAFT"), QStringLiteral("COMMIT"),
                            QStringLiteral("CANCEL"), QStringLiteral("CLEAR")};
const QStringList phaseNames{QStringLiteral("IDLE"), QStringLiteral("AIMING"), QStringLiteral("EXPANDING"),
                             QStringLiteral("PAUSED"), QStringLiteral("COOLDOWN")};
// In Kind order; %1 takes the seconds.
const QStringList reasonTexts{
    QString(),
    QStringLiteral("not both pinched"),
    QStringLiteral("open palm"),
    QStringLiteral("tips too close"),
    QStringLiteral("hands were not open first"),
    QStringLiteral("pinched %1s apart"),
    QStringLiteral("hands withdrawn"),
    QStringLiteral("shake to cancel"),
    QStringLiteral("held too long (holding the paper?)"),
    QStringLiteral("one hand let go, the other stayed"),
    QStringLiteral("half-open too long"),
    QStringLiteral("box too small"),
    QStringLiteral("released after %1s"),
    QStringLiteral("sent"),
};

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

}

// The decimals depend on the kind: 0.42 seconds reads "pinched 0.4s apart" but "released after
// 0.42s".
QString PCBoxReason::toString() const
{
    const QString &text = reasonTexts.at(int(kind));
    switch (kind) {
    case Kind::PinchedApart:
        return text.arg(fixed(seconds, 1));
    case Kind::ReleasedEarly:
        return text.arg(fixed(seconds, 2));
    default:
        return text;
    }
}

// Reads back what toString writes. "released after 0.50s" is accepted, but "released after 0.5s"
// is not, because 0.5 would be written as 0.50. Unknown text gives none.
std::optional<PCBoxReason> PCBoxReason::fromString(const QString &text)
{
    for (qsizetype i = 0; i < reasonTexts.size(); ++i) {
        const QString &pattern = reasonTexts.at(i);
        const qsizetype slot = pattern.indexOf(u"%1");
        if (slot < 0) {
            if (text == pattern)
                return PCBoxReason{Kind(i), 0};
            continue;
        }
        const QStringView head = QStringView(pattern).left(slot);
        const QStringView tail = QStringView(pattern).mid(slot + 2);
        // Requires at least one character between head and tail, which also stops the two from
        // overlapping in a short text.
        if (text.size() <= head.size() + tail.size() || !text.startsWith(head) || !text.endsWith(tail))
            continue;
        bool ok = false;
        const double seconds = QStringView(text).mid(head.size(), text.size() - head.size() - tail.size()).toDouble(&ok);
        // Only the decimals the machine writes read back.
        const PCBoxReason reason{Kind(i), seconds};
        if (ok && reason.toString() == text)
            return reason;
    }
    return std::nullopt;
}

// The corner is clamped first and the size then cut to the room left: x 0.9 with width 0.3 becomes
// width 0.1.
PCBoxRect PCBoxRect::clamped() const
{
    const double cx = std::clamp(x, 0.0, 1.0);
    const double cy = std::clamp(y, 0.0, 1.0);
    return {cx, cy, std::clamp(w, 0.0, 1 - cx), std::clamp(h, 0.0, 1 - cy)};
}

QString PCBoxEvent::toString(Kind kind)
{
    return kindNames.at(int(kind));
}

std::optional<PCBoxEvent::Kind> PCBoxEvent::kindFromString(const QString &raw)
{
    const qsizetype i = kindNames.indexOf(raw);
    return i < 0 ? std::nullopt : std::optional(Kind(i));
}

QString PCBoxMachine::toString(Phase phase)
{
    return phaseNames.at(int(phase));
}

std::optional<PCBoxMachine::Phase> PCBoxMachine::phaseFromString(const QString &raw)
{
    const qsizetype i = phaseNames.indexOf(raw);
    return i < 0 ? std::nullopt : std::optional(Phase(i));
}

PCBoxMachine::PCBoxMachine(const GestureRules &rules)
    : m_rules(rules.pcBox), m_filterA(rules.pcBox.cornerFilter), m_filterB(rules.pcBox.cornerFilter)
{
}

bool PCBoxMachine::isBusy() const
{
    return m_phase == Phase::Aiming || m_phase == Phase::Expanding || m_phase == Phase::Paused;
}

QList<PCBoxEvent> PCBoxMachine::step(const QList<PCHand> &hands, double now)
{
    if (m_phase == Phase::Cooldown) {
        // Hands are neither tracked nor filtered during the cooldown. The first picture after it
        // is handled as idle in the same call.
        if (now < m_cooldownUntil) {
            m_status = QStringLiteral("刚发送，稍等");
            return {};
        }
        m_phase = Phase::Idle;
    }

    if (hands.size() < 2) {
        m_status = hands.isEmpty() ? QStringLiteral("没看到手") : QStringLiteral("需要两只手");
        // The draft stands without an event until the hand has been away for handLostS. The open
        // and gap timers keep their starts meanwhile.
        if (m_phase == Phase::Expanding) {
            if (!m_missingSince)
                m_missingSince = now;
            if (now - *m_missingSince >= m_rules.handLostS)
                return {clearDraft(PCBoxReason::Kind::HandsWithdrawn)};
        }
        return {};
    }

    m_missingSince.reset();
    // Only the first two hands of the list are used. Hands that cross swap roles, and with them
    // their filters and records.
    const bool swap = hands.at(1).indexTip.x() < hands.at(0).indexTip.x();
    const PCHand &a = hands.at(swap ? 1 : 0);
    const PCHand &b = hands.at(swap ? 0 : 1);

    // Must come before the idle branch, where startBlock reads the times recorded here.
    track(a, keyA, now);
    track(b, keyB, now);

    // The filters also run while idle, so a new box starts from settled corners.
    const QPointF ca = m_filterA.filter(a.indexTip, now);
    const QPointF cb = m_filterB.filter(b.indexTip, now);
    const PCBoxRect raw = PCBoxRect{std::min(ca.x(), cb.x()), std::min(ca.y(), cb.y()), std::abs(ca.x() - cb.x()),
                                    std::abs(ca.y() - cb.y())}
                              .clamped();
    const auto normal = BoxShape::normalize(raw.toRectF());
    // The normalised box is what the events show. The raw one is kept for the commit, which
    // normalises it itself, so the step is not applied twice.
    const PCBoxRect shown = normal ? PCBoxRect::fromRectF(*normal) : raw;

    const bool aOpen = isOpen(a);
    const bool bOpen = isOpen(b);
    const bool bothPinching = a.isPinching && b.isPinching;

    QList<PCBoxEvent> events;
    if (m_phase == Phase::Idle) {
        if (pinchSustainedReady(a, b, now))
            events.append(startBox(raw, shown, now));
    } else if (m_phase == Phase::Expanding) {
        // Tested before the open cases, and it cancels any release or gap under way.
        if (bothPinching) {
            m_openSince.reset();
            m_firstOpenAt.reset();
            m_gapSince.reset();
            // B's shake record is left alone in a picture where A's test fires.
            if (shaking(a, keyA, now) || shaking(b, keyB, now))
                return {clearDraft(PCBoxReason::Kind::ShakeToCancel)};
            if (now - m_grabStartTime > m_rules.maxHoldS)
                return {clearDraft(PCBoxReason::Kind::HeldTooLong)};
            // Only pictures with both hands pinching update this, so fingers moving apart during
            // the release do not change the box that is sent.
            m_lastDraftRect = raw;
            updateClutch(std::max(a.tipSpeed, b.tipSpeed), now);
            events.append({PCBoxEvent::Kind::Draft, shown, QString()});
        } else if (aOpen && bOpen) {
            // m_firstOpenAt keeps its earlier start if one hand opened before the other.
            m_gapSince.reset();
            if (!m_firstOpenAt)
                m_firstOpenAt = now;
            if (!m_openSince)
                m_openSince = now;
            if (now - *m_openSince >= m_rules.openHoldS)
                events.append(commitOrClear(now));
        } else if (aOpen != bOpen) {
            m_openSince.reset();
            if (!m_firstOpenAt)
                m_firstOpenAt = now;
            // Counted from the moment either hand first opened. Only pinching both again clears
            // it, so flickering between half open and open does not buy more time.
            if (now - *m_firstOpenAt > m_rules.releaseSkewS)
                return {clearDraft(PCBoxReason::Kind::OneHandStayed)};
            if (!m_gapSince)
                m_gapSince = now;
            if (now - *m_gapSince >= m_rules.gapDropS)
                events.append(clearDraft(PCBoxReason::Kind::HalfOpenTooLong));
        } else {
            // Neither hand is open and they are not both pinching. The gap timer is shared with
            // the one-hand case, so time spent in the two adds up.
            m_openSince.reset();
            if (!m_gapSince)
                m_gapSince = now;
            if (now - *m_gapSince >= m_rules.gapDropS)
                events.append(clearDraft(PCBoxReason::Kind::HalfOpenTooLong));
        }
    }
    // Comes after the phase change so that the text fits the new phase. The early returns for a
    // shake, a long hold or a hand that stayed leave the previous text.
    m_status = describe(a, b, now);
    return events;
}

// The shake records are left alone here, since startBox clears them before they are used again.
void PCBoxMachine::reset()
{
    m_clutch = ClutchState::Idle;
    m_clutchCooldownUntil = 0;
    m_filterA.reset();
    m_filterB.reset();
    m_phase = Phase::Idle;
    m_lastDraftRect.reset();
    m_grabStartTime = 0;
    m_cooldownUntil = 0;
    forgetTimers();
}

bool PCBoxMachine::isOpen(const PCHand &h) const
{
    return h.isOpenPalm || (!h.isPinching && h.pinchRatio >= m_rules.openPalmRatio);
}

// Stricter than isPinching: a loose pinch at or above bornClosedRatio that is not tight does not
// count as closed.
bool PCBoxMachine::isClosed(const PCHand &h) const
{
    return h.isTightPinch || (h.isPinching && h.pinchRatio < m_rules.bornClosedRatio);
}

void PCBoxMachine::track(const PCHand &h, const QString &key, double now)
{
    if (isClosed(h)) {
        // Keeps the first closed moment, which startBlock compares between the hands.
        if (!m_closedAt.contains(key))
            m_closedAt.insert(key, now);
        return;
    }
    // A pinch that has only loosened changes neither record.
    if (h.isPinching)
        return;
    // Moves forward with each open picture, so it holds the last time the hand was open. Closing
    // does not remove it, because startBlock needs it then.
    if (h.isOpenPalm || h.pinchRatio >= m_rules.openPalmRatio || h.pinchRatio >= m_rules.openRatio)
        m_openAt.insert(key, now);
    m_closedAt.remove(key);
}

// Gives the first rule that forbids a start, or an empty reason when none does.
PCBoxReason PCBoxMachine::startBlock(const PCHand &a, const PCHand &b, double now) const
{
    using Kind = PCBoxReason::Kind;
    if (!a.isPinching || !b.isPinching)
        return {Kind::NotBothPinched};
    if (a.isOpenPalm || b.isOpenPalm)
        return {Kind::OpenPalm};
    // Once the wait has begun the pinch may loosen up to the pinch exit.
    if (!m_pinchHoldSince && (!isClosed(a) || !isClosed(b)))
        return {Kind::NotBothPinched};
    if (distance(a.indexTip, b.indexTip) < m_rules.tipSpreadMin)
        return {Kind::TipsTooClose};
    for (const QString &key : {keyA, keyB}) {
        // Measures from the last open picture to the closing, not to now, so waiting in the pinch
        // does not make the opening stale. Open at 2.0 and closed at 2.3 gives 0.3. A hand that
        // came into view already pinched has no open time and is refused.
        const double closed = m_closedAt.value(key, now);
        const auto open = m_openAt.constFind(key);
        if (open == m_openAt.cend() || closed - *open > m_rules.openFreshS)
            return {Kind::NotOpenFirst};
    }
    if (m_closedAt.contains(keyA) && m_closedAt.contains(keyB)) {
        // Closing at 2.30 and 2.75 gives 0.45 apart. Both times stay fixed while the pinches last,
        // so a refusal here holds until a hand lets go.
        const double apart = std::abs(m_closedAt.value(keyA) - m_closedAt.value(keyB));
        if (apart > m_rules.onsetSyncS)
            return {Kind::PinchedApart, apart};
    }
    return {};
}

bool PCBoxMachine::pinchSustainedReady(const PCHand &a, const PCHand &b, double now)
{
    const PCBoxReason reason = startBlock(a, b, now);
    // One blocked picture restarts the wait from zero.
    if (!reason.isEmpty()) {
        m_pinchHoldSince.reset();
        m_lastReason = reason;
        return false;
    }
    // The first good picture only starts the clock, so a box needs at least two.
    if (!m_pinchHoldSince) {
        m_pinchHoldSince = now;
        return false;
    }
    return now - *m_pinchHoldSince >= m_rules.sustainS;
}

// Counts sideways reversals of one hand within a time window. The first picture of a box only
// stores the position.
bool PCBoxMachine::shaking(const PCHand &h, const QString &key, double now)
{
    const double x = h.indexTip.x();
    auto it = m_shake.find(key);
    if (it == m_shake.end()) {
        m_shake.insert(key, {x, 0, x, {}});
        return false;
    }
    Shake &s = *it;
    // The reference moves along even for tiny steps, so a slow drift does not build up into a
    // step.
    if (std::abs(x - s.lastX) < m_rules.shakeMinStep) {
        s.lastX = x;
        return false;
    }
    const int d = x > s.lastX ? 1 : -1;
    if (s.dir == 0) {
        s.swingFrom = s.lastX;
        s.dir = d;
        s.lastX = x;
        return false;
    }
    // A reversal counts only if the swing before it was long enough. Going from 0.40 to 0.50 and
    // then back to 0.47 ends a swing of 0.10. The next swing is measured from the turning point at
    // 0.50 whether or not this one counted.
    if (d != s.dir) {
        if (std::abs(s.lastX - s.swingFrom) >= m_rules.shakeMinSwing)
            s.flips.append(now);
        s.swingFrom = s.lastX;
        s.dir = d;
    }
    s.flips.removeIf([&](double t) { return now - t > m_rules.shakeWindowS; });
    s.lastX = x;
    return s.flips.size() >= m_rules.shakeReversals;
}

PCBoxEvent PCBoxMachine::startBox(const PCBoxRect &raw, const PCBoxRect &shown, double now)
{
    m_phase = Phase::Expanding;
    m_shake.clear();
    m_missingSince.reset();
    // The hold counts from the first pinched picture, so the sustain wait is part of it. It has to
    // be read before m_pinchHoldSince is cleared below.
    m_grabStartTime = m_pinchHoldSince.value_or(now);
    m_openSince.reset();
    m_firstOpenAt.reset();
    m_gapSince.reset();
    m_pinchHoldSince.reset();
    m_clutch = ClutchState::Engaged;
    m_lastDraftRect = raw;
    m_lastReason = {};
    return {PCBoxEvent::Kind::Draft, shown, firstDraftSource};
}

// The held time runs to the end of the open hold: grabbed at 10.0 and decided at 10.6 is 0.6 even
// if the hands opened at 10.5.
PCBoxEvent PCBoxMachine::commitOrClear(double now)
{
    const double held = now - m_grabStartTime;
    std::optional<QRectF> box;
    if (m_lastDraftRect)
        box = BoxShape::normalize(m_lastDraftRect->toRectF());
    // A clutch that was never engaged has no box to release.
    if (!releaseClutch(now))
        box.reset();
    if (!box || held < m_rules.sendHoldS) {
        // The time decides the reason, so a box that is both too small and too brief is reported
        // as released early.
        if (held >= m_rules.sendHoldS)
            return clearDraft(PCBoxReason::Kind::BoxTooSmall);
        return clearDraft(PCBoxReason::Kind::ReleasedEarly, held);
    }
    // Padded then clamped: near the left or top edge the box moves inwards instead of being cut.
    const double px = BoxShape::pad(box->width());
    const double py = BoxShape::pad(box->height());
    const PCBoxRect committed =
        PCBoxRect{box->x() - px, box->y() - py, box->width() + 2 * px, box->height() + 2 * py}.clamped();
    m_lastReason = {PCBoxReason::Kind::Sent};
    m_phase = Phase::Cooldown;
    m_cooldownUntil = now + m_rules.cooldownS;
    m_lastDraftRect.reset();
    // Forgetting the open times means both hands must be seen open again before the next box.
    forgetTimers();
    return {PCBoxEvent::Kind::Commit, committed, commitSource};
}

// The event has the same source text for every cause; the actual cause is in m_lastReason. There
// is no cooldown, but both hands must be seen open again before a new start.
PCBoxEvent PCBoxMachine::clearDraft(PCBoxReason::Kind reason, double seconds)
{
    m_missingSince.reset();
    m_shake.clear();
    m_lastReason = {reason, seconds};
    m_phase = Phase::Idle;
    m_lastDraftRect.reset();
    forgetTimers();
    m_clutch = ClutchState::Idle;
    m_clutchCooldownUntil = 0;
    return {PCBoxEvent::Kind::Clear, std::nullopt, clearSource};
}

void PCBoxMachine::updateClutch(double speed, double now)
{
    // Stands first so that an expired cooldown can pass through idle to armed in the same call. An
    // engaged clutch is left as it is.
    if (m_clutch == ClutchState::Cooldown && now >= m_clutchCooldownUntil)
        m_clutch = ClutchState::Idle;
    if (m_clutch == ClutchState::Idle && speed <= m_rules.clutch.velocityThreshold)
        m_clutch = ClutchState::Armed;
}

// Succeeds once per engagement, as it moves the clutch to cooldown, from where a second call gives
// false.
bool PCBoxMachine::releaseClutch(double now)
{
    if (m_clutch == ClutchState::Engaged || m_clutch == ClutchState::Armed) {
        m_clutch = ClutchState::Cooldown;
        m_clutchCooldownUntil = now + m_rules.clutch.cooldownS;
        return true;
    }
    if (m_clutch == ClutchState::Cooldown && now >= m_clutchCooldownUntil)
        m_clutch = ClutchState::Idle;
    return false;
}

void PCBoxMachine::forgetTimers()
{
    m_openSince.reset();
    m_firstOpenAt.reset();
    m_gapSince.reset();
    m_pinchHoldSince.reset();
    // Without open times startBlock refuses each start until both hands have opened.
    m_openAt.clear();
    m_closedAt.clear();
}

// Each hand shows its ratio and a mark for half, pinched or open. A loose pinch that is not closed
// shows as half.
QString PCBoxMachine::describe(const PCHand &a, const PCHand &b, double now) const
{
    const auto part = [&](const PCHand &h) {
        QString mark = QStringLiteral("半");
        if (isClosed(h))
            mark = QStringLiteral("捏");
        else if (h.isOpenPalm || (!h.isPinching && h.pinchRatio >= m_rules.openPalmRatio))
            mark = QStringLiteral("开");
        return fixed(h.pinchRatio, 2) + mark;
    };
    QString phaseText;
    if (m_phase == Phase::Expanding) {
        const double held = now - m_grabStartTime;
        // The text changes to say that letting go will send once the hold reaches the limit
        // commitOrClear tests.
        phaseText = QStringLiteral("已捏住 %1s，").arg(fixed(held, 1))
            + (held >= m_rules.sendHoldS ? QStringLiteral("松开就发送") : QStringLiteral("再捏一会儿"));
    } else if (m_pinchHoldSince) {
        phaseText = QStringLiteral("捏住 %1s").arg(fixed(now - *m_pinchHoldSince, 1));
    } else if (m_lastReason.isEmpty() || m_lastReason.kind == PCBoxReason::Kind::NotBothPinched) {
        phaseText = QStringLiteral("等双手捏住");
    } else {
        phaseText = QStringLiteral("等双手捏住（上次：") + m_lastReason.toString() + QStringLiteral("）");
    }
    return QStringLiteral("左 ") + part(a) + QStringLiteral(" 右 ") + part(b) + QStringLiteral(" · ") + phaseText;
}
