#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// Blocking socket steps with a deadline each: the wait is a poll(), so no time-out lingers on
// the socket afterwards, and writes never raise SIGPIPE.
namespace SocketIO {
// A connected unix-domain stream socket (close-on-exec), or -1 when it cannot be made or
// connected; nothing is left open on failure.
[[nodiscard]] int connectUnix(const QString &path);
// Every byte, continuing after short writes, within timeoutMs in all. False on an error, a
// write of 0 or the deadline; true for empty data.
[[nodiscard]] bool writeAll(int fd, QByteArrayView data, int timeoutMs);
// Exactly count bytes within timeoutMs in all, read at most 4,096 at a time and never more
// than still missing; nullopt at the peer's end, on an error or at the deadline.
[[nodiscard]] std::optional<QByteArray> readExact(int fd, qsizetype count, int timeoutMs);
// One read of up to max bytes that does not wait: the bytes, or the peer's end, or an
// error; none of the three when nothing is waiting after all.
struct Chunk {
    QByteArray bytes;
    bool ended = false;
    bool failed = false;
};
[[nodiscard]] Chunk readSome(int fd, qsizetype max);
// Closes fd when it is not -1, and sets it to -1.
void closeFd(int &fd);
// At quit: every wait of these steps, under way or to come, gives up at once, so no thread
// the quit joins is held by a peer that stays silent. For the process's last moments only.
void endWaits();
// Readable once the waits have ended, for a poll of one's own to watch too; -1 when none.
[[nodiscard]] int endedFd();
}
