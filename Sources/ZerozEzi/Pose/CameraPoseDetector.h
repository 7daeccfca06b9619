#pragma once
#include "Pose/CameraPoseAdvice.h"
#include "Pose/OCRTextBox.h"

#include <QList>
#include <optional>

class Hand21;

// Which picture rotation makes the desk upright: first by the reading direction of the text
// on the desk, then by where the pupil's hands are. Pure; nothing is kept between calls.
namespace CameraPoseDetector {
inline constexpr int ocrMinBoxCount = 3;
inline constexpr double ocrMinMeanConfidence = 0.35;
inline constexpr double ocrCardinalToleranceDegrees = 20.0;
inline constexpr double ocrWinnerMinShare = 0.65;
inline constexpr double ocrChangeMinConfidence = 0.7;
inline constexpr double handsTopY = 0.4;
inline constexpr double handsBottomY = 0.6;
inline constexpr double handsSideX = 0.35;

// The text decision, else the hands decision, else an undecided advice that keeps the
// current rotation and says why.
[[nodiscard]] CameraPoseAdvice detect(const QList<OCRTextBox> &ocrTextBoxes,
                                      const std::optional<QList<Hand21>> &hands, int currentRotation);
[[nodiscard]] std::optional<CameraPoseAdvice> detectFromOCR(const QList<OCRTextBox> &boxes, int currentRotation);
[[nodiscard]] std::optional<CameraPoseAdvice> detectFromHands(const std::optional<QList<Hand21>> &hands,
                                                              int currentRotation);
// Why neither decided, for boxCount text boxes: asking for the hands only where handsSeen (the
// desk can see them); else about the text alone.
[[nodiscard]] QString unknownReason(qsizetype boxCount, bool handsSeen);

// Nearest quarter turn without wrapping to 360: 45 -> 0, 315 -> 270, 359 -> 270, -90 -> 270.
[[nodiscard]] int snapRotation(int degrees);
// Nearest quarter turn, 360 counting as 0: 359.0 -> 0, 316.0 -> 0, 46.0 -> 90.
[[nodiscard]] int snapAngle(double degrees);
// Rotations 0 and 90 want the phone in inverted landscape.
[[nodiscard]] bool phoneFlip180(int rotation);
[[nodiscard]] int rotationDeltaForTextAngle(int angle);
// Text read at 90 -> left, 270 -> right, 180 -> down, 0 -> up.
[[nodiscard]] PoseDir dirForTextAngle(int angle);
// Circular mean of the boxes' angles, weighed by confidence times area; 0 for no boxes.
[[nodiscard]] double dominantAngleDegrees(const QList<OCRTextBox> &boxes);

// The boxes with text, when at least six and 80% of them read in one quarter direction:
// that group, in order, each confidence raised to at least 0.85. Absent otherwise.
[[nodiscard]] std::optional<QList<OCRTextBox>> agreeingBoxes(const QList<OCRTextBox> &boxes);
}
