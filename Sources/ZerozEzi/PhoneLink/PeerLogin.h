#pragma once
#include "Support/Places.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// The pupil's sign-in shared between desk and phone through the phone's "/session/login".
namespace PeerLogin {
struct Grant {
    QString role = QStringLiteral("student");
    QString token;
    QString email;     // trimmed, lower-cased
    qint64 issuedAt = 0; // seconds since 1970, never negative
    bool operator==(const Grant &) const = default;
    // The phone is signed out.
    [[nodiscard]] static Grant empty() { return {}; }
};

enum class Action { Take, Push, Noop };
[[nodiscard]] QString toString(Action action); // "take", "push", "noop"
[[nodiscard]] std::optional<Action> actionFromString(const QString &text);

// How the phone is reached. A token travels only over a cable.
enum class Route { Usbmux, AdbForward, Wifi };

inline constexpr qsizetype maxPullBytes = 4096;

// A student grant with a token of 8 to 512 characters, else absent.
[[nodiscard]] std::optional<Grant> acceptGrant(const QJsonObject &object);
// A pulled body: the grant, Grant::empty() when signed out, absent when it says nothing.
[[nodiscard]] std::optional<Grant> parsePullPayload(const std::optional<QByteArray> &body);
// Who follows whom; a grant issued at or before the desk's last sign-out is not taken back.
[[nodiscard]] Action decide(const QString &localToken, const QString &remoteToken, qint64 holdAt, qint64 remoteIssued);
// " LOCALHOST " -> true; only 127.0.0.1, localhost and ::1.
[[nodiscard]] bool isLoopbackHost(const QString &host);
// Off only when RODAZA_PEER_LOGIN is "0".
[[nodiscard]] bool enabled(const EnvMap &env);
// Whether tokens may be pushed or adopted over this route: usbmuxd, or an adb forward on a
// loopback host; never Wi-Fi, where anyone on the network could pose as the phone.
[[nodiscard]] bool carriesTokens(Route route, const QString &host);

// The two requests, in the common forms.
[[nodiscard]] QByteArray pullRequest();
// Absent for an empty token: a signed-out desk never pushes.
[[nodiscard]] std::optional<QByteArray> pushRequest(const Grant &grant);
// A push counts as done unless the reply says "ok" false or nothing readable came back.
[[nodiscard]] bool pushAccepted(const std::optional<QJsonObject> &reply);
}
