#pragma once
#include "Records/DeskSettings.h"
#include "Records/SavedLogin.h"
#include "Support/Places.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// The desk's data root and the rules of its settings file and kept crops. Everything but
// root() works on the folder it is given, so tests and owners choose where.
namespace DeskFiles {

inline const QString settingsName = QStringLiteral("settings.json");

// <data home>/Zizivizo, made 0700 (with its parents) on every call; a failure is ignored and
// the path returned all the same.
[[nodiscard]] QString root();
// The named folder in root, made 0700 on every call.
[[nodiscard]] QString shotDirectory(const QString &root, const QString &folder);

// What the settings loader reads besides the file.
struct SettingsInputs {
    EnvMap env;
    // The speech-synthesis item in use is a local engine (a retired "cloud" route then
    // becomes "computer", else "@system").
    bool localSpeechInUse = false;
    SavedLogin savedLogin;               // the account session files' login
    QString legacyToken;                 // the legacy token file's text, empty when none
    QHash<QString, QString> keyringSecrets; // secret key -> the value the keyring holds
    // The keyring gave no answer (locked, its prompt unanswered): a token it may hold is
    // unknown, not absent, so "signedIn" stays as the file has it and nothing is reset.
    bool keyringUnanswered = false;
};

struct DecodedSettings {
    DeskSettings settings;
    bool migratedTtsToCloud = false;  // the speech route was missing, mistyped or "cloud"
    bool migratedAsrFromCloud = false; // the recognition route was "cloud"
    bool migratedAccountKeys = false;  // "familyToken"/"familyEmail" moved or went away
    bool needsSave = false;            // a retired base or a sign-in-only model was replaced
    // Secrets that the file held in clear (key -> value); they are to move into the keyring.
    QHash<QString, QString> secretsInFile;
    // Keys that were still missing or mistyped after the repairs and took their defaults; the
    // rest of the record stands.
    QStringList defaulted;
    bool operator==(const DecodedSettings &) const = default;
    // The record differs from the file in a way that must be written back.
    [[nodiscard]] bool mustWrite() const
    {
        return migratedTtsToCloud || migratedAsrFromCloud || migratedAccountKeys || needsSave ||
               !secretsInFile.isEmpty();
    }
};

// Repairs a stored settings file of any earlier version, decodes it and migrates the result. A
// key still missing or mistyped after the repairs takes its own default. A secret the file
// holds wins over the keyring's. An account's model stays while the keyring has not answered.
// nullopt when the bytes are no JSON object.
[[nodiscard]] std::optional<DecodedSettings> decodeSettings(const QByteArray &bytes, const SettingsInputs &inputs);

// Keeps a question crop (JPEG of at least 33 bytes) in "FireShots" or "VornFires" as
// "<UTC stamp>-<source>.jpg", 0600, then drops the oldest beyond 40. The file name, or
// nullopt when nothing was written.
[[nodiscard]] std::optional<QString> saveShot(const QString &root, const QByteArray &jpeg, const QString &folder,
                                              const QString &source, const QDateTime &time);

// Moves a record file that could not be used out of the way (Files::keepAside) and says so in
// the status trace: "status records unreadable kept=settings.json.unreadable-…"; one that
// cannot be moved stays and is named: "status records unreadable left=<path>".
std::optional<QString> keepAside(const QString &path, const QDateTime &now);
}
