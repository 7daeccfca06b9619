#pragma once
#include "Pose/PoseDirs.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// The camera-pose detector's verdict on one picture. Rotations are whole quarter turns,
// clockwise as the viewer sees the picture.
struct CameraPoseAdvice {
    std::optional<PoseDir> camera; // absent when the rotation stays or nobody can tell
    std::optional<PoseDir> screen; // the detector always sets it equal to camera
    double confidence = 0;         // 0 to 1
    QString source;                // "ocr", "hands" or "unknown"
    QString reason;                // a sentence for the pupil and the trace
    int suggestedRotation = 0;     // absolute picture rotation
    int suggestedRotationDelta = 0; // step against the current rotation
    bool suggestedPhoneFlip180 = false;       // inverted landscape, charging port on the left
    bool suggestedPhoneFollowGravity = false;

    // Snaps both rotations; an unspecified flip follows the snapped rotation (0 or 90 flips),
    // an unspecified gravity flag is false.
    [[nodiscard]] static CameraPoseAdvice make(std::optional<PoseDir> camera, std::optional<PoseDir> screen,
                                               double confidence, const QString &source, const QString &reason,
                                               int suggestedRotation, int suggestedRotationDelta,
                                               std::optional<bool> suggestedPhoneFlip180 = {},
                                               std::optional<bool> suggestedPhoneFollowGravity = {});
    // No direction, confidence 0, source "unknown", rotation 0.
    [[nodiscard]] static const CameraPoseAdvice &unknown();

    // What the phone screen should do, for the settings window.
    [[nodiscard]] QString phoneUICaption() const;
    // "[ocr] cam=left screen=left conf=0.90 rot=90Δ90 phone180 gravOff · …"
    [[nodiscard]] QString debugLine() const;

    // Keys are the field names; "camera" and "screen" only when present.
    [[nodiscard]] QJsonObject toJson() const;
    // Absent when one of the seven required keys is missing or has the wrong type, or a
    // direction is not one of the four words.
    [[nodiscard]] static std::optional<CameraPoseAdvice> fromJson(const QJsonObject &object);

    bool operator==(const CameraPoseAdvice &) const = default;
};
