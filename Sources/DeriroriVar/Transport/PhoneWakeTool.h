#pragma once
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs a phone tool for the wake and the battery reading: argument lists only, pipes drained
// while it runs, a time limit after which it is ended.
namespace PhoneWakeTool {
// libimobiledevice's reader of the phone's lockdown values, looked up on PATH.
inline const QString ideviceinfo = QStringLiteral("ideviceinfo");
// libimobiledevice has no way to start an app without a mounted developer image, so this
// computer has no launch tool by default; the wake then tells the pupil to open the app.
inline const QString launchTool;
inline const QString xcodeDeveloperDir;
inline const QString xcodeDevicectl;

struct Result {
    int status = -1; // the exit status; -1 when it could not start, was ended or crashed
    QString out;     // UTF-8; output that is not valid UTF-8 counts as empty
    QString err;     // the reason it could not start, else standard error
    bool operator==(const Result &) const = default;
};

// base plus "DEVELOPER_DIR" when base lacks it and the developer folder exists; with fixPath,
// a "PATH" without "/usr/bin" becomes "/usr/bin:/bin:/usr/sbin:/sbin" (then ":" and the old
// value when there was one).
[[nodiscard]] QProcessEnvironment environment(const QProcessEnvironment &base, bool developerDirExists, bool fixPath);
// A tool that cannot start reads "<program>: No such file or directory" (or the like), which
// the wake's classifier takes as the tool missing.
[[nodiscard]] Result run(const QString &program, const QStringList &arguments, int limitMs,
                         const QProcessEnvironment &environment);
}
