/*
 * Runs an external command beside the event loop, reports its ending as a single number, and uses
 * that to retire an old launch agent. The two launchctl commands are chained: the second starts
 * from the first one's answer, and the trace line is written from the second's. A failing command
 * does not break the chain, so the line still shows both outcomes.
 */
#include "Platform/SeparateViewer.h"

#include "Support/LiveProof.h"
#include "Support/Places.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <memory>

#include <unistd.h>

void SeparateViewer::start(const QString &path, const QStringList &arguments, Done done, int timeoutMs)
{
    // Parented to the application, so one still running at quit is ended with it.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    struct Run {
        Done done;
        bool overran = false;
    };
    auto run = std::make_shared<Run>(Run{std::move(done)});
    // Whichever ending comes first reports.
    const auto finish = [process, run](int status) {
        // Taking the callback out leaves null behind, so a second ending reports nothing.
        if (const Done report = std::exchange(run->done, nullptr))
            report(status);
        process->deleteLater();
    };
    auto *limit = new QTimer(process);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, process, [process, run] {
        // Set before the kill, because the killed process ends as a crash and would otherwise be
        // reported as -1 instead of -2.
        run->overran = true;
        process->kill();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
        // A command that never started emits no finished signal, so it is reported here; a crash
        // is left to finished, which follows it.
        if (error == QProcess::FailedToStart)
            finish(-1);
    });
    QObject::connect(process, &QProcess::finished, process, [finish, run](int code, QProcess::ExitStatus status) {
        finish(run->overran ? -2 : status == QProcess::NormalExit ? code : -1);
    });
    limit->start(timeoutMs);
    process->start(path, arguments);
}

void SeparateViewer::retire(const Runner &runner)
{
    const QString uid = QString::number(::getuid());
    // For user 1000 this is gui/1000/ followed by the label.
    const QString disable = QStringLiteral("gui/") + uid + u'/' + agentLabel;
    runner(QStringLiteral("/bin/launchctl"),
           {QStringLiteral("bootout"), QStringLiteral("gui/") + uid,
            Places::home() + QStringLiteral("/Library/LaunchAgents/") + agentLabel + QStringLiteral(".plist")},
           [runner, disable](int bootout) {
               runner(QStringLiteral("/bin/launchctl"), {QStringLiteral("disable"), disable}, [bootout](int disabled) {
                   // Stopping a process by name could hit any program of that name: reported as not run.
                   const int kill = -1;
                   LiveProof::appendLocked(QStringLiteral("status retire viewer bootout=%1 disable=%2 kill=%3\n")
                                               .arg(bootout)
                                               .arg(disabled)
                                               .arg(kill));
               });
           });
}
