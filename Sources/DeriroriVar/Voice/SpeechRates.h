#pragma once
#include <QList>
#include <QString>

// The read-aloud rate: one multiplier of the normal speed for every engine.
namespace SpeechRates {
// NaN -> 1.5, 0.3 -> 0.65, 5 -> 2.0, 1.234 -> 1.23 (two decimals, halves away from zero).
[[nodiscard]] double normalized(double multiplier);
// espeak-ng's "-s": round(175 × m) within 80 … 500; 1.5 -> 263, 0.65 -> 114.
[[nodiscard]] int wordsPerMinute(double multiplier);
// Qt TextToSpeech's rate, 0 being the engine's normal speed: m − 1 within −1 … 1.
[[nodiscard]] double synthesizerRate(double multiplier);
// The rate menu: 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, plus the current value (normalised) when
// no entry lies within 0.01 of it; ascending.
[[nodiscard]] QList<double> menu(double current);
// How a rate reads on screen: 1.25 -> "1.25×".
[[nodiscard]] QString title(double multiplier);
}
