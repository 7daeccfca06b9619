#pragma once
#include "PhoneLink/PeerLogin.h"
#include "Support/Places.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <mutex>
#include <optional>

// Pushes once per connection, and traces a skip at most once until a push succeeds.
class ModelKeyPushGate {
public:
    void reset();
    [[nodiscard]] bool alreadySent() const;
    // Exactly one caller wins per connection.
    [[nodiscard]] bool claimSend();
    [[nodiscard]] bool claimSkipLog();

private:
    mutable std::mutex m_lock;
    bool m_sent = false;
    bool m_skipLogged = false;
};

// The control message that hands the user's model key, base and model to the phone app.
namespace ModelKeyPush {
// Off only when RODAZA_MODEL_KEY_PUSH is exactly "0".
[[nodiscard]] bool isEnabled(const EnvMap &env = Places::processEnvironment());
// {"op":"model_key","key":…} plus "base"/"model" when not blank and "overwrite":true when asked;
// nothing for a blank key.
[[nodiscard]] std::optional<QJsonObject> payload(const QString &key, const QString &base, const QString &model,
                                                 bool overwrite = false);
// The payload as one compact line, keys sorted, "/" as "\/", ending in a line feed.
[[nodiscard]] std::optional<QByteArray> jsonLine(const QString &key, const QString &base, const QString &model,
                                                 bool overwrite = false);
[[nodiscard]] QString sentLog(); // "model_key sent=1"
[[nodiscard]] QString skipLog(const QString &reason); // "model_key skip reason=<reason>"

// The key is a secret: it travels over usbmuxd or an adb forward on a loopback host, never Wi-Fi.
[[nodiscard]] bool carriesKey(PeerLogin::Route route, const QString &host);

// What the session does when the phone's control channel is ready.
struct Attempt {
    std::optional<QByteArray> line; // send this over the control channel
    QString trace;                  // trace this line (without "status "), empty for none
    bool operator==(const Attempt &) const = default;
};
// Skip reasons: "disabled", "wifi", "no_key". A connection that already pushed does nothing.
[[nodiscard]] Attempt attempt(ModelKeyPushGate &gate, PeerLogin::Route route, const QString &host,
                              const QString &key, const QString &base, const QString &model,
                              const EnvMap &env = Places::processEnvironment());
}
