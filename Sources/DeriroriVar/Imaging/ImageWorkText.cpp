/*
 * Reads the text lines of a picture into boxes measured relative to its size, and separately lifts
 * the confidence of weak boxes whose angle agrees with a strong one. The two functions are
 * independent: the reading returns the recognizer's confidences untouched, and a caller that wants
 * the lift passes the boxes on itself.
 */
#include "Imaging/ImageWorkText.h"

#include "Imaging/ImageWorkPictures.h"
#include "Imaging/QuestionTextGate.h"
#include "Imaging/TextRecognizer.h"
#include "Pose/CameraPoseOCRMath.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int fastLongEdge = 960;
// Boxes from 0.35 up to 0.5 neither vouch for others nor get raised.
constexpr double strongConfidence = 0.5;
constexpr double weakConfidence = 0.35;
constexpr double promoteWithinDegrees = 25;

bool hasText(const OCRTextBox &box)
{
    return box.text && !box.text->isEmpty();
}

double angleDistance(double a, double b)
{
    // Takes the short way round the circle: 350 and 10 differ by 340, which becomes 20.
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

}

namespace ImageWork {

QList<OCRTextBox> ocrTextBoxes(const QImage &image, bool accurate)
{
    TextRequest request;
    request.level = accurate ? TextLevel::Accurate : TextLevel::Fast;
    request.languageCorrection = accurate;
    request.readsAnyTurn = true;
    // If the languages cannot be applied at the chosen level, the request moves to Accurate and
    // they are applied again. Word correction and the picture size still follow the accurate
    // argument.
    if (!QuestionTextGate::applyPreferredLanguages(request)) {
        request.level = TextLevel::Accurate;
        QuestionTextGate::applyPreferredLanguages(request);
    }
    const QImage work = accurate ? image : downscaled(image, fastLongEdge);
    const auto lines = TextRecognizer::recognize(work, request);
    if (!lines || work.width() < 1 || work.height() < 1)
        return {};
    // Lines are in the pixels of the picture that was read, so they are divided by its size, not
    // the original's.
    const double w = work.width();
    const double h = work.height();
    QList<OCRTextBox> boxes;
    for (const TextLine &line : *lines) {
        if (line.text.isEmpty())
            continue;
        OCRTextBox box;
        const QRectF r(line.box);
        box.centerX = r.center().x() / w;
        box.centerY = r.center().y() / h;
        box.width = r.width() / w;
        box.height = r.height() / h;
        // The baseline runs in reading order, so its direction is the reading angle.
        box.angleDegrees = CameraPoseOCRMath::readingAngleDegrees(
            {line.baselineStart.x() / w, line.baselineStart.y() / h},
            {line.baselineEnd.x() / w, line.baselineEnd.y() / h}, box.width, box.height);
        box.confidence = line.confidence;
        box.text = line.text;
        boxes.append(box);
    }
    return boxes;
}

QList<OCRTextBox> promotePoseBoxes(const QList<OCRTextBox> &boxes)
{
    // Collected from the incoming confidences before anything is raised, so a raised box cannot
    // vouch for the next one.
    QList<double> strongAngles;
    for (const OCRTextBox &box : boxes) {
        if (box.confidence >= strongConfidence && hasText(box))
            strongAngles.append(box.angleDegrees);
    }
    if (strongAngles.isEmpty())
        return boxes;
    QList<OCRTextBox> promoted = boxes;
    for (OCRTextBox &box : promoted) {
        // Written as a negation so that a NaN confidence is left alone too.
        if (!(box.confidence < weakConfidence) || !hasText(box))
            continue;
        const bool near = std::any_of(strongAngles.begin(), strongAngles.end(), [&](double a) {
            return angleDistance(box.angleDegrees, a) <= promoteWithinDegrees;
        });
        if (near)
            box.confidence = strongConfidence;
    }
    return promoted;
}

}
