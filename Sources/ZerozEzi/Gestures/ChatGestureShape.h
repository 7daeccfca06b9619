#pragma once
#include "Gestures/Hand21.h"

#include <optional>

// The hand shapes that scroll the chat drawer: a V sign or an open palm.
namespace ChatGestureShape {
// Wrist, tip and PIP usable, and wrist-to-tip over wrist-to-PIP above ratio.
[[nodiscard]] bool extended(const Hand21 &hand, VisionJointName tip, VisionJointName pip, double ratio);
// Index and middle out, ring and little folded, no pinch, no fist.
[[nodiscard]] bool isV(const Hand21 &hand);
// At least three of the four fingers out, and not a V sign.
[[nodiscard]] bool isOpenPalm(const Hand21 &hand);
[[nodiscard]] bool scrolls(const Hand21 &hand);
// Mean y of wrist and index tip; none when either is unusable.
[[nodiscard]] std::optional<double> palmY(const Hand21 &hand);
}
