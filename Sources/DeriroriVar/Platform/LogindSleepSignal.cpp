#include "Platform/LogindSleepSignal.h"

#include "Platform/BusReach.h"

LogindSleepSignal::LogindSleepSignal(QObject *parent) : QObject(parent)
{
    BusReach::system(this, [this](const QDBusConnection &bus) { listen(bus); });
}

LogindSleepSignal::LogindSleepSignal(QDBusConnection bus, QObject *parent) : QObject(parent)
{
    listen(std::move(bus));
}

void LogindSleepSignal::listen(QDBusConnection bus)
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
