#pragma once
#include "Gestures/GestureTuning.h"

#include <QMap>
#include <QString>

// The gesture constants in force as the flat numbers that crop-quality records keep per box.
namespace CropqLiveParams {
// 16 entries: the tuning's six values (require_arm as 1 or 0) and ten fixed gate values.
[[nodiscard]] QMap<QString, double> dictionary(const GestureTuning &tuning);
}
