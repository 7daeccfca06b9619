#pragma once
#include <QString>
#include <optional>
#include <sys/types.h>

// The single-instance lock both programs keep: an exclusive POSIX record lock (fcntl) on the
// whole file, held for the life of the process, with "pid=<decimal>\n" written at its start.
// The desk keeps "<desktop data root>/locks/desk.lock", the launcher "<Rodaza>/locks/launcher.lock".
namespace InstanceLock {
enum class Taken { Held, Busy, Unavailable };
// Takes the lock without waiting and writes this process's id; the descriptor stays open
// (and the lock held) until the process ends. Busy when another process holds it;
// Unavailable when the file cannot be opened.
[[nodiscard]] Taken acquire(const QString &path);
// Lets go of every lock this process took, for its end: the next process takes it at once,
// while the kernel still tears this one down. The descriptors stay open, so no other thread
// meets one of their numbers reused. Any thread; waits for nothing.
void letGo();
// The id of the process that holds the lock, when one does and its "pid=" line names that
// same process; nothing otherwise (free, missing, or a line that is stale or forged). Never
// call it on a lock this process holds: closing any descriptor of the file drops our own lock.
[[nodiscard]] std::optional<pid_t> holder(const QString &path);
// The id in the file's first line: "pid=4242\n…" -> 4242.
[[nodiscard]] std::optional<pid_t> parsePid(const QByteArray &content);
}
