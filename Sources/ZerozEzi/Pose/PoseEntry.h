#pragma once
#include <QDateTime>
#include <QString>
#include <optional>

// When the phone turns from showing the board into the desk camera, the camera pose is
// checked once the picture has settled. Armed on entering camera mode and fed one mark (a
// scalar measure of the picture) per preview frame; fires once the mark has stayed within
// moveThreshold of its anchor for stillSeconds. Times are wall-clock points.
class PoseEntry {
public:
    static constexpr double stillSeconds = 0.8;
    static constexpr double moveThreshold = 8.0;
    static constexpr double minSampleGap = 0.15;
    static constexpr int attemptLimit = 12;

    // False when already armed; the running quiet period is kept then.
    bool arm();
    void disarm();
    [[nodiscard]] bool armed() const { return m_armed; }

    // "master" -> "camera" is true; "camera" -> "camera" false; "" -> "camera" true (an
    // unknown mode before counts as the board); an unknown mode now is false.
    [[nodiscard]] static bool entersCamera(const QString &previous, const QString &current);
    // True only for a mode that certainly shows the board.
    [[nodiscard]] static bool leavesCamera(const QString &mode);

    // True exactly once per arming, when the picture has settled; that also disarms.
    bool noteSample(double mark, const QDateTime &now);

    // Another detection after attempt 1 to 11 that changed nothing.
    [[nodiscard]] static bool retry(int attempt, bool applied);

    bool operator==(const PoseEntry &) const = default;

private:
    bool m_armed = false;
    std::optional<double> m_anchor; // the mark the quiet period is measured against, not a mean
    std::optional<QDateTime> m_quietSince;
    std::optional<QDateTime> m_lastSample;
};
