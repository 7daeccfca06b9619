/*
 * Turns the hands of successive frames into scroll amounts for the open chat drawer. Each step
 * first reduces the hands to candidates, the scroll-shaped ones with a usable height, and then
 * moves the phase on by at most one stage. Two candidates start and hold the arming; after that
 * one is enough, and it is followed by its id from frame to frame. Losing every candidate, or
 * closing the drawer, means arming again from the start.
 */
#include "ChatGestureMachine.h"

#include "ChatGestureShape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {
using Phase = ChatGestureMachine::Phase;
const std::array<std::pair<Phase, QLatin1StringView>, 5> phaseNames{{
    {Phase::Idle, QLatin1StringView("idle")},
    {Phase::ScrollArming, QLatin1StringView("scrollArming")},
    {Phase::ScrollArmed, QLatin1StringView("scrollArmed")},
    {Phase::Scrolling, QLatin1StringView("scrolling")},
    {Phase::Cooldown, QLatin1StringView("cooldown")},
}};
}

QString ChatGestureMachine::toString(Phase phase)
{
    for (const auto &[p, name] : phaseNames) {
        if (p == phase)
            return name;
    }
    return {};
}

std::optional<ChatGestureMachine::Phase> ChatGestureMachine::phaseFromString(const QString &raw)
{
    for (const auto &[p, name] : phaseNames) {
        if (raw == name)
            return p;
    }
    return std::nullopt;
}

QList<ChatGestureMachine::Candidate> ChatGestureMachine::candidates(const QList<Hand21> &hands)
{
    QList<const Hand21 *> shaped;
    for (const Hand21 &hand : hands) {
        if (ChatGestureShape::scrolls(hand))
            shaped.append(&hand);
    }
    // A hand without a wrist sorts as 0; palmY then skips it below, but it has already taken a
    // slot number.
    const auto wristX = [](const Hand21 *hand) {
        const auto wrist = hand->joint(VisionJointName::Wrist);
        return wrist ? wrist->x : 0.0;
    };
    std::stable_sort(shaped.begin(), shaped.end(),
                     [&](const Hand21 *a, const Hand21 *b) { return wristX(a) < wristX(b); });

    QList<Candidate> found;
    QList<QString> bases;
    for (qsizetype i = 0; i < shaped.size(); ++i) {
        const auto y = ChatGestureShape::palmY(*shaped.at(i));
        if (!y)
            continue;
        const QString chirality = shaped.at(i)->chirality();
        // The slot number counts every sorted hand, skipped ones included.
        const QString base = chirality == u"left" || chirality == u"right" ? chirality : QStringLiteral("slot%1").arg(i);
        // Ids must be unique within a frame: two hands both reported as left become "left" and
        // "left#1". An id built on chirality survives a change of order, whereas a slot id can
        // change when another hand appears further left.
        const qsizetype seen = bases.count(base);
        bases.append(base);
        found.append({seen == 0 ? base : base + u'#' + QString::number(seen), *y});
    }
    return found;
}

void ChatGestureMachine::stepIdle(const QList<Candidate> &found, double now)
{
    // The hold is timed from the first frame that shows two candidates.
    if (found.size() >= 2) {
        m_phase = Phase::ScrollArming;
        m_armBegan = now;
    }
}

QList<ChatGestureMachine::Event> ChatGestureMachine::step(const QList<Hand21> &hands, double now, bool chatOpen,
                                                          bool listening)
{
    Q_UNUSED(listening)
    if (m_phase == Phase::Cooldown) {
        if (m_cooldownUntil && now < *m_cooldownUntil)
            return {};
        m_phase = Phase::Idle;
        m_cooldownUntil.reset();
        if (chatOpen)
            stepIdle(candidates(hands), now);
        return {};
    }
    // A closed drawer drops arming or scrolling at once, so reopening it needs the full two-hand
    // hold again.
    if (!chatOpen) {
        if (m_phase != Phase::Idle) {
            m_phase = Phase::Idle;
            m_armBegan.reset();
            m_lastY.reset();
            m_scrollHandID.clear();
        }
        return {};
    }

    const QList<Candidate> found = candidates(hands);
    switch (m_phase) {
    case Phase::ScrollArmed:
        if (found.isEmpty()) {
            m_phase = Phase::Idle;
        } else {
            // This frame only records the leftmost hand and its height as the baseline; the first
            // scroll can come one frame later.
            m_scrollHandID = found.first().id;
            m_lastY = found.first().y;
            m_phase = Phase::Scrolling;
        }
        return {};
    case Phase::Scrolling: {
        // A single frame without a candidate ends the scroll.
        if (found.isEmpty()) {
            m_phase = Phase::Idle;
            m_lastY.reset();
            m_scrollHandID.clear();
            return {};
        }
        // The hand is found by id, not by place, so a second hand entering on the left does not
        // take over. If the followed hand is gone, the leftmost one is picked.
        const auto followed = std::find_if(found.cbegin(), found.cend(),
                                           [&](const Candidate &c) { return c.id == m_scrollHandID; });
        const Candidate &picked = followed != found.cend() ? *followed : found.first();
        const double prev = m_lastY.value_or(picked.y);
        // Followed on every frame, so changes below minScroll are dropped, not summed.
        m_lastY = picked.y;
        m_scrollHandID = picked.id;
        // A falling y scrolls towards the end: from 0.50 to 0.45 gives 0.05 times 2.8, or 0.14 of
        // the scrollable length.
        if (std::abs(prev - picked.y) >= minScroll)
            return {Event::scroll((prev - picked.y) * scrollGain)};
        return {};
    }
    case Phase::ScrollArming:
        // One frame with fewer than two candidates cancels the hold. Otherwise a hold begun at
        // 10.0 arms on the first frame at 10.35 or later.
        if (found.size() < 2) {
            m_phase = Phase::Idle;
            m_armBegan.reset();
        } else if (m_armBegan && now - *m_armBegan >= armHold) {
            m_phase = Phase::ScrollArmed;
        }
        return {};
    case Phase::Idle:
        stepIdle(found, now);
        return {};
    case Phase::Cooldown:
        break;
    }
    return {};
}

void ChatGestureMachine::reset()
{
    m_phase = Phase::Idle;
    m_armBegan.reset();
    m_cooldownUntil.reset();
    m_lastY.reset();
    m_scrollHandID.clear();
}
