#pragma once
#include <QString>

// The launcher's settings, "launcher.json" in the service data folder "Rodaza" (never moved
// by RODAZA_HOME). Every key but "device_tool" is required: a file missing one, or holding one
// of the wrong type, reads as the factory record in full. "device_tool" (the program the phone
// app is acted on with) may be absent, meaning none; it is written only when set.
struct LauncherConfig {
    bool enabled = false;
    QString pair = QStringLiteral("ios-mac");
    QString phone_id = QStringLiteral("00008120-001A2B3C4D5E6F70");
    QString phone_app = QStringLiteral("com.tamrel.rodaza");
    QString desk_app = QStringLiteral("com.tamrel.zizivizo.mac");
    bool dev_launch = false;
    QString device_tool;
    bool operator==(const LauncherConfig &) const = default;

    [[nodiscard]] static LauncherConfig factory() { return {}; }
    // Never fails, logs or writes: anything unreadable is the factory record.
    [[nodiscard]] static LauncherConfig load(const QString &path);
    [[nodiscard]] static LauncherConfig decode(const QByteArray &json);
    // Sorted keys, two-space indentation, no trailing newline.
    [[nodiscard]] QByteArray encode() const;
    // Makes the folders and writes atomically; the error text, or empty on success.
    [[nodiscard]] QString save(const QString &path) const;
    // enabled, then save to configURL().
    [[nodiscard]] QString setEnabled(bool value);

    [[nodiscard]] static QString supportDirectory(); // <data home>/Rodaza
    [[nodiscard]] static QString configURL();
    [[nodiscard]] static QString logURL();           // <support>/logs/launcher.log
};
