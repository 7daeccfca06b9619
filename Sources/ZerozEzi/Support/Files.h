#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// Whole-file writes that never leave a half-written file behind.
namespace Files {
enum class Privacy {
    Shared,  // 0644 file; folders made as needed with default rights
    Private, // 0600 file in a 0700 folder: secrets, tokens, pupil data
};
// Writes bytes to path through a temporary file ("<path>.tmp.XXXXXX") renamed into place;
// makes missing folders. The temporary file is owner-only until its bytes are whole, so one a
// kill leaves behind shows nobody else a secret; a private file never exists with wider rights.
// A link at path is replaced, never written through. The first write into a folder in this
// process first sweeps the temporary files an earlier run left there (sweepLeftovers).
[[nodiscard]] bool writeAtomically(const QString &path, const QByteArray &bytes,
                                   Privacy privacy = Privacy::Shared);
// What an append does when the file's last line has no line feed.
enum class Torn {
    Continue, // the text goes on where the file ends: a trace whose callers write lines in parts
    NewLine,  // a record of whole lines: the line starts a line of its own, so a line left torn
              // by a write cut short never swallows it (readers drop the torn one)
};
// Appends one whole line in a single write (O_APPEND) or, when the system takes only part of
// it, cuts that part off again; creates the file 0600 when missing. Refuses a link or anything
// but a regular file at path, without waiting on it.
[[nodiscard]] bool appendLine(const QString &path, const QByteArray &line, Torn torn = Torn::Continue);
// appendLine for a record that would otherwise only grow: when the line does not fit within
// cap bytes, the oldest lines go, each whole, until the rest plus the line fit in trimTo bytes
// (cap when 0), and they replace the file (0600), so it never holds more than cap bytes. A
// trimTo below cap leaves room, so a busy file is rewritten once per (cap - trimTo) bytes
// instead of with every line. A line longer than cap is kept alone. With Torn::NewLine a torn
// last line goes when the file is rewritten.
[[nodiscard]] bool appendLineKeepingNewest(const QString &path, const QByteArray &line, qint64 cap,
                                           Torn torn = Torn::Continue, qint64 trimTo = 0);
// The lines of a record file, read one at a time: a line that is not UTF-8 (torn by a write
// cut short, or garbage) is dropped alone, empty lines are skipped, and of the rest only the
// newest are kept whose accounted size (bytes plus a line feed each) stays within cap, so a
// file of any size is read with about cap bytes of memory. ok is false only when something is
// at path that cannot be read as a regular file; no file reads as no lines. dropped tells that
// a line was left out other than an empty one; fileBytes is what the file held.
struct RecordLines {
    bool ok = false;
    QStringList lines;
    bool dropped = false;
    qint64 fileBytes = 0;
};
[[nodiscard]] RecordLines readRecordLines(const QString &path, qint64 cap);
// Removes the temporary files of writes that never finished (a crash, a kill) from folder, not
// below it: every "*.tmp.XXXXXX" regular file of this user that no writer holds, and for each
// of records (file names in folder) the "<record>.XXXXXX" that earlier writers left. Records
// loaded at start sweep their folder so, whether or not they are written. The count.
int sweepLeftovers(const QString &folder, const QStringList &records = {});
// sweepLeftovers for the folder of one record, named by its path.
int sweepLeftoversBeside(const QString &record);
// Makes path (and parents) and ensures the last folder has mode 0700.
[[nodiscard]] bool makePrivateFolder(const QString &path);
// Reads a whole file, at most cap bytes; nullopt-like empty + ok=false when unreadable, larger
// or no regular file (a FIFO, a device, a folder), without waiting on it.
struct ReadResult { bool ok = false; QByteArray bytes; };
[[nodiscard]] ReadResult readAll(const QString &path, qint64 cap = 16 * 1024 * 1024);
// A whole file as UTF-8 text; nullopt when unreadable, larger than cap or not UTF-8.
[[nodiscard]] std::optional<QString> readText(const QString &path, qint64 cap = 1024 * 1024);
// Whether anything is at path: a file of any kind, a folder, or a link (also one to nothing).
[[nodiscard]] bool present(const QString &path);
// Renames a file that could not be used to "<path>.unreadable-<yyyyMMdd-HHmmss>" (local time of
// at; "-2", "-3"… when taken) and makes a regular file 0600, so that what replaces it loses
// nothing. Whatever is at path moves as it is: a folder, a FIFO, a link (never its target).
// The new path, or nullopt when there was nothing to move or the rename failed.
std::optional<QString> keepAside(const QString &path, const QDateTime &at);
}
