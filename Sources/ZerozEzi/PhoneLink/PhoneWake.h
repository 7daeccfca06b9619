#pragma once
#include <QString>
#include <optional>

// Waking the phone app: its identifiers, what the device tool's answers mean and when to try again.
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
