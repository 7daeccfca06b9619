#pragma once
#include <chrono>

// The desk's side of pointer commands from the phone pad.
namespace GesturePointer {
// Once per process, on the main thread: after delay, traces the desk window's frame (the
// first visible top-level window wider than 400) or that there is none; from now on traces
// every left or right press and wheel turn that reaches one of the app's windows, passing
// each event on unchanged. Later calls do nothing.
void installLocalProof(std::chrono::milliseconds delay = std::chrono::milliseconds(400));
}
