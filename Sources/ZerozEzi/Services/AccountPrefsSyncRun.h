#pragma once
#include "Services/AccountPrefsSync.h"
#include "Support/Clock.h"

#include <QDateTime>
#include <QFuture>

// The account preference sync, built on the lock, generation, queue and exchange of
// AccountPrefsSync.h: at start the account's providers and capability choices come down (or
// the local picks go up when the account has none); a sign-out stops work in flight and drops
// the account's rows and keys. Failures are silent: a later start repairs them.
namespace AccountPrefsSync {

inline constexpr double startSyncEvery = 43200; // seconds
inline const QString providersListPath = QStringLiteral("/v1/account/providers?include_secret=1");
// Capability secret holding the time of the last completed sync, seconds since 1970.
inline const QString syncAtAccount = QStringLiteral("acct_sync_at");

// Called when the main window shows, after the hooks are installed: syncs in the background
// unless a weekly key is at hand and the last sync is younger than 12 hours.
void start(const QDateTime &now, bool hasWeekKey);
// One whole sync on the calling thread; true when it completed (the time is then stored).
[[nodiscard]] bool syncBlocking(const QString &token, const Clock &clock = Clock::system());
// syncBlocking as a job on the executor; an empty token gives false at once.
[[nodiscard]] QFuture<bool> syncNow(const QString &token);
// The catalogue id for an id the account stores: "personal:42" -> "personal:acct-42".
[[nodiscard]] std::optional<QString> resolveCatalogId(CapabilityKind kind, const QString &cloudId);
// Drops the personal rows and their keys, under the lock; optionally back to the system items.
void clearPersonal(bool selectSystemDefaults);
// The sign-out: stops every job, clears the personal state and the account providers' keys,
// and selects the official model in the providers file.
void onLogout();

// SHA-256 of the trimmed token, 64 lower-case hex digits.
[[nodiscard]] QString tokenHash(const QString &token);
// The cached weekly key goes unless both the build and the token are the ones it was made for.
[[nodiscard]] bool shouldDropWeekKey(const QString &storedHash, const QString &storedBuild, const QString &tokenHash,
                                     const QString &build);
}
