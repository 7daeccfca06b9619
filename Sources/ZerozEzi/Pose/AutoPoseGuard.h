#pragma once
#include <QString>
#include <QtGlobal>
#include <optional>

// Debounces automatic picture rotations: a change needs two agreeing proposals a vote window
// apart, nothing changes while settling after a change, going back is refused for a while,
// and a confident rotation is not overruled by a weaker one. Times are monotonic milliseconds;
// one owner calls it from one thread.
class AutoPoseGuard {
public:
    enum class Step { Apply, Keep, Wait, Blocked };
    [[nodiscard]] static QString toString(Step step); // "apply", "keep", "wait", "blocked"

    static constexpr qint64 defaultSettleMs = 2500;
    static constexpr qint64 defaultUndoBlockMs = 60000;
    static constexpr qint64 defaultMinVoteWindowMs = 1000;

    AutoPoseGuard(qint64 settleMs = defaultSettleMs, qint64 undoBlockMs = defaultUndoBlockMs,
                  qint64 minVoteWindowMs = defaultMinVoteWindowMs);

    // One proposal. An absent confidence counts as a hair above the held one. `source` is
    // accepted for the caller's trace and not used.
    [[nodiscard]] Step decide(qint64 now, int current, int proposed, std::optional<double> confidence,
                              const QString &source);

    [[nodiscard]] double lockedConfidence() const { return m_lockedConfidence; }

private:
    void clearVote();

    // Far enough back that any non-negative time counts as long after, without overflow.
    static constexpr qint64 longAgo = -(qint64(1) << 62);

    qint64 m_settleMs;
    qint64 m_undoBlockMs;
    qint64 m_minVoteWindowMs;
    qint64 m_lastApplyAt = longAgo;
    qint64 m_lastLockedAt = longAgo;
    std::optional<int> m_undoTo;
    std::optional<int> m_pending;
    qint64 m_pendingSince = 0;
    int m_pendingVotes = 0;
    double m_lockedConfidence = 0;
};
