#pragma once
#include "Support/TestEnvironment.h"

#include <ctime>

// A scoped test environment whose computer time zone is TZ=zone; the zone in force before
// comes back afterwards.
class LocalZone {
public:
    explicit LocalZone(const char *zone) { set(zone); }
    [[nodiscard]] TestEnvironment &env() { return m_env; }
    void set(const char *zone)
    {
        m_env.set("TZ", QString::fromLatin1(zone));
        tzset();
    }

private:
    // Declared first, so it runs after the environment has put TZ back.
    struct Reread {
        ~Reread() { tzset(); }
    } m_reread;
    TestEnvironment m_env;
};
