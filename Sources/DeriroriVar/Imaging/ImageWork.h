#pragma once
#include "Gestures/Hand21.h"

#include <QList>
#include <QString>

class QImage;

// The desk's still-picture toolbox: hand detection.
namespace ImageWork {

// Up to two hands in the picture, cut down to a 960-pixel long edge first. Hands are followed
// from one call to the next (the frames of one preview); a hand that is not tracked is left
// out. No hands when the models are missing (logged once). Safe from any thread; calls are
// served one at a time.
[[nodiscard]] QList<Hand21> hands(const QImage &image);

// Loads the models from another folder on the next call and forgets followed hands.
void setHandModelFolder(const QString &folder);

}
