#include "Environment.h"

#include <QtGlobal>

namespace Environment {

std::mutex &lock()
{
    // Never freed: a detached thread may still take it while exit handlers run.
    static std::mutex *const made = new std::mutex;
    return *made;
}

void set(const char *name, const QByteArray &value)
{
    const std::lock_guard hold(lock());
    qputenv(name, value);
}

void unset(const char *name)
{
    const std::lock_guard hold(lock());
    qunsetenv(name);
}

} // namespace Environment
