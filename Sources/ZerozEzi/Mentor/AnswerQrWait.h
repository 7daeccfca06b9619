#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// Reading the service's answer-request replies, and the wait for a tutor's approval while the
// QR dialog stays open.
namespace AnswerQrWait {

struct Reply {
    QString status;
    QString message;
    QString mentorName;
    bool operator==(const Reply &) const = default;
};

enum class Outcome { Authorized, Closed, TimedOut };

inline constexpr double pollInterval = 1.0;
// A pending request is given up after this long, so an unanswered wait cannot run forever.
inline constexpr double limitSeconds = 1800.0;

// The "data" object's "status", "message" and "mentor_name" strings, unchanged; anything else
// reads as empty.
[[nodiscard]] Reply reply(const QByteArray &body);

// Sleeps, fetches the status, and repeats until it is exactly "authorized", the dialog closes,
// or limitSeconds of sleeping have passed. A failed fetch (nullopt) is ignored. Blocks the
// caller's thread through sleep (seconds); a non-positive interval sleeps pollInterval.
[[nodiscard]] Outcome wait(const std::function<std::optional<QString>()> &fetchStatus,
                           const std::function<bool()> &dialogOpen, const std::function<void(double)> &sleep,
                           double interval = pollInterval, double limit = limitSeconds);
}
