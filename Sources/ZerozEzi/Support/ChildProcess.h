#pragma once
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

// Runs a tool with an argument list (never a shell) and a time limit.
namespace ChildProcess {
struct Outcome {
    bool started = false;
    QString failure;     // why it did not start, in the system's words ("execve: No such file or directory")
    bool timedOut = false;
    int exitCode = -1;   // valid when the tool exited normally
    bool crashed = false;
    QByteArray out;      // standard output, capped
    QByteArray err;      // standard error, capped
};
// Blocks the calling thread: at most timeoutMs, then a terminate request, 0.4 s more, a
// kill and 1 s more. Output beyond capBytes per stream is dropped. Without an environment the
// tool gets this process's.
[[nodiscard]] Outcome run(const QString &program, const QStringList &arguments, int timeoutMs,
                          qint64 capBytes = 4 * 1024 * 1024,
                          const std::optional<QProcessEnvironment> &environment = std::nullopt);
// Bytes a tool printed as UTF-8 text; nothing when they are not valid UTF-8.
[[nodiscard]] std::optional<QString> utf8(const QByteArray &bytes);
// Standard output as UTF-8 text when the tool ended with status 0 in time and printed
// valid, non-empty text; otherwise nothing.
[[nodiscard]] std::optional<QString> capture(const QString &program, const QStringList &arguments, int timeoutMs);
// At quit: every tool still running is killed and counts as timed out, and none starts from
// now on, so no thread the quit joins waits on a tool that hangs. For the process's last
// moments only.
void endWaits();
}
