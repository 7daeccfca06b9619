#pragma once
#include <QString>

// The other model to retry a question with.
namespace ModelSwitchRules {
// The other model for a retry: "deepseek…" -> "verivazu-9b", anything else -> "deepseek-chat".
[[nodiscard]] QString nextAlternateModel(const QString &current);
}
