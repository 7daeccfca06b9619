#pragma once
#include <QByteArray>

#include <mutex>

// The C library's setenv may move the list of variables while a getenv on another thread walks
// it, and a library that reads the environment on its own thread (the sound library, as it
// connects and authenticates) does not take Qt's environment lock. Such a thread holds this
// lock around those calls, and whatever changes the environment while threads run changes it
// through set and unset.
namespace Environment {
[[nodiscard]] std::mutex &lock();
void set(const char *name, const QByteArray &value);
void unset(const char *name);
}
