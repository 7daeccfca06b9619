/*
 * Holds the three threshold sets of the legacy pinch path and maps a GesturePreset to its set.
 */
#include "Gestures/GestureTuning.h"

const GestureTuning GestureTuning::stable{0.36, 0.22, 0.04, 0.06, 0.85, true};
const GestureTuning GestureTuning::standard{0.42, 0.18, 0.10, 0.03, 0.45, false};
const GestureTuning GestureTuning::sensitive{0.46, 0.12, 0.08, 0.03, 0.30, false};

GestureTuning GestureTuning::preset(GesturePreset preset)
{
    switch (preset) {
    case GesturePreset::Stable: return stable;
    case GesturePreset::Standard: return standard;
    case GesturePreset::Sensitive: return sensitive;
    }
    // Reached only with an enum value outside the three cases.
    return stable;
}
