#include "Platform/SeparateViewer.h"

#include "Support/LiveProof.h"
#include "Support/Places.h"

#include <QProcess>

#include <unistd.h>

int SeparateViewer::run(const QString &path, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, arguments);
    if (!process.waitForStarted(timeoutMs))
        return -1;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return -2;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void SeparateViewer::retire(const Runner &runner)
{
    const QString uid = QString::number(::getuid());
    const int bootout = runner(QStringLiteral("/bin/launchctl"),
                               {QStringLiteral("bootout"), QStringLiteral("gui/") + uid,
                                Places::home() + QStringLiteral("/Library/LaunchAgents/") + agentLabel
                                    + QStringLiteral(".plist")});
    const int disable = runner(QStringLiteral("/bin/launchctl"),
                               {QStringLiteral("disable"), QStringLiteral("gui/") + uid + u'/' + agentLabel});
    // Stopping a process by name could hit any program of that name: reported as not run.
    const int kill = -1;
    LiveProof::appendLocked(QStringLiteral("status retire viewer bootout=%1 disable=%2 kill=%3\n")
                                .arg(bootout)
                                .arg(disable)
                                .arg(kill));
}
