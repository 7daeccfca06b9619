#pragma once
#include "Services/CapabilityIds.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>

// The account side of the capability choices: one process-wide lock and generation counter
// that let a sign-out stop work in flight, a serial job queue, replaceable hooks, the
// synchronous HTTP exchange with the account service and the upload of one local pick.
namespace AccountPrefsSync {

inline const QString prefsPath = QStringLiteral("/v1/account/capability-prefs");
inline const QString queueLabel = QStringLiteral("rodaza.mac.acct-prefs");

// One HTTP request as a transport sees it.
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
using Job = std::function<void()>;
using Transport = std::function<Reply(const Call &)>;

// The account lock; not re-entrant. Set up at load time, before any thread can use it.
[[nodiscard]] std::mutex &lock();
// Runs body while holding the lock and answers its result.
template <typename Body>
decltype(auto) mutate(Body &&body)
{
    std::lock_guard guard(lock());
    return body();
}
// Read under the lock; jobs remember it and stop once it moved.
[[nodiscard]] qint64 generation();
// The same, for a caller that already holds the lock.
[[nodiscard]] qint64 generationHeld();
// The first step of a sign-out: every job scheduled or running stops at its next check.
void moveGenerationOn();

// Hooks, with harmless initial values: no token (nothing uploads), no re-mint, jobs on the
// serial queue, the real network.
void setTokenProvider(std::function<QString()> provider);
[[nodiscard]] QString tokenProvider();
void setRemintCredentials(std::function<void()> remint);
void remintCredentials();
void setExecutor(std::function<void(Job)> executor);
void execute(Job job);
void setTransport(std::optional<Transport> transport);
void useInlineExecutor();     // jobs run at once on the calling thread
void useBackgroundExecutor(); // jobs run one at a time on the queue "rodaza.mac.acct-prefs"

// After a pick that changed the stored choice: uploads {"prefs": {kind: canonical id}} in the
// background, unless the token is empty, changed, or a sign-out came first. No retry.
void pushSelection(CapabilityKind cap, const QString &itemId);
// The id under which the account stores a local one: "personal:acct-42" -> "personal:42", or
// "personal:<accountProviderId>" of the matching row. Other ids come back unchanged.
[[nodiscard]] QString canonicalPrefId(const QString &id);

// Shared with the full account sync.
// " https://a.b// " -> "https://a.b".
[[nodiscard]] QString trimSlash(const QString &text);
// The account API base, from RODAZA_PUBLIC_URL, DUZAVA_PUBLIC_URL or the defaults; worked
// out anew for every request.
[[nodiscard]] QString accountBase();
// How long one exchange may take: no bytes for requestMs, or waitMs in all, is no answer.
struct TimeLimits {
    int requestMs = 12000;
    int waitMs = 13000; // one second past the client's own limit
};
void setTimeLimits(TimeLimits limits); // tests shorten them
// Synchronous: 12 s per request, 13 s at most in all, a capped body; status 0 on failure.
// Logs "Cap host=<host> http=<status> ms=<ms>", never the token.
[[nodiscard]] Reply exchange(const Call &call);
// The body of a 2xx reply, else nullopt.
[[nodiscard]] std::optional<QByteArray> fetch(const QString &token, const QString &method, const QString &path,
                                              const std::optional<QJsonObject> &json);
}
