#include "Transport/ControlTraceBudget.h"

#include "Support/LiveProof.h"
#include "Support/TraceWriter.h"

#include <algorithm>
#include <limits>

namespace {
qint64 lineBytes(const QString &words)
{
    return QStringLiteral("status ").size() + words.toUtf8().size() + 1;
}

// Room kept for the line that ends a peer's pause, which may come with the words let through.
const qint64 resumeLineBytes = lineBytes(QStringLiteral("control trace resumed peer=ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff untraced=")
                                         + QString::number(std::numeric_limits<qint64>::max()));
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

// Tops the rate up to now and lets go of the lines the trace has moved past.
void ControlTraceBudget::catchUp(Share &share, qint64 now, int full, int rate)
{
    share.left = std::min<double>(full, share.left + double(std::max<qint64>(now - share.atMs, 0)) * rate / 1000);
    share.atMs = now;
    const qint64 windowStart = LiveProof::writtenBytes() - windowBytes;
    while (!share.lines.empty() && share.lines.front().first <= windowStart) {
        share.used -= share.lines.front().second;
        share.lines.pop_front();
    }
}

void ControlTraceBudget::trace(const QHostAddress &peer, const QString &words, Speaker speaker)
{
    const qint64 now = m_clock.elapsedMs();
    const bool other = speaker == Speaker::Other;
    if (other && !othersLetThrough(words, now))
        return;
    const QString name = peer.toString();
    Share &share = shareOf(name, now);
    catchUp(share, now, burst, perSecond);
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
                         + QString::number(share.untraced), other);
        share.untraced = 0;
    } else if (share.left < 1 || share.used + bytes > shareBytes) {
        share.paused = true;
        share.untraced = 1;
        share.left = std::max(0.0, share.left - 1);
        write(share, QStringLiteral("control trace paused peer=") + name, other);
        return;
    }
    share.left -= 1;
    write(share, words, other);
}

// The other peers' one share, asked before a peer's own: while it is paused their lines are
// only counted, so however many addresses flood at once the pause is told once.
bool ControlTraceBudget::othersLetThrough(const QString &words, qint64 now)
{
    Share &others = m_others;
    catchUp(others, now, othersBurst, othersPerSecond);
    const qint64 bytes = lineBytes(words) + resumeLineBytes;
    if (others.paused) {
        if (others.left < othersBurst || others.used + bytes > othersShareBytes / 2) {
            others.left = std::max(0.0, others.left - 1);
            ++others.untraced;
            return false;
        }
        others.paused = false;
        writeOthers(QStringLiteral("control trace resumed for other peers untraced=") + QString::number(others.untraced));
        others.untraced = 0;
        return true;
    }
    if (others.left < 2 || others.used + bytes > othersShareBytes) {
        others.paused = true;
        others.untraced = 1;
        others.left = std::max(0.0, others.left - 1);
        writeOthers(QStringLiteral("control trace paused for other peers"));
        return false;
    }
    return true;
}

// A line just written counts against the share until the trace moves past it.
void ControlTraceBudget::hold(Share &share, qint64 bytes)
{
    share.lines.emplace_back(LiveProof::writtenBytes(), bytes);
    share.used += bytes;
}

void ControlTraceBudget::write(Share &share, const QString &words, bool other)
{
    LiveProof::status(words);
    const qint64 bytes = lineBytes(words);
    hold(share, bytes);
    if (other) {
        hold(m_others, bytes);
        m_others.left = std::max(0.0, m_others.left - 1);
    }
}

void ControlTraceBudget::writeOthers(const QString &words)
{
    LiveProof::status(words);
    hold(m_others, lineBytes(words));
}
