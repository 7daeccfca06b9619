/*
 * Carries the vote, the last change and the held confidence from one decide() call to the next. A
 * differing proposal must pass settling, the undo block and the confidence test before its vote
 * counts. Apply is recorded at once, so the caller has to carry out the rotation.
 */
#include "Pose/AutoPoseGuard.h"

#include <algorithm>

QString AutoPoseGuard::toString(Step step)
{
    switch (step) {
    case Step::Apply: return QStringLiteral("apply");
    case Step::Keep: return QStringLiteral("keep");
    case Step::Wait: return QStringLiteral("wait");
    case Step::Blocked: return QStringLiteral("blocked");
    }
    return {};
}

AutoPoseGuard::AutoPoseGuard(qint64 settleMs, qint64 undoBlockMs, qint64 minVoteWindowMs)
    : m_settleMs(settleMs), m_undoBlockMs(undoBlockMs), m_minVoteWindowMs(minVoteWindowMs)
{
}

void AutoPoseGuard::clearVote()
{
    m_pending.reset();
    m_pendingVotes = 0;
}

AutoPoseGuard::Step AutoPoseGuard::decide(qint64 now, int current, int proposed, std::optional<double> confidence,
                                          const QString &)
{
    if (proposed == current) {
        clearVote();
        if (confidence) {
            m_lockedConfidence = std::max(m_lockedConfidence, *confidence);
            m_lastLockedAt = now;
        }
        return Step::Keep;
    }
    const double c = confidence.value_or(m_lockedConfidence + 0.01);
    const qint64 sinceApply = now - m_lastApplyAt;
    if (sinceApply < m_settleMs)
        return Step::Wait;
    // After a change from 0 to 90, a proposal of 0 is blocked until m_undoBlockMs has passed.
    if (m_undoTo == proposed && sinceApply < m_undoBlockMs) {
        clearVote();
        return Step::Blocked;
    }
    // Equal confidence loses too; a proposal without one skips this test.
    if (confidence && m_lockedConfidence > 0 && *confidence <= m_lockedConfidence
        && now - m_lastLockedAt < m_undoBlockMs) {
        clearVote();
        return Step::Wait;
    }
    if (m_pending != proposed) {
        m_pending = proposed;
        m_pendingSince = now;
        m_pendingVotes = 1;
        return Step::Wait;
    }
    m_pendingVotes += 1;
    // Later votes leave m_pendingSince alone: with a 1000 ms window, votes at 5000, 5400 and 6000
    // apply on the third.
    if (now - m_pendingSince < m_minVoteWindowMs)
        return Step::Wait;
    clearVote();
    m_undoTo = current;
    m_lastApplyAt = now;
    m_lockedConfidence = c;
    if (confidence)
        m_lastLockedAt = now;
    return Step::Apply;
}
