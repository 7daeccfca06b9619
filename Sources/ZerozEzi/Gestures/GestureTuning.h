#pragma once
#include "Gestures/GesturePresets.h"

// The legacy path's tunable thresholds.
struct GestureTuning {
    double pinchEnter = 0;
    double holdSeconds = 0;           // steady time before the draft is armed
    double armedMinBeforeCommit = 0;  // armed this long before a release commits
    double commitMinSide = 0;         // normalised
    double cooldown = 0;              // seconds after a gesture
    bool requireArm = false;          // a release commits only an armed (or two-hand-pinched) draft
    bool operator==(const GestureTuning &) const = default;

    static const GestureTuning stable;
    static const GestureTuning standard;
    static const GestureTuning sensitive;
    [[nodiscard]] static GestureTuning preset(GesturePreset preset);
};
