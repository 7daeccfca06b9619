#pragma once
#include <QString>

// When the energy barge-in microphone may run at all.
namespace BargeInRules {
// Only while the computer itself speaks ("computer" route) and nobody dictates.
[[nodiscard]] bool allowsEnergyMic(bool speaking, const QString &ttsRoute, bool dictating);
}
