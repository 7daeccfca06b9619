#pragma once
#include <QString>
#include <QtGlobal>
#include <optional>

// Decides when the desk has been calm long enough to fetch a sharp still, when a fetched
// still may be shown, and when a shown still must give way to the live picture again.
// Times are seconds on one monotonic clock; fingerprints are 64-bit perceptual hashes.
// Main thread only.
class StillClarity
{
public:
    enum class Phase { Watch, Fetch, Hold };
    // What the caller does next.
    enum class Word { Idle, Fetch, Show, Discard, Drop };

    static constexpr double sampleInterval = 0.5;
    static constexpr double stableSec = 4;
    static constexpr int motionHamming = 6;
    static constexpr double graceSec = 0.6;
    static constexpr int maxLongEdge = 2560;

    Word onExtended(bool extended);
    Word onHands(double now, int handCount);
    Word onSample(double now, quint64 fingerprint);
    Word onStillReady(double now);
    Word onStillFailed(double now);

    [[nodiscard]] static int hamming(quint64 a, quint64 b);
    [[nodiscard]] static QString toString(Phase phase); // "watch", "fetch", "hold"
    [[nodiscard]] static QString toString(Word word);   // "idle", "fetch", "show", "discard", "drop"

    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] std::optional<quint64> anchor() const { return m_anchor; }
    [[nodiscard]] std::optional<double> stableSince() const { return m_stableSince; }
    [[nodiscard]] double graceUntil() const { return m_graceUntil; }
    [[nodiscard]] bool isDiscarding() const { return m_discard; }

private:
    void watchAgain();
    Word cancel();

    Phase m_phase = Phase::Watch;
    std::optional<quint64> m_anchor;
    std::optional<double> m_stableSince;
    double m_graceUntil = 0;
    bool m_discard = false;
    bool m_extended = false; // no samples are taken while set
    std::optional<int> m_handCount;
};
