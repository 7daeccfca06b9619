#include "Transport/ControlTraceBudget.h"

#include "Support/LiveProof.h"
#include "Support/TraceWriter.h"

#include <algorithm>

namespace {
qint64 lineBytes(const QString &words)
{
    return QStringLiteral("status ").size() + words.toUtf8().size() + 1;
}
}

ControlTraceBudget::ControlTraceBudget(Clock clock)
    : m_clock(std::move(clock))
{
}

ControlTraceBudget::Share &ControlTraceBudget::shareOf(const QString &name, qint64 now)
{
    auto found = m_shares.find(name);
    if (found != m_shares.end())
        return found->second;
    // Many addresses: those that are not paused and whose rate is whole start afresh anyway.
    if (m_shares.size() >= peersKept)
        std::erase_if(m_shares, [&](const auto &entry) {
            const Share &s = entry.second;
            return !s.paused && s.left + double(now - s.atMs) * perSecond / 1000 >= burst;
        });
    if (m_shares.size() >= peersKept)
        m_shares.clear();
    return m_shares.emplace(name, Share{double(burst), now}).first->second;
}

void ControlTraceBudget::trace(const QHostAddress &peer, const QString &words)
{
    const qint64 now = m_clock.elapsedMs();
    const QString name = peer.toString();
    Share &share = shareOf(name, now);
    share.left = std::min<double>(burst, share.left + double(std::max<qint64>(now - share.atMs, 0)) * perSecond / 1000);
    share.atMs = now;
    // Lines the trace has moved past no longer count against the share.
    const qint64 windowStart = LiveProof::writtenBytes() - windowBytes;
    while (!share.lines.empty() && share.lines.front().first <= windowStart) {
        share.used -= share.lines.front().second;
        share.lines.pop_front();
    }
    const qint64 bytes = lineBytes(words);
    if (share.paused) {
        // Every line of a flood keeps the pause going, so it ends only once the peer has slowed
        // down long enough for its whole rate to come back, and half its share is free.
        if (share.left < burst || share.used + bytes > shareBytes / 2) {
            share.left = std::max(0.0, share.left - 1);
            ++share.untraced;
            return;
        }
        share.paused = false;
        write(share, QStringLiteral("control trace resumed peer=") + name + QStringLiteral(" untraced=")
                         + QString::number(share.untraced));
        share.untraced = 0;
    } else if (share.left < 1 || share.used + bytes > shareBytes) {
        share.paused = true;
        share.untraced = 1;
        share.left = std::max(0.0, share.left - 1);
        write(share, QStringLiteral("control trace paused peer=") + name);
        return;
    }
    share.left -= 1;
    write(share, words);
}

void ControlTraceBudget::write(Share &share, const QString &words)
{
    LiveProof::status(words);
    const qint64 bytes = lineBytes(words);
    share.lines.emplace_back(LiveProof::writtenBytes(), bytes);
    share.used += bytes;
}
