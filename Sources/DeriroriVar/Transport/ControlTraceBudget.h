#pragma once
#include "Support/Clock.h"

#include <QHostAddress>

#include <map>

// How many traced control lines each network peer may write: a burst, then a steady rate. The
// status trace keeps only its newest lines within a cap, so without a share one peer's flood of
// short lines would push every earlier line out. A pause is traced once when it starts, and the
// lines it left untraced are counted when it ends. One thread at a time.
class ControlTraceBudget
{
public:
    static constexpr int burst = 200;
    static constexpr int perSecond = 20;

    explicit ControlTraceBudget(Clock clock);
    // Whether a line of peer's may be traced now; takes one from its share.
    [[nodiscard]] bool take(const QHostAddress &peer);

private:
    struct Share {
        double left = burst;
        qint64 atMs = 0;     // when left was last topped up
        qint64 untraced = 0; // lines of the pause so far
    };
    // Peers remembered at most; the ones whose share is whole go first.
    static constexpr size_t peersKept = 256;

    Clock m_clock;
    std::map<QString, Share> m_shares;
};
