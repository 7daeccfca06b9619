#pragma once
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// Starting the phone app on a cabled iPhone with the device tool, and what its answers mean.
namespace PhoneAppLaunch {
struct Request {
    bool terminateExisting = false;
    QMap<QString, QString> environment; // sorted by key, as the tool receives it
    QStringList arguments;
    bool operator==(const Request &) const = default;
};
[[nodiscard]] const Request &foreground();
[[nodiscard]] const Request &master();
[[nodiscard]] const Request &camera();
// The arguments after "devicectl".
[[nodiscard]] QStringList devicectlArguments(const QString &device, const QString &bundle, const Request &request);
[[nodiscard]] std::optional<QString> menuChoice(const std::optional<QString> &requested, const QString &phase,
                                                const QDateTime &now, const QDateTime &until);
[[nodiscard]] bool holdBoard(bool wantBoard, const QString &mode, std::optional<double> frameAge, bool withinLaunch);
}

namespace PhoneWake {
inline const QString bundleID = QStringLiteral("com.tamrel.rodaza");
inline const QString legacyBundleID = QStringLiteral("com.tamrel.zizivizo.phone");
inline const QString displayName = QStringLiteral("voze");
inline const QString legacyDisplayName = QStringLiteral("voze (配对版)");
inline const QString fallbackCoreDeviceID = QStringLiteral("7C1F3A2E-5B4D-4E8A-9F60-1D2C3B4A5E6F");
inline constexpr int maxTriesPerEdge = 3;
inline const QString tapLine = QStringLiteral("请在 iPhone 上打开「voze」");

enum class Kind { Ok, Locked, NotInstalled, NotFound, NotTrusted, DeveloperMode, DevicectlMissing, Disabled, Failed };
[[nodiscard]] QString toString(Kind kind); // "ok", "locked", "notInstalled", …

struct AutomaticWake {
    enum class Decision { Skip, Launch, Tap };
    Decision decision = Decision::Skip;
    QString reason; // for Skip: "disabled", "link" or "running"
    bool operator==(const AutomaticWake &) const = default;
};

// 24 hex digits (dashes ignored) -> "XXXXXXXX-XXXXXXXXXXXXXXXX"; else the trimmed serial, or the fallback.
[[nodiscard]] QString deviceArgument(const QString &usbSerial);
[[nodiscard]] Kind classify(int status, const QString &output);
[[nodiscard]] std::optional<QString> nextBundle(Kind after, const QString &tried);
[[nodiscard]] bool shouldRetry(Kind kind);
[[nodiscard]] QString userFacing(Kind kind, const QString &bundle);
[[nodiscard]] bool allowsLaunch(std::optional<bool> defaultsFlag);
[[nodiscard]] AutomaticWake automaticWake(bool enabled, bool pictureUp, bool controlUp, bool listening, int triesUsed);
[[nodiscard]] bool shouldConnectWhenUSBAppears(bool seen, bool wasSeen, bool videoUp, const QString &source);
[[nodiscard]] QString autoWakeStatus(bool enabled);
}

// One line per launch attempt, appended to a log that is never truncated.
namespace PhoneWakeLog {
// "$XDG_STATE_HOME/voze/wake.log" (default ~/.local/state/voze/wake.log).
[[nodiscard]] QString fileURL();
// "<ISO time> | <kind> | <device> | <bundle> | <reason> | <detail>", detail clipped to 300.
[[nodiscard]] QString line(const QDateTime &at, const QString &device, PhoneWake::Kind kind, const QString &reason,
                           const QString &detail, const QString &bundle);
// Line breaks to blanks, white space runs collapsed, cut to limit characters.
[[nodiscard]] QString clip(const QString &text, int limit);
[[nodiscard]] bool append(const QString &line, const QString &path);
}
