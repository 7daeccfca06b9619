/*
 * Flattens the adjustable tuning and the fixed gate limits into one map of names to numbers. The
 * keys are written out by hand and differ from the field names, as with armed_min for
 * armedMinBeforeCommit, so renaming a field leaves the records' keys alone.
 */
#include "CropqLiveParams.h"

#include "Gestures/MisTouchGate.h"

namespace CropqLiveParams {

QMap<QString, double> dictionary(const GestureTuning &tuning)
{
    // A new tuning field or gate limit reaches the records only once it is added here. Listing
    // order is irrelevant, since QMap sorts by key.
    return {
        {QStringLiteral("pinch_enter"), tuning.pinchEnter},
        {QStringLiteral("hold_seconds"), tuning.holdSeconds},
        {QStringLiteral("armed_min"), tuning.armedMinBeforeCommit},
        {QStringLiteral("commit_min_side"), tuning.commitMinSide},
        {QStringLiteral("cooldown"), tuning.cooldown},
        {QStringLiteral("require_arm"), tuning.requireArm ? 1.0 : 0.0},
        {QStringLiteral("pinch_exit"), MisTouchGate::pinchExit},
        {QStringLiteral("clear_open"), MisTouchGate::clearOpen},
        {QStringLiteral("release_hold"), MisTouchGate::releaseHold},
        {QStringLiteral("lost_pause"), MisTouchGate::lostPauseTimeout},
        {QStringLiteral("pinch_gap_cancel"), MisTouchGate::pinchGapCancel},
        {QStringLiteral("fist_hold"), MisTouchGate::fistHold},
        {QStringLiteral("commit_min_width"), MisTouchGate::commitMinWidth},
        {QStringLiteral("commit_min_height"), MisTouchGate::commitMinHeight},
        {QStringLiteral("arm_confidence"), MisTouchGate::armConfidence},
        {QStringLiteral("speed_threshold"), MisTouchGate::speedThreshold},
    };
}

}
