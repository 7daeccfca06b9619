#pragma once
#include <QString>
#include <QUrl>
#include <optional>

#include <qcoro/qcorotask.h>

class HttpClient;

// Fetching an offered package into a private temporary folder and proving it is the one the
// manifest names. Nothing here opens or installs anything; the caller opens a ready file.
namespace UpdateInstall {

struct Download {
    enum class Kind { File, Failed };
    Kind kind = Kind::Failed;
    QString file;   // File: where the package now lies
    QString reason; // Failed: why, one short line
    QString sha256; // File: lower-case hex digest of the bytes written, computed while they arrived
    bool operator==(const Download &) const = default;
};

// Bodies above this are refused: no desk package comes near it.
inline constexpr qint64 defaultByteCap = 2LL * 1024 * 1024 * 1024;

// "<temporary folder>/zizivizo-update", made 0700 and owned by us on first use.
[[nodiscard]] QString updateFolder();
// "zizivizo-1.2.3.pkg": the package's own extension (.dmg, .pkg or .zip, else .dmg); absent
// when the version holds anything but letters, digits, ".", "_" and "-".
[[nodiscard]] std::optional<QString> fileName(const QString &version, const QUrl &remote);

// Fetches remote into folder; an earlier file of the same version is replaced only by a
// complete one. An error status, an empty body or one above cap fails and leaves no file.
// Completes on the calling thread; http must outlive the task.
[[nodiscard]] QCoro::Task<Download> download(const HttpClient &http, QUrl remote, QString version,
                                             QString folder = updateFolder(), qint64 cap = defaultByteCap);

// " SHA256:AB:CD…" -> "abcd…" when exactly 64 hex digits remain, else "".
[[nodiscard]] QString normalizedSHA256(const QString &text);
// Lower-case hex SHA-256 of a file's bytes; absent when it cannot be read.
[[nodiscard]] std::optional<QString> sha256Hex(const QString &file);
// Deletes a file; a failure is ignored.
void discard(const QString &file);

// Everything up to opening: a usable digest, the download, the digest check (a mismatching
// file is deleted). Ready means the file is the manifest's package; otherwise note is the
// line to show and proof the status trace words ("update sha256 bad", …).
struct Prepared {
    bool ready = false;
    QString file;
    QString note;
    QString proof;
    bool operator==(const Prepared &) const = default;
};
[[nodiscard]] QCoro::Task<Prepared> prepare(const HttpClient &http, QUrl remote, QString version,
                                            QString manifestSha256, QString folder = updateFolder(),
                                            qint64 cap = defaultByteCap);
}
