#pragma once
#include <QByteArray>

#include <optional>
#include <variant>
#include <vector>

class QAudioBuffer;

// The microphone's first channel as the recognisers take it: copied on the tap's thread,
// turned into 16 kHz mono 16-bit little-endian PCM wherever that is cheap.
namespace MicPcm {
struct Copy {
    std::variant<std::vector<float>, std::vector<qint16>> samples;
    double rate = 0;
};
// Float and 16-bit integer samples; none for other formats, no frames or no rate.
[[nodiscard]] std::optional<Copy> firstChannel(const QAudioBuffer &buffer);
[[nodiscard]] QByteArray to16k(const Copy &copy);
}
