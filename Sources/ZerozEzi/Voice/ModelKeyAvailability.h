#pragma once
#include "Services/CapabilityItem.h"

#include <QString>
#include <optional>

// Whether a question may go to the model with the keys at hand.
namespace ModelKeyAvailability {
// A personal key always will; else a valid weekly key, unless the catalogue's language model
// in effect (llmInEffect, absent when it did not resolve) is a personal provider: its own key
// is missing, the weekly key does not stand in.
[[nodiscard]] bool canSend(const QString &personalKey, const QString &weekKey, bool weekValid,
                           const std::optional<CapabilityItem> &llmInEffect);
}
