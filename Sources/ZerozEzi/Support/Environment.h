#pragma once
#include <QByteArray>

#include <shared_mutex>

// The C library's setenv may move the list of variables while a getenv on another thread walks
// it, and a library that reads the environment on its own thread (the sound library, as it
// connects and authenticates) does not take Qt's environment lock. Such a thread holds this
// lock shared around those calls, and whatever changes the environment while threads run changes
// it through set and unset, which hold it alone. Shared, so a long reader (GStreamer's plug-in
// scan) holds up no other reader.
namespace Environment {
[[nodiscard]] std::shared_mutex &lock();
void set(const char *name, const QByteArray &value);
void unset(const char *name);
}
