#pragma once
#include <QString>

// The chat drawer card's look and when Escape or a phone gesture closes it.
namespace ChatDrawerFace {
inline constexpr double inset = 8;
inline constexpr double cornerRadius = 16;
inline constexpr double fillRed = 0.071;
inline constexpr double fillGreen = 0.082;
inline constexpr double fillBlue = 0.11;
inline constexpr double fillOpacity = 0.48;

// Open, and nothing else (shot viewer, listening, pending voice request) has Escape first.
[[nodiscard]] bool escapeCloses(bool chatOpen, bool shotOpen, bool listening, bool voicePending);
// The same, and no drawing or animation page is open either.
[[nodiscard]] bool escapeCloses(bool chatOpen, bool shotOpen, bool visualOpen, bool listening, bool voicePending);
// "hide_chat" and "close_all".
[[nodiscard]] bool gestureCloses(const QString &command);
}
