#pragma once
#include <QtGlobal>

// A pad scroll as wheel lines for the desk's pointer.
namespace PadWheel {
// One line per 8 points, opposite in sign to the pad travel, at most 127 either way; any
// non-zero scroll moves at least one line: 12 -> -2, 3 -> -1, -3 -> 1, 0 -> 0.
[[nodiscard]] qint32 lines(double dy);
}
