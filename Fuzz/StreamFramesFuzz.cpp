#include "FuzzInput.h"

#include "Voice/R2T2Stream.h"
#include "Voice/VoiceModelTab.h"

#include <cstring>
#include <span>
#include <vector>

namespace {
// The bytes as samples of type T at rate, turned into 16 kHz PCM16: whole samples, no more
// than the rate allows.
template <typename T>
void checkResampled(const uint8_t *data, size_t size, double rate, QByteArray (*resample)(std::span<const T>, double))
{
    std::vector<T> samples(size / sizeof(T));
    if (!samples.empty())
        std::memcpy(samples.data(), data, samples.size() * sizeof(T));
    const QByteArray pcm = resample(samples, rate);
    FUZZ_CHECK(pcm.size() % 2 == 0);
    FUZZ_CHECK(pcm.size() / 2 <= qsizetype(samples.size() * 16000.0 / rate) + 1);
}
}

// The recognition socket both ways: text frames from the peer (each cut from the input at the
// length its first byte gives, read as the socket hands them over) folded into the transcript,
// and the same bytes as microphone samples at any rate turned into 16 kHz frames.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = FuzzInput::bytes(data, size);
    QString transcript;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = qMin<qsizetype>(uchar(bytes.at(at)), bytes.size() - at - 1);
        const QString frame = QString::fromUtf8(bytes.mid(at + 1, length));
        at += 1 + length;
        const QString folded = R2T2Stream::fold(transcript, frame);
        // appended to, kept, or replaced by the frame's own text
        FUZZ_CHECK(folded.startsWith(transcript) || folded.size() <= frame.size());
        transcript = folded;
    }

    if (size < 2)
        return 0;
    const double rate = 1000.0 + 1000.0 * double(data[0] % 96); // 1 kHz to 96 kHz
    checkResampled<qint16>(data + 1, size - 1, rate, VoiceModelTab::downsampleInt16ToPCM16k);
    checkResampled<float>(data + 1, size - 1, rate, VoiceModelTab::downsampleFloatToPCM16k);
    return 0;
}
