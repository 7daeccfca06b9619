#pragma once
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs the iPhone device tool (or any other) for the wake and the battery reading: argument
// lists only, pipes drained while it runs, a time limit after which it is ended.
namespace PhoneWakeTool {
inline const QString xcrun = QStringLiteral("/usr/bin/xcrun");
inline const QString xcodeDeveloperDir = QStringLiteral("/Applications/Xcode.app/Contents/Developer");
inline const QString xcodeDevicectl = QStringLiteral("/Applications/Xcode.app/Contents/Developer/usr/bin/devicectl");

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
