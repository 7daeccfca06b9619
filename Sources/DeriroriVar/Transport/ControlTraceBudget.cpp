#include "Transport/ControlTraceBudget.h"

#include "Support/LiveProof.h"

#include <algorithm>

ControlTraceBudget::ControlTraceBudget(Clock clock)
    : m_clock(std::move(clock))
{
}

bool ControlTraceBudget::take(const QHostAddress &peer)
{
    const qint64 now = m_clock.elapsedMs();
    const QString name = peer.toString();
    auto found = m_shares.find(name);
    if (found == m_shares.end()) {
        // Many addresses: those that have not traced for a while start afresh anyway.
        if (m_shares.size() >= peersKept)
            std::erase_if(m_shares, [&](const auto &entry) {
                const Share &s = entry.second;
                return s.untraced == 0 && s.left + double(now - s.atMs) * perSecond / 1000 >= burst;
            });
        if (m_shares.size() >= peersKept)
            m_shares.clear();
        found = m_shares.emplace(name, Share{double(burst), now, 0}).first;
    }
    Share &share = found->second;
    share.left = std::min<double>(burst, share.left + double(std::max<qint64>(now - share.atMs, 0)) * perSecond / 1000);
    share.atMs = now;
    if (share.left < 1) {
        if (share.untraced++ == 0)
            LiveProof::status(QStringLiteral("control trace paused peer=") + name);
        return false;
    }
    share.left -= 1;
    if (share.untraced > 0) {
        LiveProof::status(QStringLiteral("control trace resumed peer=") + name + QStringLiteral(" untraced=")
                          + QString::number(share.untraced));
        share.untraced = 0;
    }
    return true;
}
