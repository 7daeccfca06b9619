#pragma once
#include <QHash>
#include <QString>
#include <optional>

// The desk's identity values and the fixed meeting points of desk and phone.
namespace DeskVersion {
inline const QString fallbackMarketing = QStringLiteral("0.8.75");
inline const QString fallbackBuild = QStringLiteral("64");
inline const QString buildDate = QStringLiteral("2026-11-15");
inline constexpr quint16 videoPort = 47210;   // "HV01" frames
inline constexpr quint16 controlPort = 47211; // JSON lines keyed "op"
inline constexpr quint16 parentPort = 39216;  // parent/tutor page server
inline constexpr quint16 pagePort = 47213;    // first candidate of the lesson-page server
inline const QString serviceType = QStringLiteral("_zizivizo._tcp");

// What the running application says about itself: its identifier and info values
// ("CFBundleShortVersionString", "CFBundleVersion").
struct AppInfo {
    QString identifier;
    QHash<QString, QString> values;
};
// The values of this build: identifier "com.tamrel.zizivizo.mac", version and build from the project.
[[nodiscard]] AppInfo runningApp();
// A value only for an app whose identifier starts with "com.tamrel.", trimmed, absent when empty.
[[nodiscard]] std::optional<QString> appValue(const AppInfo &app, const QString &key);
[[nodiscard]] QString marketing(const AppInfo &app);
[[nodiscard]] QString buildNumber(const AppInfo &app);
[[nodiscard]] QString marketing();   // of the running app
[[nodiscard]] QString buildNumber(); // of the running app
}
