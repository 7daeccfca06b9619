/*
 * Builds the environment for a phone tool and runs the tool to its end, folding a failed start, a
 * time-out, a crash and a normal exit into one Result. environment() edits a copy of its base, and
 * run() passes on whatever environment it is handed.
 */
#include "Transport/PhoneWakeTool.h"

#include "Support/ChildProcess.h"

#include <QFileInfo>

namespace PhoneWakeTool {

QProcessEnvironment environment(const QProcessEnvironment &base, bool developerDirExists, bool fixPath)
{
    QProcessEnvironment env = base;
    if (!env.contains(QStringLiteral("DEVELOPER_DIR")) && developerDirExists)
        env.insert(QStringLiteral("DEVELOPER_DIR"), xcodeDeveloperDir);
    if (fixPath) {
        const QString path = env.value(QStringLiteral("PATH"));
        if (!path.contains(QStringLiteral("/usr/bin"))) {
            const QString system = QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin");
            // The old value goes last, so the system folders are searched first: /opt/x becomes
            // /usr/bin:/bin:/usr/sbin:/sbin:/opt/x.
            env.insert(QStringLiteral("PATH"), path.isEmpty() ? system : system + u':' + path);
        }
    }
    return env;
}

Result run(const QString &program, const QStringList &arguments, int limitMs, const QProcessEnvironment &environment)
{
    const ChildProcess::Outcome o = ChildProcess::run(program, arguments, limitMs, 4 * 1024 * 1024, environment);
    if (!o.started) {
        // Fixed words, not the locale's: the wake's classifier reads them.
        const QString why = QFileInfo::exists(program) ? QStringLiteral("Permission denied")
                                                       : QStringLiteral("No such file or directory");
        return {-1, QString(), program + QStringLiteral(": ") + why};
    }
    // After a time-out or crash the exit code is ignored for -1, while the output is still passed
    // on.
    const int status = o.timedOut || o.crashed ? -1 : o.exitCode;
    return {status, ChildProcess::utf8(o.out).value_or(QString()), ChildProcess::utf8(o.err).value_or(QString())};
}

} // namespace PhoneWakeTool
