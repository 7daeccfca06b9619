#include "Checkup/CheckupProbes.h"

#include "Checkup/NetworkCheck.h"
#include "Services/SharedDefaults.h"
#include "Support/HttpCall.h"
#include "Support/Text.h"

#include <QUrl>

namespace CheckupProbes {

QString wanStatus(const QString &publicBase, HealthLimits limits)
{
    QString base = Text::trimmed(publicBase);
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base + QStringLiteral("/v1/health"), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return NetworkCheck::wanFail;

    HttpCall::Request request;
    request.url = url;
    request.headers = {{"Cache-Control", "no-cache"}};
    request.timeoutMs = limits.resourceMs;
    request.idleTimeoutMs = limits.requestMs;
    request.keepBody = false; // any reply will do; its body is not read
    const HttpCall::Outcome outcome = HttpCall::run(request);
    if (outcome.status)
        return NetworkCheck::wanOK;
    return outcome.error == HttpCall::timeoutError ? NetworkCheck::wanTimeout : NetworkCheck::wanFail;
}

QString wanStatus(const EnvMap &env)
{
    return wanStatus(SharedDefaults::productPublicBase(env));
}

QString proxyClause(const EnvMap &env)
{
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy"}) {
        const QString lower = QString::fromLatin1(name);
        if (!Places::envValue(env, lower).isEmpty() || !Places::envValue(env, lower.toUpper()).isEmpty())
            return QStringLiteral("系统代理已开");
    }
    return QStringLiteral("系统代理未开");
}

}
