#pragma once
#include "Support/Places.h"

#include <QString>

// Probes behind the network row that need no device: the service's health request and the
// proxy word. Both block the calling thread briefly; run them off the main thread.
namespace CheckupProbes {
struct HealthLimits {
    int requestMs = 4000;  // no bytes for this long
    int resourceMs = 5000; // the whole exchange
};
// GET <base>/v1/health on a fresh client without cache: "ok" for any HTTP reply, "timeout",
// else "fail" (also for a base that forms no http(s) address).
[[nodiscard]] QString wanStatus(const QString &publicBase, HealthLimits limits = {});
// The same against the service's public base for this environment.
[[nodiscard]] QString wanStatus(const EnvMap &env);
// "系统代理已开" when http_proxy, https_proxy or all_proxy (either case) is set, else
// "系统代理未开": the desktop's proxy settings reach programs through these variables.
[[nodiscard]] QString proxyClause(const EnvMap &env);
}
