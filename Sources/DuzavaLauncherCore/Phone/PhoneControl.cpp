/*
 * Starts and ends the phone app by running the configured device tool as a child process. launch()
 * is a single command, while terminate() first has the tool write the phone's process list to a
 * temporary JSON file, picks the matching processes from it and ends them one by one. Both go
 * through run(), which folds every way a command can fail to finish into status -1, so 0 means the
 * tool itself reported success.
 */
#include "Phone/PhoneControl.h"

#include "Config/LauncherLog.h"
#include "Support/ChildProcess.h"
#include "Support/Files.h"
#include "Support/Json.h"

#include <QFile>
#include <QStringDecoder>
#include <QUuid>

bool PhoneControl::launch(const QString &deviceID, const QString &bundleID) const
{
    // The wake is marked before the command runs, and a failed launch does not take the mark back.
    LinkStateFile::markPhoneWake(linkStatePath);
    const Run r = run({QStringLiteral("devicectl"), QStringLiteral("device"), QStringLiteral("process"),
                       QStringLiteral("launch"), QStringLiteral("--device"), deviceID, bundleID});
    LauncherLog::line(QStringLiteral("phone launch %1 rc=%2").arg(bundleID).arg(r.status));
    return r.status == 0;
}

bool PhoneControl::terminate(const QString &deviceID, const QString &appFolder) const
{
    // A fresh UUID in the name keeps goodbyes running at the same time from sharing one listing.
    const QString listing = tempFolder + QStringLiteral("/duzava-procs-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json");
    const Run listed = run({QStringLiteral("devicectl"), QStringLiteral("device"), QStringLiteral("info"),
                            QStringLiteral("processes"), QStringLiteral("--device"), deviceID,
                            QStringLiteral("--json-output"), listing});
    const auto read = Files::readAll(listing, 16 * 1024 * 1024);
    // Removed before the result is judged, so the early return below leaves no listing behind
    // either.
    QFile::remove(listing);
    const auto root = read.ok ? Json::parseObject(read.bytes) : std::nullopt;
    const auto result = root ? Json::object(*root, QStringLiteral("result")) : std::nullopt;
    const auto processes = result ? Json::array(*result, QStringLiteral("runningProcesses")) : std::nullopt;
    // One entry that is not an object rejects the whole list. An empty array passes, ends nothing
    // and returns false.
    bool allObjects = processes.has_value();
    for (const QJsonValue &p : processes.value_or(QJsonArray()))
        allObjects = allObjects && p.isObject();
    if (listed.status != 0 || !allObjects) {
        LauncherLog::line(QStringLiteral("phone terminate: could not list processes"));
        return false;
    }
    bool ended = false;
    for (const QJsonValue &p : *processes) {
        const QJsonObject process = p.toObject();
        const auto executable = Json::string(process, QStringLiteral("executable"));
        const QJsonValue pidValue = process.value(QStringLiteral("processIdentifier"));
        // A case-sensitive match anywhere in the executable's path. appFolder must not be empty,
        // since every path contains the empty string.
        if (!executable || !executable->contains(appFolder))
            continue;
        // Only a whole number names a process; 12.5 or "12" is skipped.
        const double raw = pidValue.toDouble(-1);
        if (!pidValue.isDouble() || raw != double(qint64(raw)))
            continue;
        const QString pid = QString::number(qint64(raw));
        const Run r = run({QStringLiteral("devicectl"), QStringLiteral("device"), QStringLiteral("process"),
                           QStringLiteral("terminate"), QStringLiteral("--device"), deviceID,
                           QStringLiteral("--pid"), pid});
        LauncherLog::line(QStringLiteral("phone terminate pid=%1 rc=%2").arg(pid).arg(r.status));
        // One successful end is enough for true, and a failure does not stop the loop from trying
        // the remaining matches.
        ended = ended || r.status == 0;
    }
    return ended;
}

PhoneControl::Run PhoneControl::run(const QStringList &arguments) const
{
    if (xcrun.isEmpty()) {
        LauncherLog::line(QStringLiteral("device tool unavailable: none set"));
        return {-1, QStringLiteral("no device tool on this computer")};
    }
    const ChildProcess::Outcome o = ChildProcess::run(xcrun, arguments, timeoutMs);
    if (!o.started) {
        LauncherLog::line(QStringLiteral("device tool unavailable: %1: %2").arg(xcrun, o.failure));
        return {-1, o.failure};
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Standard output comes first, then the error text. A single invalid UTF-8 sequence empties
    // the whole text but leaves the status as it is.
    QString output = decoder(o.out + o.err);
    if (decoder.hasError())
        output.clear();
    const bool ended = !o.timedOut && !o.crashed;
    return {ended ? o.exitCode : -1, output};
}
