#pragma once

// How wide the board stays visible beside the open chat drawer, in points.
namespace ListeningShotSpan {
inline constexpr double contentInset = 16;
// Chat closed: the board width, at least 1. Chat open: inset + offsetX + width - margin -
// drawerWidth, at most the width, minus 1, at least 1.
[[nodiscard]] double width(double boardWidth, bool chatOpen, double offsetX, double drawerWidth, double margin,
                           double inset = contentInset);
}
