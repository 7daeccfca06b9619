#pragma once
#include "Services/CapabilityKinds.h"
#include "Support/AsyncLock.h"
#include "Support/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

class AccountCredentials;
class AccountProvidersSync;
class CapabilityHub;
class HttpClient;

// The account side of the capability choices. At start the account's providers and capability
// choices come down (or the local picks go up when the account has none); a pick made here goes
// up; a sign-out stops work in flight and drops the account's rows and keys. Its jobs (start,
// syncNow, uploads) are coroutines on the owner's thread that take turns in the order they were
// asked for, and stop at their next check once the generation moved on or the token changed.
// Failures are silent: a later start repairs them. Tasks complete on the owner's thread; a task
// still running when the object goes ends at its next await without touching it.
class AccountPrefsSync : public QObject {
    Q_OBJECT
public:
    inline static const QString prefsPath = QStringLiteral("/v1/account/capability-prefs");
    inline static const QString providersListPath = QStringLiteral("/v1/account/providers?include_secret=1");
    // Capability secret holding the time of the last completed sync, seconds since 1970.
    inline static const QString syncAtAccount = QStringLiteral("acct_sync_at");
    static constexpr double startSyncEvery = 43200; // seconds

    // One HTTP request as the account service sees it.
    struct Call {
        QString method;
        QString url;
        std::optional<QByteArray> body;
        QMap<QString, QString> headers;
        bool operator==(const Call &) const = default;
    };
    struct Reply {
        int status = 0; // 0: no answer, time-out or unusable address
        QByteArray body;
        bool operator==(const Reply &) const = default;
    };
    // How long one exchange may take: no bytes for requestMs, or waitMs in all, is no answer.
    struct TimeLimits {
        int requestMs = 12000;
        int waitMs = 13000; // one second past the client's own limit
    };

    // " https://a.b// " -> "https://a.b".
    [[nodiscard]] static QString trimSlash(const QString &text);
    // The account API base, from RODAZA_PUBLIC_URL, DUZAVA_PUBLIC_URL or the defaults; worked
    // out anew for every request.
    [[nodiscard]] static QString accountBase();
    // Whether start syncs: always without a weekly key, else unless the stored time (seconds
    // since 1970, the whole text one number) is less than 12 hours before now.
    [[nodiscard]] static bool isSyncDue(const QDateTime &now, bool hasWeekKey, const std::optional<QString> &storedSyncAt);
    // SHA-256 of the trimmed token, 64 lower-case hex digits.
    [[nodiscard]] static QString tokenHash(const QString &token);
    // The account's answer to the choices request: {"data":{"prefs":{kind: id},"updated_at":…}}.
    struct Choices {
        std::optional<QMap<CapabilityKind, QString>> prefs; // absent: the reply names none
        qint64 updatedAt = 0;                               // 0: the account never chose
        bool operator==(const Choices &) const = default;
    };
    // Nothing when the reply is no JSON object or says "ok": false. Ids trimmed, numbers as
    // text, blank ones left out; "updated_at" a number or a decimal integer text, else 0.
    [[nodiscard]] static std::optional<Choices> readChoices(const QByteArray &body);
    // The cached weekly key goes unless both the build and the token are the ones it was made for.
    [[nodiscard]] static bool shouldDropWeekKey(const QString &storedHash, const QString &storedBuild,
                                                const QString &tokenHash, const QString &build);

    // Uploads every pick the hub announces; talks to the account service through http.
    AccountPrefsSync(CapabilityHub &hub, AccountProvidersSync &providers, AccountCredentials &account,
                     const HttpClient &http, QObject *parent = nullptr);
    AccountPrefsSync(CapabilityHub &hub, AccountProvidersSync &providers, AccountCredentials &account,
                     const HttpClient &http, TimeLimits limits, QObject *parent = nullptr);

    // Jobs remember it and stop once it moved.
    [[nodiscard]] qint64 generation() const { return m_generation; }
    // The first step of a sign-out: every job scheduled or running stops at its next check.
    void moveGenerationOn() { ++m_generation; }

    // Called when the main window shows: syncs unless isSyncDue says no; true when a sync ran
    // and completed.
    QCoro::Task<bool> start(QDateTime now, bool hasWeekKey);
    // One whole sync, in its turn; true when it completed (the time is then stored). A blank
    // token gives false at once.
    QCoro::Task<bool> syncNow(QString token, Clock clock = Clock::system());
    // After a pick that changed the stored choice: uploads {"prefs": {kind: canonical id}},
    // unless the token is blank, changed, or a sign-out came first. No retry. True when the
    // account took it.
    QCoro::Task<bool> pushSelection(CapabilityKind cap, QString itemId);
    // The sign-out: stops every job, clears the personal state and the account providers'
    // keys, and selects the official model in the providers file.
    QCoro::Task<> onLogout();
    // Drops the personal rows and their keys in one turn of the choice lock; optionally back
    // to the system items.
    QCoro::Task<> clearPersonal(bool selectSystemDefaults);

    // The id under which the account stores a local one: "personal:acct-42" -> "personal:42",
    // or "personal:<accountProviderId>" of the matching row. Other ids come back unchanged.
    [[nodiscard]] QCoro::Task<QString> canonicalPrefId(QString id) const;
    // The catalogue id for an id the account stores: "personal:42" -> "personal:acct-42".
    [[nodiscard]] QCoro::Task<std::optional<QString>> resolveCatalogId(CapabilityKind kind, QString cloudId) const;

    // requestMs without bytes or waitMs in all, a capped body; status 0 on failure.
    // Logs "Cap host=<host> http=<status> ms=<ms>", never the token.
    [[nodiscard]] QCoro::Task<Reply> exchange(Call call) const;
    // The body of a 2xx reply, else nullopt. A 401 or 403 is told (tokenRefused).
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> fetch(QString token, QString method, QString path,
                                                              std::optional<QJsonObject> json);

Q_SIGNALS:
    // The account service refused this token (401 or 403) to one of its calls.
    void tokenRefused(const QString &token);

private:
    struct Applied;
    [[nodiscard]] bool stillCurrent(qint64 scheduled, const QString &token) const;
    QCoro::Task<bool> sync(QString token, Clock clock);
    QCoro::Task<QMap<QString, QString>> currentPicks() const;
    QCoro::Task<Applied> applyBody(QByteArray data, qint64 scheduled);
    QCoro::Task<bool> writeProviders(QByteArray data, qint64 scheduled);
    QCoro::Task<> clearPersonalHeld(bool selectSystemDefaults);

    CapabilityHub &m_hub;
    AccountProvidersSync &m_providers;
    AccountCredentials &m_account;
    const HttpClient &m_http;
    TimeLimits m_limits;
    qint64 m_generation = 0;
    AsyncLock m_jobs;
};
