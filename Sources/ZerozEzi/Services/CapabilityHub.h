#pragma once
#include "Services/CapError.h"
#include "Services/CapabilityIds.h"
#include "Services/CapabilityStore.h"
#include "Support/Clock.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <map>
#include <optional>

// The capability catalogue: per kind, the items to choose from (one system item, the local
// engines, the personal provider rows), the choice in effect and the resolution of an id.
// Nothing is cached: every call reads the store again. Any thread may call it.
namespace CapabilityHub {

inline const QString systemItemLabel = QStringLiteral("系统默认");
inline const QString failoverButton = QStringLiteral("切回系统保底");
// llm -> "system:llm", asr -> "system:asr", tts -> "system:tts".
[[nodiscard]] QString failoverFallback(CapabilityKind kind);

// A value or the catalogue's error.
template <typename T>
struct Result {
    std::optional<T> value;
    std::optional<CapError> error;
    [[nodiscard]] bool ok() const { return value.has_value(); }
};
// What select answers on failure: an unusable id, or the store's write error.
struct SelectError {
    std::optional<CapError> capError;
    std::optional<CapabilityStore::WriteError> writeError;
    bool operator==(const SelectError &) const = default;
};

// Hooks the application installs at start; both harmless until then.
void setExtraLocalItems(std::function<QList<CapabilityItem>()> provider);
[[nodiscard]] QList<CapabilityItem> extraLocalItems();
void setAccountSignedIn(std::optional<std::function<bool()>> hook);
// Incremented after every successful select.
[[nodiscard]] qint64 revision();

// False only when RODAZA_CAP_HUB is exactly "0".
[[nodiscard]] bool enabled();

using Catalog = std::map<CapabilityKind, QList<CapabilityItem>>;
// Built-in items, then the personal rows in document order. refresh changes nothing.
[[nodiscard]] Catalog catalog(bool refresh = true);
[[nodiscard]] CapabilityItem systemItem(CapabilityKind kind, const CapabilityStore::Doc &doc, bool vision);
// "系统默认 · deepseek-flash", or label · badge · origin.
[[nodiscard]] QString displayLabel(const CapabilityItem &item);
[[nodiscard]] bool isAccountPersonalItem(const QString &id, const CapabilityStore::Doc &doc);
// The system item unless the user picked for the kind; an account provider is not used while
// the account hook says signed out.
[[nodiscard]] QString effectiveId(CapabilityKind kind);
[[nodiscard]] Result<CapabilityItem> findItem(CapabilityKind cap, const QString &itemId);
[[nodiscard]] Result<CapabilityItem> selected(CapabilityKind kind);
// Stores the choice and the picked flag together under the account lock, then uploads the
// choice when it changed.
[[nodiscard]] std::optional<SelectError> select(CapabilityKind kind, const QString &itemId);
[[nodiscard]] std::optional<SelectError> applyFailover(CapabilityKind kind);
// "silent_rotate", "button", "fallback_id", "use_builtin_keys", "use_fallback_keyed_llm".
[[nodiscard]] QJsonObject failoverPolicy(CapabilityKind cap, const CapabilityItem &item);
// "send_image", plus "code" and "message_zh" when a picture is held back.
[[nodiscard]] QJsonObject visionDecision(const CapabilityItem &item, bool hasImage);
// "id", "badge", "origin", "label", "no_detecting".
[[nodiscard]] Result<QJsonObject> dropdownView(CapabilityKind cap, const QString &model, const QString &name);
// Replaces the account's rows, keeps rows added here ("local" "1") unless an incoming row
// takes their id, stamps the time and moves keys into the keyring.
void syncPersonal(const QList<CapabilityStore::Row> &rows, const Clock &clock = Clock::system());
}
