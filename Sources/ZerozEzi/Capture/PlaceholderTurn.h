#pragma once

// The quarter turn the placeholder picture is drawn at.
namespace PlaceholderTurn {
// 90 or 270 after reduction into 0..359, else 0: -90 -> 270, 180 -> 0.
[[nodiscard]] int degrees(int turn);
}
