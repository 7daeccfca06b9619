#pragma once
#include "Pose/OCRTextBox.h"

#include <QImage>
#include <QList>

// Text lines of the live picture for the camera-pose check and the study record.
namespace ImageWork {

// Every recognised line with its centre, size (normalised, origin top-left), reading angle
// from its baseline and confidence. Accurate: the whole picture with word lists; otherwise a
// 960-pixel copy without them. Blocks are read at whatever quarter turn they lie in.
[[nodiscard]] QList<OCRTextBox> ocrTextBoxes(const QImage &image, bool accurate);
// With a box at 0.5 or more (and text), weak boxes (under 0.35, with text) that read within
// 25 degrees of a strong one are raised to 0.5; the rest and the order stay.
[[nodiscard]] QList<OCRTextBox> promotePoseBoxes(const QList<OCRTextBox> &boxes);

}
