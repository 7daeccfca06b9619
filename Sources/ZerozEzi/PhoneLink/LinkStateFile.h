#pragma once
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

// What the desk and the launcher share: when the desk last started (and whether
// automatically), when it quit, when the phone app was last woken. Times are seconds
// since 1970. "link-state.json" in the service data root; RODAZA_HOME does not move it.
struct LinkStateFile {
    std::optional<double> deskLaunchedAt;
    bool deskLaunchWasAuto = false;
    std::optional<double> deskQuitAt;
    std::optional<double> phoneWokeAt;
    bool operator==(const LinkStateFile &) const = default;

    [[nodiscard]] static QString url();
    // Each key is read on its own: a missing or mistyped key never costs the others.
    [[nodiscard]] static LinkStateFile load(const QString &path);
    [[nodiscard]] static LinkStateFile decode(const QByteArray &json);
    // Compact, keys sorted, absent times left out.
    [[nodiscard]] QByteArray encode() const;
    // One read-modify-write, serialised with the other process by a lock file beside it.
    static void update(const QString &path, const std::function<void(LinkStateFile &)> &body);
    static void markPhoneWake(const QString &path, const QDateTime &now = QDateTime::currentDateTimeUtc());

    [[nodiscard]] bool userQuitRecently(const QDateTime &now, double window) const;
    [[nodiscard]] bool phoneWakeWasAutoRecently(const QDateTime &now, double window) const;
};
