#pragma once
#include <QImage>

// Orients a preview frame or a still: mirrored first, then turned clockwise by whole
// quarter turns (any degrees, reduced; 135 -> one quarter turn).
namespace StillTurn {
// The image itself when there is nothing to do or nothing could be drawn.
[[nodiscard]] QImage apply(const QImage &image, int rotation, bool flipV, bool flipH);
}
