#include "Environment.h"

#include <QtGlobal>

#include <mutex>

namespace Environment {

std::shared_mutex &lock()
{
    // Never freed: a detached thread may still take it while exit handlers run.
    static std::shared_mutex *const made = new std::shared_mutex;
    return *made;
}

void set(const char *name, const QByteArray &value)
{
    const std::unique_lock hold(lock());
    qputenv(name, value);
}

void unset(const char *name)
{
    const std::unique_lock hold(lock());
    qunsetenv(name);
}

} // namespace Environment
