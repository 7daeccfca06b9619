#pragma once
#include "Services/CapabilityIds.h"
#include "Services/SecretBackend.h"

#include <QList>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>

// What the capability catalogue remembers between runs: "capabilities.json" in the service
// data folder, plus secrets (provider keys, picked flags) in the keyring. No caches: every read
// goes to the file or the keyring again. Provider keys never stay in the file: a row's
// "apiKey" moves into the keyring when the document is saved (or read from an old file).
namespace CapabilityStore {

inline constexpr int schema = 1;
inline const QString secretService = QStringLiteral("com.tamrel.zizivizo.mac.capability");
inline const QString fileName = QStringLiteral("capabilities.json");

// A personal provider row: a flat object of texts, kept verbatim.
using Row = QMap<QString, QString>;

struct Doc {
    qint64 schema = CapabilityStore::schema;
    QMap<QString, QString> selected; // kind raw value -> capability id
    QMap<QString, QString> system;   // "llmModel", "asrModel", "ttsModel"
    QList<Row> personal;
    QString personalSyncedAt;        // ISO 8601, or empty
    [[nodiscard]] static Doc defaults();
    bool operator==(const Doc &) const = default;
};

// llm -> "system:llm", asr -> "local:apple-speech", tts -> "local:avspeech".
[[nodiscard]] const QMap<QString, QString> &defaultSelected();

// The folder itself when set (tests); else <data home>/Rodaza. RODAZA_HOME does not move it.
void setHomeOverride(const std::optional<QString> &folder);

[[nodiscard]] QString homeURL();
[[nodiscard]] QString path();

// Each member is read on its own: a missing or mistyped one takes its default and the others
// stay. A missing, unreadable or non-object file is the default document. Schema 0 reads as 1;
// an empty "selected" as the defaults.
[[nodiscard]] Doc load();
struct WriteError {
    QString text;
    bool operator==(const WriteError &) const = default;
};
// Writes the document as given (compact, atomically), less any "apiKey" of its rows, which
// goes to the keyring under the row's item id first.
[[nodiscard]] std::optional<WriteError> save(const Doc &doc);

// The document's choice for kind, else the default one.
[[nodiscard]] QString getSelected(CapabilityKind kind);
[[nodiscard]] std::optional<WriteError> setSelected(CapabilityKind kind, const QString &itemId);
// True only while the secret "picked:<kind>" is exactly "1".
[[nodiscard]] bool isPicked(CapabilityKind kind);
void setPicked(CapabilityKind kind, bool picked);

// "personal:<id>", or the id itself when it already holds a colon.
[[nodiscard]] QString itemIdForRow(const QString &rowId);

[[nodiscard]] std::optional<QString> loadSecret(const QString &account);
// Overwrites: the old secret stays until the new one is stored, and stays on failure.
[[nodiscard]] bool saveSecret(const QString &account, const QString &secret);
void deleteSecret(const QString &account);
}
