#pragma once
#include "Support/Clock.h"
#include "Support/TraceWriter.h"

#include <QHostAddress>
#include <QString>

#include <deque>
#include <map>

// How much of the status trace each network control peer may write. The trace keeps only its
// newest lines within a cap, so a peer's lines have a rate (a burst, then a steady rate) and a
// share of the trace's newest bytes: however long one peer floods, the lines before its flood
// and the other peers' lines stay. A pause is traced once when it starts and lasts while the
// peer's lines come faster than the rate or its share is spent; the lines it left untraced are
// counted when it ends. Every peer but the phone in use also draws on one rate and share held
// together, paused and counted the same way, so many addresses at once are bounded as one.
// One thread at a time.
class ControlTraceBudget
{
public:
    static constexpr int burst = 200;
    static constexpr int perSecond = 20;
    // A peer's lines among the trace's newest windowBytes stay within shareBytes; a pause for
    // the share ends once half of it is free again.
    static constexpr qint64 windowBytes = TraceWriter::trimToBytes;
    static constexpr qint64 shareBytes = windowBytes / 8;
    // All peers but the phone in use together: twice one peer's rate and share, so one of them
    // alone is held by its own budget, many at once by this one.
    static constexpr int othersBurst = 2 * burst;
    static constexpr int othersPerSecond = 2 * perSecond;
    static constexpr qint64 othersShareBytes = 2 * shareBytes;

    // The phone in use has a share of its own; every other peer's lines come out of one more
    // share that all of them hold together.
    enum class Speaker { PhoneInUse, Other };

    explicit ControlTraceBudget(Clock clock);
    // Writes words as peer's status line when its rate and share allow, else counts it.
    void trace(const QHostAddress &peer, const QString &words, Speaker speaker = Speaker::Other);

private:
    struct Share {
        double left = burst;
        qint64 atMs = 0;     // when left was last topped up
        bool paused = false;
        qint64 untraced = 0; // lines of the pause so far
        // The peer's lines still within the window: where each ended in the trace, and its size.
        std::deque<std::pair<qint64, qint64>> lines;
        qint64 used = 0;
    };
    // Peers remembered at most; the quiet ones go first.
    static constexpr size_t peersKept = 256;

    Share &shareOf(const QString &name, qint64 now);
    static void catchUp(Share &share, qint64 now, int full, int rate);
    static void hold(Share &share, qint64 bytes);
    [[nodiscard]] bool othersLetThrough(const QString &words, qint64 now);
    void write(Share &share, const QString &words, bool other);
    void writeOthers(const QString &words);

    Clock m_clock;
    std::map<QString, Share> m_shares;
    Share m_others{othersBurst}; // every peer but the phone in use, together
};
