#pragma once

// Checks of a still against the preview it should replace.
namespace StillGate {
// The still holds at least 1.2 times the preview's pixels.
[[nodiscard]] bool areaOK(int previewW, int previewH, int stillW, int stillH);
// Mean luma (0 to 255) below 8.
[[nodiscard]] bool nearBlack(double meanLuma);
}
