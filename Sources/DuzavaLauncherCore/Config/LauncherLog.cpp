#include "Config/LauncherLog.h"

#include "Config/LauncherConfig.h"
#include "Support/Files.h"

#include <QDateTime>

#include <cstdio>
#include <mutex>

namespace LauncherLog {

void line(const QString &text)
{
    const QByteArray entry =
        (QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8();
    // The agent thread, the main thread and goodbyes all log; one writer keeps lines whole.
    static std::mutex lock;
    const std::lock_guard guard(lock);
    if (!Files::appendLineKeepingNewest(LauncherConfig::logURL(), entry, cap)) {
        std::fwrite(entry.constData(), 1, size_t(entry.size()), stderr);
        std::fflush(stderr);
    }
}

} // namespace LauncherLog
