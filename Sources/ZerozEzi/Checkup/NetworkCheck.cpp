/*
 * Ranks the probes' findings into one flag and one sentence. The local address is judged first,
 * then the health request together with the path, and the proxy word is added last without
 * changing the flag.
 */
#include "Checkup/NetworkCheck.h"

#include "Mentor/ParentGate.h"
#include "Support/Text.h"

namespace NetworkCheck {

namespace {

Result verdict(const QString &host, const QString &path, const QString &wan)
{
    if (!ParentGate::lanRank(host))
        return {false, QStringLiteral("只有本机地址")};
    const QString unreachable = QStringLiteral("无法连接（本机地址 ") + host + QStringLiteral("）");
    // A time-out is named before the path is considered, so it reads as "超时" even when the path is
    // down.
    if (wan == wanTimeout)
        return {false, QStringLiteral("超时（") + host + QStringLiteral("）")};
    // "unknown" does not count as down, so a desk without a path reading can still pass on the
    // health reply.
    const bool pathDown = path == pathUnsatisfied || path == pathNeedsConnection;
    if (wan == wanOK) {
        if (pathDown)
            return {false, QStringLiteral("无法连接（本机地址 ") + host + QStringLiteral("，外网请求有响应但路径未连通）")};
        return {true, host + QStringLiteral(" · 外网可达")};
    }
    return {false, unreachable};
}

} // namespace

Result decide(const Facts &facts)
{
    Result result = verdict(Text::trimmed(facts.host), facts.path, facts.wan);
    const QString proxy = Text::trimmed(facts.proxy);
    if (!proxy.isEmpty())
        result.detail += QStringLiteral(" · ") + proxy;
    return result;
}

}
