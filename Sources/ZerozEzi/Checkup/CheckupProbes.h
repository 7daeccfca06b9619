#pragma once
#include "Support/Places.h"

#include <QString>

#include <qcoro/qcorotask.h>

class HttpClient;

// Probes behind the network row that need no device: the service's health request, awaited
// and completed on the calling thread, and the proxy word.
namespace CheckupProbes {
struct HealthLimits {
    int requestMs = 4000;  // no bytes for this long
    int resourceMs = 5000; // the whole exchange
};
// GET <base>/v1/health without cache: "ok" for any HTTP reply, "timeout", else "fail" (also
// for a base that forms no http(s) address). http must outlive the task.
[[nodiscard]] QCoro::Task<QString> wanStatus(const HttpClient &http, QString publicBase, HealthLimits limits = {});
// The same against the service's public base for this environment.
[[nodiscard]] QCoro::Task<QString> wanStatus(const HttpClient &http, EnvMap env);
// "系统代理已开" when http_proxy, https_proxy or all_proxy (either case) is set, else
// "系统代理未开": the desktop's proxy settings reach programs through these variables.
[[nodiscard]] QString proxyClause(const EnvMap &env);
}
