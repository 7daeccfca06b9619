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
// The system bus's address as libdbus reads it: the environment's, else the machine's socket.
[[nodiscard]] QString systemAddress();
// Whether a D-Bus daemon answers the authentication handshake at address within limitMs. Only
// its first unix entry (a path or an abstract name) is greeted; an address of another kind
// counts as answering, left to Qt.
[[nodiscard]] bool answers(const QString &address, int limitMs);
}
