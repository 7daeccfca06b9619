#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

// At most one desk runs for a user. The first takes the lock "desk.lock" (in "locks" under the
// data root) before anything else and owns the desk's name on the session bus, where later
// desks post to it; a later desk finds it there, activates it and ends. Each decision is one
// line in "logs/desk_instance.log", the system log and the status trace. Main thread.
namespace SingleInstance {
inline const QString activateNotification = QStringLiteral("com.tamrel.zizivizo.mac.activate-desk");
inline const QString authForwardNotification = QStringLiteral("com.tamrel.zizivizo.mac.forward-auth");
inline const QString urisKey = QStringLiteral("uris");

// What the first desk does with the notifications posted to it.
struct Listeners {
    std::function<void()> activate;
    // The "uris" value as it came; a list of texts when the poster kept to the rules.
    std::function<void(const QVariant &uris)> forward;
};

// True when this process is the first desk (lock held, or no lock file to be had while no
// other desk answers on the bus), listening from now on; false when another desk owns the
// role, which has then been asked to come forward.
bool acquireOrHandoff(Listeners listeners);
// The process id of another running desk: the owner of the desk's bus name, never this one.
[[nodiscard]] std::optional<qint64> otherRunningDesk();
// Posts a notification to the running desk; uris go as "uris" when given. Whether it was taken.
bool post(const QString &name, const std::optional<QStringList> &uris = std::nullopt);
// At the desk's end, its records written: the lock let go, so a desk started now runs, though
// this process has not ended yet. Waits for nothing.
void letGo();
// One decision to the instance log, the system log and the status trace.
void note(const QString &message);

[[nodiscard]] QString lockPath(const QString &root);
[[nodiscard]] QString logPath(const QString &root);
// "2025-03-01T08:15:30Z desk started pid=42\n", in UTF-8.
[[nodiscard]] QByteArray logLine(const QDateTime &at, const QString &message);
}
