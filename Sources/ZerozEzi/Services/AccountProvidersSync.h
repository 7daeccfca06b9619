#pragma once
#include "Support/Places.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// "providers.json": the local mirror of the language-model providers the user keeps in the
// account, and the rules that merge the account's list into it, pick the model in use, push
// the account rows into the capability catalogue and build the model picker's choices.
// Provider keys live in the keyring; the file keeps the "apiKey" member, always empty.
namespace AccountProvidersSync {

inline const QString prefix = QStringLiteral("acct-"); // records that mirror an account provider
inline const QString officialID = QStringLiteral("core"); // the service's own gateway

struct Record {
    QString preset;
    QString capability;
    QString baseUrl;
    QString apiKey;
    QString model;
    QString label;
    bool enabled = true;
    bool selected = false;
    QString accountProviderId;
    QString source;
    bool operator==(const Record &) const = default;

    // The ten keys, each with its own JSON type.
    [[nodiscard]] QJsonObject toJson() const;
    // Strict: every one of the ten keys with its type, else nullopt.
    [[nodiscard]] static std::optional<Record> fromJson(const QJsonObject &object);
};
// Instance id -> record; iterates in ascending id order.
using Records = QMap<QString, Record>;

// Wins over every other location rule while set; absent at start.
void setPathOverride(const std::optional<QString> &path);
[[nodiscard]] std::optional<QString> pathOverride();
// The override, else RODAZA_PROVIDERS_FILE (trimmed, when not empty), else
// <data home>/Rodaza/providers.json. RODAZA_HOME does not move it.
[[nodiscard]] QString defaultPath(const EnvMap &env);
// " 42 " -> "acct-42"; "acct-42" stays; blanks -> "".
[[nodiscard]] QString instanceID(const QString &accountProviderId);
// The keyring entry (capability secret service) that holds a record's key.
[[nodiscard]] QString keyAccount(const QString &instanceId);

// Never fails: a missing or damaged file is no records. A key an older release left in the
// file moves into the keyring, and leaves the file once every such key is stored there.
[[nodiscard]] Records load(const QString &path);
// Rewrites "providers" whole and keeps the file's other members; keys go to the keyring, and
// the keys of records no longer in the map are forgotten. Errors are ignored.
void save(const Records &records, const QString &path);

// One provider as the account service lists it.
struct Incoming {
    QString id;
    QString name;
    QString baseURL;
    QString apiKey;
    QString model;
    bool enabled = true;
    bool selected = false;
    QString capability;
    bool operator==(const Incoming &) const = default;
};
struct Choice {
    QString id;
    QString label;
    bool operator==(const Choice &) const = default;
};
struct SelectionChange {
    QString instanceID;
    QString accountProviderId;
    bool selected = false;
    bool operator==(const SelectionChange &) const = default;
};
enum class SelectError { UnknownModel };
struct Selection {
    QList<SelectionChange> changes;
    std::optional<SelectError> error; // the map is unchanged on error
    bool operator==(const Selection &) const = default;
};
struct HubChoices {
    QList<Choice> options;
    QString current;
    bool operator==(const HubChoices &) const = default;
};

// The provider list of an account reply, or nullopt when the reply is not usable.
[[nodiscard]] std::optional<QList<Incoming>> parseItems(const QByteArray &data);
// The account's list wins for "acct-" records; an item without a key keeps the stored one;
// "acct-" records the list no longer names go; other records are left alone.
[[nodiscard]] Records merge(const Records &existing, const QList<Incoming> &items);
// Selects one "acct-" record, or none for "core" and its aliases; lists what changed.
[[nodiscard]] Selection applySelection(Records &providers, const QString &ident);
// Replaces the catalogue's account rows with the enabled "acct-" records of the file.
void syncCapabilityHub(const std::optional<QString> &path = std::nullopt);
// "core" first, then the language models by id; same labels get " · <model>".
[[nodiscard]] HubChoices hubChoices(const Records &providers);
// "系统默认 · " + the default language model.
[[nodiscard]] QString officialLabel();

// Bases are trimmed and lose their trailing "/".
[[nodiscard]] QString providersURL(const QString &apiHost);
[[nodiscard]] QString providerURL(const QString &apiHost, const QString &accountProviderId);
[[nodiscard]] QString usageURL(const QString &authBase);
[[nodiscard]] QString modelsURL(const QString &authBase);
}
