#pragma once
#include "Services/CapabilityKinds.h"
#include "Support/AsyncLock.h"
#include "Support/Result.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

class SecretStore;

// What the capability catalogue remembers between runs: "capabilities.json" in its folder,
// plus secrets (provider keys, picked flags) in a secret store. No caches: every read goes to
// the file or the secret store again. Provider keys never stay in the file: a row's "apiKey"
// moves into the secret store when the document is saved (or read from an old file).
// Used from one thread; its tasks complete there. Store and secrets outlive every task.
class CapabilityStore {
public:
    static constexpr int schema = 1;
    inline static const QString secretService = QStringLiteral("com.tamrel.zizivizo.mac.capability");
    inline static const QString fileName = QStringLiteral("capabilities.json");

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

    enum class Error {
        FileNotWritten,
        SecretNotKept, // the secret store refused or did not answer
    };
    using WriteError = Failure<Error>;

    // llm -> "system:llm", asr -> "local:apple-speech", tts -> "local:avspeech".
    [[nodiscard]] static const QMap<QString, QString> &defaultSelected();
    // <data home>/Rodaza; RODAZA_HOME does not move it.
    [[nodiscard]] static QString defaultFolder();
    // "personal:<id>", or the id itself when it already holds a colon.
    [[nodiscard]] static QString itemIdForRow(const QString &rowId);

    CapabilityStore(QString folder, SecretStore &secrets);

    [[nodiscard]] QString homeURL() const { return m_folder; }
    [[nodiscard]] QString path() const;
    [[nodiscard]] SecretStore &secrets() const { return m_secrets; }
    // Callers that change the choice and its picked flag together (the catalogue's select, the
    // account sync) take their turns here, so that neither sees the other half done.
    [[nodiscard]] AsyncLock &choiceLock() { return m_choiceLock; }

    // Each member is read on its own: a missing or mistyped one takes its default and the
    // others stay. A missing, unreadable or non-object file is the default document. Schema 0
    // reads as 1; an empty "selected" as the defaults.
    [[nodiscard]] QCoro::Task<Doc> load() const;
    // Writes the document as given (compact, atomically), less any "apiKey" of its rows, which
    // goes to the secret store under the row's item id first ("apiKey" empty removes the row's
    // key). When the store does not take
    // every key, the file stays as it was and the save fails.
    [[nodiscard]] QCoro::Task<std::optional<WriteError>> save(Doc doc) const;

    // The document's choice for kind, else the default one.
    [[nodiscard]] QCoro::Task<QString> getSelected(CapabilityKind kind) const;
    [[nodiscard]] QCoro::Task<std::optional<WriteError>> setSelected(CapabilityKind kind, QString itemId) const;
    // True only while the secret "picked:<kind>" is exactly "1".
    [[nodiscard]] QCoro::Task<bool> isPicked(CapabilityKind kind) const;
    // A flag the secret store did not take is an error, never a pick that silently reads back
    // as not picked.
    [[nodiscard]] QCoro::Task<std::optional<WriteError>> setPicked(CapabilityKind kind, bool picked) const;

    [[nodiscard]] QCoro::Task<std::optional<QString>> loadSecret(QString account) const;
    // Overwrites: the old secret stays until the new one is stored, and stays on failure.
    [[nodiscard]] QCoro::Task<bool> saveSecret(QString account, QString secret) const;
    QCoro::Task<bool> deleteSecret(QString account) const;

private:
    QCoro::Task<bool> storeKeys(QList<Row> rows, bool clearEmpty) const;
    [[nodiscard]] std::optional<WriteError> writeFile(const Doc &doc) const;

    QString m_folder;
    SecretStore &m_secrets;
    AsyncLock m_choiceLock;
};
