#pragma once
#include "Support/Files.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

// The crop-quality events waiting for upload ("cropq.jsonl", one line each, at most 2 MiB,
// oldest dropped first) and the pupil's consent, install identifier and last upload time
// ("cropq.json"). Nothing is recorded until the pupil agrees. Any thread; no file error ever
// reaches a caller.
class CropqStore
{
public:
    static constexpr qint64 capBytes = 2 * 1024 * 1024;

    explicit CropqStore(const QString &directory);

    [[nodiscard]] QString directory() const { return m_directory; }
    [[nodiscard]] QString fileUrl() const;  // <directory>/cropq.jsonl
    [[nodiscard]] QString prefsUrl() const; // <directory>/cropq.json

    [[nodiscard]] bool isEnabled() const;
    // Turning it off deletes the event file.
    void setEnabled(bool on);
    // Made and saved on first use; lower-case UUID.
    [[nodiscard]] QString installId();
    // Adds one line when the consent is on, then drops the oldest lines over the cap.
    void append(const QString &line);
    // Non-empty lines, oldest first, within the cap; torn lines left out.
    [[nodiscard]] QStringList lines() const;
    // Deletes the lines with these "event_id"s, reading the file again now, so lines added
    // since the caller read them stay.
    void removeEventIds(const QSet<QString> &ids);
    [[nodiscard]] static std::optional<QString> eventId(const QString &line);
    void deleteFile();
    [[nodiscard]] std::optional<QDateTime> lastUploadAt() const;
    void setLastUploadAt(const std::optional<QDateTime> &at);

private:
    void load();
    void saveLocked();
    void trimLocked();
    // The newest lines within the cap, oldest first; a torn or non-UTF-8 line is left out
    // alone. Not ok when something is there that cannot be read.
    [[nodiscard]] Files::RecordLines readLinesLocked() const;
    void writeLinesLocked(const QStringList &lines);

    const QString m_directory;
    mutable std::mutex m_lock;
    bool m_enabled = false;
    QString m_install;
    double m_lastUpload = 0; // seconds since 1970; 0 or less: never
};

namespace CropqParams {
// "mac-" + the trimmed marketing version ("0.7" when blank).
[[nodiscard]] QString version(const QString &marketing);
}

namespace CropqDevice {
// The machine field of uname; "Mac" when empty.
[[nodiscard]] QString model();
}
