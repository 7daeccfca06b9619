#pragma once
#include <QPoint>

#include <chrono>
#include <optional>

// The desk's side of pointer commands from the phone pad: moves, clicks and wheel steps
// synthesised through XTest on X11, in the X server's pixels. Elsewhere (Wayland, offscreen)
// nothing is posted and every call says so. Main thread.
namespace GesturePointer {
enum class Button { Left, Right };

// The centre of the desk window (the first visible top-level window wider than 400), or none.
[[nodiscard]] std::optional<QPoint> deskPoint();
// Moves the pointer by a screen delta; false for a non-finite or negligible one.
[[nodiscard]] bool post(double dx, double dy);
// One click at the desk window's centre: both button events or neither. Clicks never land
// outside the desk, so with no desk window nothing is clicked.
[[nodiscard]] bool postClick(Button button);
// Puts the pointer on the desk window, then turns the wheel by the pad scroll's lines.
[[nodiscard]] bool postScroll(double dy);

// Once per process, on the main thread: after delay, traces the desk window's frame (the
// first visible top-level window wider than 400) or that there is none; from now on traces
// every left or right press and wheel turn that reaches one of the app's windows, passing
// each event on unchanged. Later calls do nothing.
void installLocalProof(std::chrono::milliseconds delay = std::chrono::milliseconds(400));
}
