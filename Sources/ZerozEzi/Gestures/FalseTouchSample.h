#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The delete button on a question that a pinch fired by accident, and the sample it keeps for
// tuning: a record "ftNNNN.json" and, when there is one, the crop "ftNNNN-crop.jpg".
namespace FalseTouchSample {
inline const QString buttonTitle = QStringLiteral("误触删除");
inline const QString help = QStringLiteral("误触删除：删掉截图并记下这次手势");
inline const QString bubbleID = QStringLiteral("FalseTouchBubble");
inline const QString pendingID = QStringLiteral("FalseTouchPendingShot");
inline const QString bubbleText = QStringLiteral("用户标记误触删除");
inline const QString pendingText = QStringLiteral("用户标记误触删除（待发送题图）");
inline const QString doneLine = QStringLiteral("已删掉这张题图，并记下这次误触。");
inline const QString phase = QStringLiteral("user_false_touch");
inline const QString label = QStringLiteral("误触删除");

// The question box as the session core holds it, normalised to the full camera frame.
struct Box {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    QString id;
    bool operator==(const Box &) const = default;
};

struct Bubble {
    QString id;
    QString role; // "user", "assistant" or "parent"
    bool streaming = false;
    QString text;
    bool operator==(const Bubble &) const = default;
};

struct Written {
    QString stem;     // "ft0007"
    QString jsonPath;
    std::optional<QString> cropName;
    bool operator==(const Written &) const = default;
};

// The desktop data root's "VornFires", shared with the kept crops of suspected false triggers.
[[nodiscard]] QString defaultFolder();
// The marked message, plus the reply right after it when that reply is still arriving or blank.
// Empty when targetID is not in the list.
[[nodiscard]] QStringList dropIDs(const QList<Bubble> &messages, const QString &targetID);
// One above the highest number in any JSON name: {"ft0009.json", "notes-2024.json"} -> "ft2025".
// Numbers too large to count on are skipped.
[[nodiscard]] QString nextStem(const QStringList &jsonNames);
// 2025-03-14 08:30:05 UTC -> "2025-03-14T16:30:05+08:00", on any computer.
[[nodiscard]] QString shanghaiStamp(const QDateTime &time);
// Numbers and writes one sample under a process-wide lock; none when the folder cannot be made
// or the record cannot be written. A crop that fails to write only leaves "crop" out.
[[nodiscard]] std::optional<Written> record(const QString &directory, const QString &platform,
                                            const std::optional<Box> &box, const QString &messageID,
                                            const std::optional<QByteArray> &cropJPEG, const QString &text,
                                            bool pending, const QDateTime &now);
// The status line after marking: doneLine only when a record was written, else none.
[[nodiscard]] std::optional<QString> doneLineFor(const std::optional<Written> &written);
}
