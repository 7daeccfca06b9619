/*
 * Runs adb as a child process under a time limit and, for callers that want text, reduces a failed
 * or late run to nothing.
 */
#include "Transport/AndroidAdb.h"

#include "PhoneLink/AndroidAdbChargeProbe.h"

AndroidAdb AndroidAdb::system()
{
    return {[] { return AndroidAdbChargeProbe::adbPath(); }, defaultLimitMs};
}

std::optional<QString> AndroidAdb::path() const
{
    return locate ? locate() : std::nullopt;
}

ChildProcess::Outcome AndroidAdb::run(const QString &adb, const QStringList &arguments) const
{
    return ChildProcess::run(adb, arguments, limitMs);
}

std::optional<QString> AndroidAdb::strictText(const QString &adb, const QStringList &arguments) const
{
    const ChildProcess::Outcome o = run(adb, arguments);
    // A killed run may have printed half a listing, so its output is dropped whole.
    if (!o.started || o.timedOut)
        return std::nullopt;
    return ChildProcess::utf8(o.out);
}
