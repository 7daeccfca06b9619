#pragma once
#include "Support/Places.h"

#include <QString>
#include <optional>

// The marker file that says the opening guide has played, and the switch that skips it.
namespace OpeningGuideStore {
inline const QString fileName = QStringLiteral("opening_guide.json");
inline const QString skipEnv = QStringLiteral("RODAZA_SKIP_OPENING_GUIDE");
// "1", "true" or "yes" (any case, blanks ignored).
[[nodiscard]] bool skipRequested(const EnvMap &env);
// Needed unless skipped or the marker says "done": true (or 1). env: the process's when absent.
[[nodiscard]] bool needed(const QString &path, const std::optional<EnvMap> &env = std::nullopt);
// Writes {"done":true}; failures leave the guide needed.
void markDone(const QString &path);
}
