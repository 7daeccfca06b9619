#pragma once
#include "Services/CapError.h"
#include "Services/CapabilityIds.h"
#include "Services/CapabilityStore.h"
#include "Support/Clock.h"
#include "Support/Result.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>

#include <qcoro/qcorotask.h>

// The capability catalogue: per kind, the items to choose from (one system item, the local
// engines, the personal provider rows), the choice in effect and the resolution of an id.
// Nothing is cached: every call reads the store again. Used from the store's thread; its
// tasks complete there.
class CapabilityHub : public QObject {
    Q_OBJECT
public:
    inline static const QString systemItemLabel = QStringLiteral("系统默认");
    inline static const QString failoverButton = QStringLiteral("切回系统保底");

    using Catalog = std::map<CapabilityKind, QList<CapabilityItem>>;
    // An item, or the catalogue's error.
    using Lookup = Result<CapabilityItem, CapError>;
    // What select answers on failure: an unusable id, or the store's write error.
    struct SelectError {
        std::optional<CapError> capError;
        std::optional<CapabilityStore::WriteError> writeError;
        bool operator==(const SelectError &) const = default;
    };
    // The catalogue at one moment: every kind's items and the item in effect (absent when the
    // choice does not resolve).
    struct Snapshot {
        Catalog catalog;
        std::map<CapabilityKind, std::optional<CapabilityItem>> inEffect;
        bool operator==(const Snapshot &) const = default;
    };
    // Whether the pupil is signed in to the account; absent until the app knows.
    using SignedIn = std::function<bool()>;
    // Extra local items the host offers (its voices); the catalogue does not merge them.
    using ExtraItems = std::function<QList<CapabilityItem>()>;

    // llm -> "system:llm", asr -> "system:asr", tts -> "system:tts".
    [[nodiscard]] static QString failoverFallback(CapabilityKind kind);
    // False only when RODAZA_CAP_HUB is exactly "0".
    [[nodiscard]] static bool enabled();
    // Built-in items, then the personal rows in document order.
    [[nodiscard]] static Catalog catalogOf(const CapabilityStore::Doc &doc);
    [[nodiscard]] static CapabilityItem systemItem(CapabilityKind kind, const CapabilityStore::Doc &doc, bool vision);
    // "系统默认 · deepseek-flash", or label · badge · origin.
    [[nodiscard]] static QString displayLabel(const CapabilityItem &item);
    [[nodiscard]] static bool isAccountPersonalItem(const QString &id, const CapabilityStore::Doc &doc);
    // "silent_rotate", "button", "fallback_id", "use_builtin_keys", "use_fallback_keyed_llm".
    [[nodiscard]] static QJsonObject failoverPolicy(CapabilityKind cap, const CapabilityItem &item);
    // "send_image", plus "code" and "message_zh" when a picture is held back.
    [[nodiscard]] static QJsonObject visionDecision(const CapabilityItem &item, bool hasImage);

    // signedIn unset: account providers count as usable. extraItems unset: none.
    explicit CapabilityHub(CapabilityStore &store, SignedIn signedIn = {}, ExtraItems extraItems = {},
                           QObject *parent = nullptr);

    [[nodiscard]] CapabilityStore &store() const { return m_store; }
    [[nodiscard]] QList<CapabilityItem> extraLocalItems() const;
    // Incremented after every successful select.
    [[nodiscard]] qint64 revision() const { return m_revision; }

    [[nodiscard]] QCoro::Task<Catalog> catalog() const;
    // The system item unless the user picked for the kind; an account provider is not used
    // while signedIn says signed out.
    [[nodiscard]] QCoro::Task<QString> effectiveId(CapabilityKind kind) const;
    [[nodiscard]] QCoro::Task<Lookup> findItem(CapabilityKind cap, QString itemId) const;
    [[nodiscard]] QCoro::Task<Lookup> selected(CapabilityKind kind) const;
    [[nodiscard]] QCoro::Task<Snapshot> snapshot() const;
    // Stores the choice and the picked flag together, in one turn of the store's choice lock;
    // announces picked() when the choice changed. A flag the secret store did not keep fails
    // the select.
    [[nodiscard]] QCoro::Task<std::optional<SelectError>> select(CapabilityKind kind, QString itemId);
    [[nodiscard]] QCoro::Task<std::optional<SelectError>> applyFailover(CapabilityKind kind);
    // "id", "badge", "origin", "label", "no_detecting".
    [[nodiscard]] QCoro::Task<Result<QJsonObject, CapError>> dropdownView(CapabilityKind cap, QString model, QString name) const;
    // Replaces the account's rows, keeps rows added here ("local" "1") unless an incoming row
    // takes their id, stamps the time and moves keys into the secret store.
    QCoro::Task<std::optional<CapabilityStore::WriteError>> syncPersonal(QList<CapabilityStore::Row> rows,
                                                                         Clock clock = Clock::system());

Q_SIGNALS:
    // The pupil's own choice for kind changed to itemId (the account sync uploads it).
    void picked(CapabilityKind kind, const QString &itemId);

private:
    [[nodiscard]] static Lookup lookup(const Catalog &catalog, const CapabilityStore::Doc &doc, CapabilityKind cap,
                                       const QString &itemId);

    CapabilityStore &m_store;
    SignedIn m_signedIn;
    ExtraItems m_extraItems;
    qint64 m_revision = 0;
};
