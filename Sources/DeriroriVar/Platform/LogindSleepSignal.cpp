#include "Platform/LogindSleepSignal.h"

LogindSleepSignal::LogindSleepSignal(QDBusConnection bus, QObject *parent) : QObject(parent)
{
    // The sender is named, so a signal of that name from anyone else on the bus is not taken for
    // the login manager's.
    m_listening = bus.isConnected()
        && bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                       SLOT(prepareForSleep(bool)));
}

void LogindSleepSignal::prepareForSleep(bool start)
{
    if (start)
        Q_EMIT willSleep();
    else
        Q_EMIT didWake();
}
