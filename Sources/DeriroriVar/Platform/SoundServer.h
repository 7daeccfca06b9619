#pragma once
#include "Platform/AudioFormat.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The sound server as it stands now, followed as it goes away and comes back: whether it
// answers, and the microphones and outputs it lists. Followed on a connection of its own, on a
// thread of its own that meets the server again every second while it is gone and never starts
// one; reading what is known never waits. Any thread.
namespace SoundServer {
enum class State {
    Unknown,   // not met yet, or something took the connection and has not answered
    Answering, // met, and the connection stands
    Gone,      // nothing takes connections where the server should be, or it went away
};

struct Device {
    QString name;        // the server's source or sink name
    QString description; // as the server describes it, trimmed
    bool operator==(const Device &) const = default;
};

struct Facts {
    State state = State::Unknown;
    QList<Device> inputs;  // microphones: the server's sources but the monitors of its outputs
    QList<Device> outputs; // its sinks
    // The microphone a recording opens: the server's default source while it is a microphone,
    // else the first microphone; empty without one.
    QString defaultInput;
    AudioFormat inputFormat; // the rate and channels of defaultInput; unusable without one
    QString defaultOutput;   // the server's default sink; empty when unknown
    // The kernel lists a playback device, which a tool can play on without any server.
    bool card = false;
    bool operator==(const Facts &) const = default;
};

// Starts following unless it started already.
void begin();
// What is known now. Begins following when nobody did.
[[nodiscard]] Facts now();
// A reading on this computer cannot be heard: no sound server (known gone, and nothing takes
// connections at its socket now) and no sound card. Not where the server is unknown (slow,
// stopped, not met yet). Never waits; a server found at its socket is met again at once.
// Reads the environment: main thread.
[[nodiscard]] bool nothingSounds();
// Something takes connections at the sound server's socket, as the sound library would look
// for it, without waiting: a connection to a local socket is taken or refused at once. A server
// named some other way (a network address) counts as there. Reads the environment: main thread.
[[nodiscard]] bool takesConnections();
// Calls changed on context's thread with the facts each time they change, from the next
// change on, until context is gone.
void follow(QObject *context, std::function<void(const Facts &facts)> changed);
// "answering", "gone", "unknown": as the trace names the state.
[[nodiscard]] QString toString(State state);
}
