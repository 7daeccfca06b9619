#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

// The desktop's buses, reached off the main thread. Qt connects to a bus on whichever thread
// first asks, and waits there with no limit for a daemon that takes the connection and never
// answers (a stopped or hung one), holding its own D-Bus thread with it. So each bus is first
// greeted here on a thread of its own (the authentication handshake, answered within
// greetLimitMs); only a bus that answers goes to Qt, on that thread too. Once per process and
// bus; later asks get the same outcome.
namespace BusReach {
inline constexpr int greetLimitMs = 2000;
// For the few callers that need the session bus at once (which desk runs, at launch).
inline constexpr int nowLimitMs = 250;
// Gets the bus, or a disconnected connection when it did not answer; on context's thread.
using Ready = std::function<void(const QDBusConnection &bus)>;
// ready is dropped when context is gone first.
void system(QObject *context, Ready ready);
void session(QObject *context, Ready ready);
// The session bus for a caller that cannot wait for an answer later: greeted on the calling
// thread within nowLimitMs unless its outcome is known. A bus that did not answer is a
// disconnected connection, here and for every later ask of the session bus.
[[nodiscard]] QDBusConnection sessionNow();
// Before the application object is made, while the process has one thread: whether the session
// bus takes connections and does not answer a greeting within startLimitMs. A bus that did not
// answer (silent, or not there yet) is decided on for the run: the process (and what it starts)
// is given a session bus address that refuses at once, because Qt meets the bus on the main
// thread as the first window is made (its accessibility bridge) and would wait there with no
// limit for a socket that appears and says nothing: the desk runs as on a computer without a
// session bus.
inline constexpr int startLimitMs = 500;
[[nodiscard]] bool prepareProcess();
// Whether the desk runs without a session bus that is there: one that took the connection and
// did not answer at the start, or one absent then whose socket now takes connections. What it
// would give (the keyring) is then unknown, not absent. Never waits.
[[nodiscard]] bool sessionAway();
// For Qt's own first use of the session bus on the main thread (the tray item it makes): safe
// when Qt may meet the bus there without waiting, because the bus answered a greeting (and Qt's
// connection to it is then made on the greeting's thread) or because nothing takes connections
// at its address (so Qt's own try fails at once); not safe for a daemon that takes the
// connection and says nothing. Greeted on a thread of its own within greetLimitMs, each call
// anew; ready runs on context's thread and is dropped when context is gone first.
void sessionForQt(QObject *context, std::function<void(bool safe)> ready);
// The system bus's address as libdbus reads it: the environment's, else the machine's socket.
[[nodiscard]] QString systemAddress();
// Whether a D-Bus daemon answers the authentication handshake at address within limitMs. Only
// its first unix entry (a path or an abstract name) is greeted; an address of another kind
// counts as answering, left to Qt.
[[nodiscard]] bool answers(const QString &address, int limitMs);
}
