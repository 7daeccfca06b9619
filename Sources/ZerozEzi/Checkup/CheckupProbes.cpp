/*
 * Asks the service's health address for any sign of life and reports whether proxy variables are
 * set. Both answers are plain words meant for NetworkCheck::Facts, where they become the network
 * row.
 */
#include "Checkup/CheckupProbes.h"

#include "Checkup/NetworkCheck.h"
#include "Services/SharedDefaults.h"
#include "Support/HttpClient.h"
#include "Support/Text.h"

#include <QUrl>

namespace CheckupProbes {

QCoro::Task<QString> wanStatus(const HttpClient &http, QString publicBase, HealthLimits limits)
{
    QString base = Text::trimmed(publicBase);
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base + QStringLiteral("/v1/health"), QUrl::StrictMode);
    const QString scheme = url.scheme();
    // A base such as "host" parses as a relative path with no host and fails here, before any
    // request is sent.
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        co_return NetworkCheck::wanFail;

    HttpClient::Request request;
    request.url = url;
    request.headers = {{"Cache-Control", "no-cache"}};
    // Two clocks run: silence ends the request after requestMs, and a reply that keeps trickling
    // is still cut off at resourceMs.
    request.timeoutMs = limits.resourceMs;
    request.idleTimeoutMs = limits.requestMs;
    request.keepBody = false; // any reply will do; its body is not read
    const HttpClient::Outcome outcome = co_await http.send(request);
    // The status value is not looked at: a 404 or 500 also proves the service can be reached.
    if (outcome.status)
        co_return NetworkCheck::wanOK;
    co_return outcome.timedOut() ? NetworkCheck::wanTimeout : NetworkCheck::wanFail;
}

QCoro::Task<QString> wanStatus(const HttpClient &http, EnvMap env)
{
    // Not a coroutine itself: the base is worked out at once and copied into the returned task, so
    // env is not needed later.
    return wanStatus(http, SharedDefaults::productPublicBase(env));
}

QString proxyClause(const EnvMap &env)
{
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy"}) {
        const QString lower = QString::fromLatin1(name);
        // One non-empty variable in either case is enough; a variable set to an empty text counts
        // as unset.
        if (!Places::envValue(env, lower).isEmpty() || !Places::envValue(env, lower.toUpper()).isEmpty())
            return QStringLiteral("系统代理已开");
    }
    return QStringLiteral("系统代理未开");
}

}
