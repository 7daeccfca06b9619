#pragma once
#include "DeskShell/ExternalScreenNotice.h"

#include <QList>
#include <optional>

class ScreenSource;
struct ScreenFacts;

// Each screen judged as built-in, mirrored or virtual, for the external-screen rules.
namespace ExternalScreenReader {
// None for a screen without a display number.
[[nodiscard]] std::optional<ScreenSignal> signal(const ScreenFacts &screen);
// Every current screen that has a signal, in list order; empty when none can be listed.
[[nodiscard]] QList<ScreenSignal> allSignals(ScreenSource &source);
}
