#pragma once
#include "Gestures/Hand21.h"

#include <QList>

class HandDetector;
class QImage;

// The desk's still-picture toolbox: hand detection.
namespace ImageWork {

// Up to two hands in the picture taken at seconds (any steady clock), cut down to a 960-pixel
// long edge first. The detector follows hands from one call to the next, so each stream of
// frames (one preview) has a detector of its own; a hand that is not tracked is left out. No
// hands when the detector has no models. One caller at a time per detector.
[[nodiscard]] QList<Hand21> hands(const QImage &image, double seconds, HandDetector &detector);

}

#include "Imaging/ImageWorkPictures.h"
#include "Imaging/ImageWorkText.h"
