#pragma once
#include "Support/Places.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

class CapabilityHub;

// "providers.json": the local mirror of the language-model providers the user keeps in the
// account, and the rules that merge the account's list into it, pick the model in use, push
// the account rows into the capability catalogue and build the model picker's choices.
// Provider keys live in the hub's secret store; the file keeps the "apiKey" member, always
// empty. Used from the hub's thread; its tasks complete there.
class AccountProvidersSync {
public:
    inline static const QString prefix = QStringLiteral("acct-"); // records that mirror an account provider
    inline static const QString officialID = QStringLiteral("core"); // the service's own gateway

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

    // RODAZA_PROVIDERS_FILE (trimmed, when not empty), else <data home>/Rodaza/providers.json.
    // RODAZA_HOME does not move it.
    [[nodiscard]] static QString defaultPath(const EnvMap &env);
    // " 42 " -> "acct-42"; "acct-42" stays; blanks -> "".
    [[nodiscard]] static QString instanceID(const QString &accountProviderId);
    // The secret store entry (capability secret service) that holds a record's key.
    [[nodiscard]] static QString keyAccount(const QString &instanceId);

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
    [[nodiscard]] static std::optional<QList<Incoming>> parseItems(const QByteArray &data);
    // The account's list wins for "acct-" records; an item without a key keeps the stored one;
    // "acct-" records the list no longer names go; other records are left alone.
    [[nodiscard]] static Records merge(const Records &existing, const QList<Incoming> &items);
    // Selects one "acct-" record, or none for "core" and its aliases; lists what changed.
    [[nodiscard]] static Selection applySelection(Records &providers, const QString &ident);
    // "core" first, then the language models by id; same labels get " · <model>".
    [[nodiscard]] static HubChoices hubChoices(const Records &providers);
    // "系统默认 · " + the default language model.
    [[nodiscard]] static QString officialLabel();

    // Bases are trimmed and lose their trailing "/".
    [[nodiscard]] static QString providersURL(const QString &apiHost);
    [[nodiscard]] static QString providerURL(const QString &apiHost, const QString &accountProviderId);
    [[nodiscard]] static QString usageURL(const QString &authBase);
    [[nodiscard]] static QString modelsURL(const QString &authBase);

    // The file at path, its keys with the hub's store.
    AccountProvidersSync(CapabilityHub &hub, QString path);
    [[nodiscard]] QString path() const { return m_path; }

    // Never fails: a missing or damaged file is no records. A key an older release left in
    // the file moves into the secret store, and leaves the file once every such key is there.
    [[nodiscard]] QCoro::Task<Records> load() const;
    // Rewrites "providers" whole and keeps the file's other members; keys go to the secret
    // store, and the keys of records no longer in the map are forgotten. False, with the file
    // as it was, when the store did not take every key or the file could not be written.
    QCoro::Task<bool> save(Records records) const;
    // Replaces the catalogue's account rows with the enabled "acct-" records of the file.
    QCoro::Task<> syncCapabilityHub() const;

private:
    CapabilityHub &m_hub;
    QString m_path;
};
