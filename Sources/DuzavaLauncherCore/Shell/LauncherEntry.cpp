/*
 * Picks one of three modes from the command line: write the default settings, make and print a
 * single decision, or stay as the tray agent. The single decision loads the settings, asks whether
 * the desk runs, looks for the phone and passes all of it to the reducer. The agent mode takes the
 * instance lock first, then builds the application, the agent and the tray item in that order.
 */
#include "Shell/LauncherEntry.h"

#include "Agent/LauncherAgent.h"
#include "Config/LauncherConfig.h"
#include "Config/LauncherLog.h"
#include "DeskShell/InstanceLock.h"
#include "Shell/StatusItemController.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>

namespace LauncherEntry {

namespace {

QString flag(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

USBMuxList muxFromEnvironment()
{
    USBMuxList mux;
    // An unset or blank variable leaves the list's own default socket in place.
    const QString moved = qEnvironmentVariable("DUZAVA_USBMUXD_SOCKET").trimmed();
    if (!moved.isEmpty())
        mux.socketPath = moved;
    return mux;
}

QString instanceLockPath()
{
    return LauncherConfig::supportDirectory() + QStringLiteral("/locks/launcher.lock");
}

void runOnce(QTextStream &out, const USBMuxList &mux, const DeskOpen &desk)
{
    const LauncherConfig config = LauncherConfig::load(LauncherConfig::configURL());
    const bool deskRunning = desk.isRunning(config.desk_app);
    const DeviceSight sight = mux.sight(config.phone_id);
    // No cooldown and no phone wake are passed, so the wake action cannot come out here and a
    // matching phone leads to OpenDesk.
    const LauncherAction action = LauncherReducer::decide(config, deskRunning, sight, false, false);
    out << "config.enabled=" << flag(config.enabled) << " dev_launch=" << flag(config.dev_launch) << '\n';
    out << "deskRunning=" << flag(deskRunning) << " sight=" << sight.describe() << " action=" << toString(action)
        << '\n';
    // The text stream buffers, so the two lines are pushed out before the desk is started.
    out.flush();
    if (action == LauncherAction::OpenDesk)
        desk.openDesk(config.desk_app, true);
}

int run(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));

    // Read before any application object exists, because the mode decides its type: the two short
    // modes need only QCoreApplication and so no display. This mode wins when both switches are
    // given.
    if (args.contains(QStringLiteral("--write-factory-config"))) {
        QCoreApplication app(argc, argv);
        const QString path = LauncherConfig::configURL();
        (void)LauncherConfig::factory().save(path);
        std::printf("%s\n", path.toLocal8Bit().constData());
        return 0;
    }
    if (args.contains(QStringLiteral("--once"))) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        runOnce(out, muxFromEnvironment(), DeskOpen());
        return 0;
    }

    // Before any window: a second agent leaves without showing anything.
    const QString lock = instanceLockPath();
    if (InstanceLock::acquire(lock) == InstanceLock::Taken::Busy) {
        const auto pid = InstanceLock::holder(lock);
        LauncherLog::line(QStringLiteral("already running pid=%1; exit")
                              .arg(pid ? QString::number(qint64(*pid)) : QStringLiteral("?")));
        return 0;
    }
    QApplication app(argc, argv);
    // The agent lives in the tray without a main window, so closing some last window must not end
    // it.
    QApplication::setQuitOnLastWindowClosed(false);
    LauncherAgent::Parts parts;
    parts.mux = muxFromEnvironment();
    LauncherAgent agent(LauncherConfig::load(LauncherConfig::configURL()), std::move(parts));
    agent.start();
    // Declared after the agent, so it is destroyed first and can still detach its status callback
    // from a living agent.
    StatusItemController statusItem(agent);
    statusItem.install(QCoreApplication::applicationFilePath());
    return QApplication::exec();
}

} // namespace LauncherEntry
