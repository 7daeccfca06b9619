#pragma once
#include <QObject>

#include <functional>

// Qt's audio devices, reached off the main thread. Qt Multimedia connects to the sound server
// when an audio device is first asked for, on the asking thread, and waits there with no limit
// for a server that takes the connection and never answers (a stopped or hung one); every
// later ask, and Qt's own end of the process, then wait behind it. So the first ask is made
// here, on a thread of its own that nobody joins; until it has come back the desk lists no
// audio device and opens none. Qt never asks again after a first ask that no server took, so
// the first ask waits until something takes connections at the server's socket. Any thread.
namespace SoundReach {
// How long an ask off the main thread waits for a reach under way.
inline constexpr int nowLimitMs = 20;
// How long an ask off the main thread that begins the reach waits for it: only a program
// that never began it (a tool, a test) meets this limit.
inline constexpr int firstLimitMs = 2000;
// Starts the reach unless it started already.
void begin();
// Whether Qt's audio devices may be asked for: the reach came back, within waitMs from now off
// the main thread; on it, nothing is waited for (until the reach has come back, the desk knows
// of no device, and whenReached tells it once there are). Begins the reach when nobody did.
[[nodiscard]] bool reached(int waitMs = nowLimitMs);
// Calls ready on context's thread once the reach has come back (soon, when it has already);
// dropped when context is gone first. What was read of the devices before then is read again
// there.
void whenReached(QObject *context, std::function<void()> ready);
// Nothing took connections at the sound server's socket at the first look, and nothing has
// since: the desk has no microphone and no audio device until a server comes (whenReached
// then tells). Never waits.
[[nodiscard]] bool unanswered();
// Calls told on context's thread once the first look found no server (soon, when it has
// already); never when it found one.
void whenUnanswered(QObject *context, std::function<void()> told);

// Held by work that waits on the sound server on a thread the quit does not join (the reach,
// an input's open), while it waits.
class Wait {
public:
    Wait();
    ~Wait();
    Wait(const Wait &) = delete;
    Wait &operator=(const Wait &) = delete;
};
// Whether some thread still waits on the sound server.
[[nodiscard]] bool waiting();
} // namespace SoundReach
