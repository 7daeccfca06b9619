#pragma once
#include "Support/Places.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The short animation over the desk on first use: companion card, drawn pinch, fade.
namespace OpeningGuideTiming {
inline constexpr double companionMs = 2400;
inline constexpr double frameMs = 5600;
inline constexpr double fadeMs = 700;
inline constexpr double totalMs = companionMs + frameMs + fadeMs; // 8700
inline constexpr double totalSeconds = 8.7;
// "companion", "frame", "fade" or "done" (also for a value that is not a number).
[[nodiscard]] QString phaseName(double elapsedMs);
}

namespace OpeningGuideCopy {
inline const QString companionTitle = QStringLiteral("伴学");
inline const QString companionLine = QStringLiteral("空下来，我看着你的纸页。");
inline const QString frameTitle = QStringLiteral("框题");
inline const QString questionLine1 = QStringLiteral("已知一条直线经过两点");
inline const QString questionLine2 = QStringLiteral("求这条直线的斜率");
inline const QString caption = QStringLiteral("掌心朝下，拇指和食指指尖捏合，对角拉开");
inline const QString captionSub = QStringLiteral("指尖贴紧成椭圆环，松手就发送");
inline const QString reply = QStringLiteral("先看它穿过了哪两点。");
[[nodiscard]] QStringList spokenLines();
}

namespace OpeningGuideStore {
inline const QString fileName = QStringLiteral("opening_guide.json");
inline const QString skipEnv = QStringLiteral("RODAZA_SKIP_OPENING_GUIDE");
// "1", "true" or "yes" (any case, blanks ignored).
[[nodiscard]] bool skipRequested(const EnvMap &env);
// Needed unless skipped or the marker says "done": true (or 1). env: the process's when absent.
[[nodiscard]] bool needed(const QString &path, const std::optional<EnvMap> &env = std::nullopt);
// Writes {"done":true}; failures leave the guide needed.
void markDone(const QString &path);
}

enum class OpeningGuideCue { Play, Wait, Skip };

namespace OpeningGuidePolicy {
inline constexpr int autoplayDelayMs = 800;
[[nodiscard]] OpeningGuideCue cue(bool flagNeeded, bool setupGuideVisible, bool settingsVisible);
[[nodiscard]] bool mayStart(bool force, bool flagNeeded);
// Only a play that ran to its end marks the guide done.
[[nodiscard]] bool shouldPersist(double elapsedMs);
[[nodiscard]] bool entryDemoMayStart(bool filmVisible, bool filmStillNeeded);
}

struct OpeningGuidePoint {
    double x = 0;
    double y = 0;
    bool operator==(const OpeningGuidePoint &) const = default;
};

// The drawn hand: 21 landmarks in hand units (wrist at the origin, fingers towards +y).
namespace OpeningGuideHandModel {
inline constexpr double pointsPerUnit = 92;
// Between the open (0) and pinched (1) pose; the amount is clamped, not-a-number reads 0.
[[nodiscard]] QList<OpeningGuidePoint> landmarks(double pinch);
// Moves the pinch point (between thumb and index tips) onto origin, scaled and turned.
[[nodiscard]] QList<OpeningGuidePoint> transform(const QList<OpeningGuidePoint> &local, OpeningGuidePoint origin,
                                                 double scale, double angleDegrees, bool mirror);
// The angle at which the hand's web faces the frame's centre.
[[nodiscard]] double hukouAimDegrees(OpeningGuidePoint pinchAt, OpeningGuidePoint boxCenter);
[[nodiscard]] double tipDistance(double pinch);
}
