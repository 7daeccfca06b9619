#pragma once
#include <QSet>
#include <QString>
#include <optional>

// Decides tick by tick when to crop a page photo, whether it shows a page worth keeping, when
// hands lie on the page and when a page has held still long enough to count as a dwell. Holds
// times, flags and fingerprints only; the engine calls it under its own lock.
//
// Three windows shape the sampling: the active window (from each tick with a hand until guideS
// after it; sampling and dwells happen only inside it), the fast window (guideS from a hand
// coming into view, looks fastS apart instead of slowS) and the segment (guideS from the first
// hand after the previous one ended; a page kept in it is not kept again within
// keptHammingMax bits).
class StudyProcessWatch {
public:
    struct Settings {
        double fastS = 1.5;
        double slowS = 5.0;
        double guideS = 600;
        double dwellS = 180;
        int hammingMax = 6;
        int keptHammingMax = 16;
        double retryS = 1.0;
    };
    // A span of hands on the page opened or closed.
    struct HandTransition {
        enum class Kind { Open, Close };
        Kind kind = Kind::Open;
        double start = 0;
        double end = 0;      // close only
        double duration = 0; // close only
        bool operator==(const HandTransition &) const = default;
        static HandTransition open(double start) { return {Kind::Open, start}; }
        static HandTransition close(double start, double end, double duration)
        {
            return {Kind::Close, start, end, duration};
        }
    };
    enum class Due { Skip, Wait, Sample, Look };
    enum class Look { Changed, Same };

    StudyProcessWatch();
    explicit StudyProcessWatch(Settings settings);

    [[nodiscard]] const Settings &settings() const { return m_settings; }

    // Hands on the page means an idle desk with at least one hand.
    std::optional<HandTransition> handTransition(double now, bool idle, int handCount);
    void noteHands(double now, bool idle, int handCount);
    Due due(double now, bool idle, bool hasPaper);
    void noteWarpFailed(double now);
    Look noteLook(double now, quint64 fingerprint);
    // Whether to keep a sampled view; a kept one joins the segment.
    bool remember(quint64 fingerprint, Look verdict, bool baseline);
    [[nodiscard]] bool nearKept(quint64 fingerprint) const;
    [[nodiscard]] bool guided(double now) const;
    // The view's fingerprint once it held still for dwellS; once per view.
    std::optional<quint64> takeDwell(double now);
    // Ends every window; the last view and its time stay.
    void disarm();

    // State the engine reads or adjusts.
    [[nodiscard]] bool baseline() const { return m_baseline; }
    [[nodiscard]] bool forceSample() const { return m_forceSample; }
    void setForceSample(bool on) { m_forceSample = on; }
    [[nodiscard]] double warpRetryAt() const { return m_warpRetryAt; }
    void setWarpRetryAt(double at) { m_warpRetryAt = at; }
    [[nodiscard]] QSet<QString> &segmentHashes() { return m_segmentHashes; }
    [[nodiscard]] const QSet<QString> &segmentHashes() const { return m_segmentHashes; }
    [[nodiscard]] std::optional<double> handOpen() const { return m_handOpen; }
    [[nodiscard]] std::optional<double> activeUntil() const { return m_activeUntil; }
    [[nodiscard]] std::optional<double> fastUntil() const { return m_fastUntil; }
    [[nodiscard]] std::optional<double> segmentUntil() const { return m_segmentUntil; }
    [[nodiscard]] std::optional<quint64> lastHash() const { return m_lastHash; }
    [[nodiscard]] bool handWas() const { return m_handWas; }

private:
    Settings m_settings;
    std::optional<double> m_activeUntil;
    std::optional<double> m_fastUntil;
    std::optional<double> m_segmentUntil;
    QSet<QString> m_segmentHashes;
    bool m_handWas = false;
    bool m_forceSample = false;
    bool m_baseline = false;
    std::optional<double> m_lastSampleAt;
    std::optional<quint64> m_lastHash;
    std::optional<double> m_hashSince;
    bool m_dwellMarked = false;
    std::optional<double> m_handOpen;
    double m_warpRetryAt = 0;
};
