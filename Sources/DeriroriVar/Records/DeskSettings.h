#pragma once
#include "Dialog/ShortcutMap.h"
#include "Support/Places.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The desk's settings: picture and phone options, voice routes, model choice, prompts,
// shortcuts, service base and sign-in. A plain value; "settings.json" holds it as one JSON
// object of these 53 keys, except that the secrets are kept in the keyring (SettingsStore).
struct DeskSettings {
    QString clarity;
    qint64 fps = 10;
    bool autoCut = false;
    bool sharpen = true;
    qint64 rotation = 180;
    bool flipV = false;
    bool flipH = false;
    bool phoneFlip180 = false;
    bool phoneFollowGravity = false;
    QString touchpadPreset = QStringLiteral("stable");
    bool autoModeMenu = false;
    QString defaultMode = QStringLiteral("auto");
    QString lastMode;
    QString display = QStringLiteral("automatic");
    QString videoSource = QStringLiteral("phone");
    qint64 canvasScale = 110;
    QString audioInput = QStringLiteral("computer");
    QString asrRoute = QStringLiteral("computer");
    QString ttsRoute = QStringLiteral("cloud");
    QString speakerRoute = QStringLiteral("computer");
    bool audioRouteLocked = false;
    bool micEnabled = true;
    bool speakerEnabled = true;
    QString asrMode = QStringLiteral("sentence");
    double speechRate = 0.48;
    double readRate = 1.5;
    bool alwaysRead = false;
    bool muted = false;
    QString modelPreset = QStringLiteral("deepseek");
    QString modelBase;
    QString modelName;
    bool xfyunEnabled = false;
    QString xfyunAppId;
    QString xfyunSecret;
    QString xfyunKey;
    QString xfyunPassword;
    QString promptSystem;
    QString promptExtra;
    QString promptLevel1;
    QString promptLevel2;
    QString promptLevel3;
    ShortcutMap::Map shortcuts;
    QString backendBase;
    QString accountEmail;
    QString familyName;
    QString displayName;
    bool fireShot = true;
    bool watchFire = false;
    bool boxAutoSend = true;
    QString gesturePreset = QStringLiteral("stable");
    bool signedIn = false;
    QString accountToken;
    QString answerBindCode;

    bool operator==(const DeskSettings &) const = default;

    // A new record: the table's defaults, the service bases from env and the built-in model,
    // clarity and shortcuts.
    [[nodiscard]] static DeskSettings defaults(const EnvMap &env);

    // All 53 keys, each with its own JSON type.
    [[nodiscard]] QJsonObject toJson() const;
    // Every one of the 53 keys must be there with its exact type (an integer is a number with
    // an exact whole value); other keys are ignored. nullopt otherwise.
    [[nodiscard]] static std::optional<DeskSettings> fromJson(const QJsonObject &object);
    // The same reading, except that a key missing or mistyped takes its value from fallback;
    // defaulted names those keys in the record's order.
    struct Lenient;
    [[nodiscard]] static Lenient fromJson(const QJsonObject &object, const DeskSettings &fallback);

    // The fields that hold secrets, by JSON key: "accountToken", "xfyunSecret", "xfyunKey",
    // "xfyunPassword". They live in the keyring; the file keeps the keys with empty values.
    [[nodiscard]] static const QStringList &secretKeys();
    [[nodiscard]] QString secret(const QString &key) const;
    void setSecret(const QString &key, const QString &value);
};

struct DeskSettings::Lenient {
    DeskSettings settings;
    QStringList defaulted;
};
