// A stand-in for the desk app in the launcher's tests. Like the desk it takes its instance
// lock and records its launch (and whether it was "--auto") in the link-state file; it notes
// its arguments and a SIGTERM in the file STUB_DESK_RECORD names, and ends by itself after
// 60 s so that no test run leaves one behind.
#include "DeskShell/InstanceLock.h"
#include "PhoneLink/LinkStateFile.h"
#include "Support/Files.h"
#include "Support/Places.h"

#include <QDateTime>
#include <QStringList>

#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace {

void note(const QString &line)
{
    const QString record = qEnvironmentVariable("STUB_DESK_RECORD");
    if (!record.isEmpty())
        (void)Files::appendLine(record, (line + QLatin1Char('\n')).toUtf8());
}

} // namespace

int main(int argc, char *argv[])
{
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (InstanceLock::acquire(Places::desktopRoot() + QStringLiteral("/locks/desk.lock")) != InstanceLock::Taken::Held) {
        note(QStringLiteral("busy"));
        return 0;
    }
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const bool automatic = args.contains(QStringLiteral("--auto"));
    LinkStateFile::update(LinkStateFile::url(), [&](LinkStateFile &r) {
        r.deskLaunchedAt = now;
        r.deskLaunchWasAuto = automatic;
    });
    note(QStringLiteral("start pid=%1 %2").arg(qint64(::getpid())).arg(args.join(QLatin1Char(' '))));
    timespec limit{60, 0};
    if (sigtimedwait(&term, nullptr, &limit) == SIGTERM)
        note(QStringLiteral("SIGTERM"));
    return 0;
}
