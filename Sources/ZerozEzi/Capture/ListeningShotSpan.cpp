/*
 * Bounds how much of the board stays visible, replacing an unusable board width or offset with 0
 * first.
 */
#include "Capture/ListeningShotSpan.h"

#include <algorithm>
#include <cmath>

namespace ListeningShotSpan {

double width(double boardWidth, bool chatOpen, double offsetX, double drawerWidth, double margin, double inset)
{
    const double board = boardWidth > 0 && std::isfinite(boardWidth) ? boardWidth : 0;
    if (!chatOpen)
        return std::max(board, 1.0);
    const double offset = std::isfinite(offsetX) ? offsetX : 0;
    // Board 800, offset 0, drawer 300, margin 12, inset 16: 504, then 503 after the 1 taken off.
    const double span = std::min(inset + offset + board - margin - drawerWidth, board);
    const double result = span - 1;
    return result >= 1 ? result : 1; // also 1 when a width is not a number
}

}
