#include "Platform/AudioDefaults.h"

#include "Support/ChildProcess.h"

namespace {

constexpr int pactlTimeoutMs = 5000;

}

bool PactlDefaults::setDefaultSource(const QString &name)
{
    // "--" ends pactl's options, so a name that starts with a dash is still a name.
    const auto outcome = ChildProcess::run(
        QStringLiteral("pactl"), {QStringLiteral("--"), QStringLiteral("set-default-source"), name}, pactlTimeoutMs);
    return outcome.started && !outcome.timedOut && outcome.exitCode == 0;
}
