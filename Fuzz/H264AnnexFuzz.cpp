#include "FuzzInput.h"

#include "Capture/AnnexStream.h"
#include "Capture/H264Annex.h"

// The board's H.264 stream: the first byte picks the chunk sizes, the rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray stream = FuzzInput::bytes(data + 1, size - 1);

    qsizetype previous = -1;
    for (const H264Annex::Mark &mark : H264Annex::marks(stream)) {
        FUZZ_CHECK(mark.code > previous && mark.nal < stream.size());
        FUZZ_CHECK(mark.nal == mark.code + 3 || mark.nal == mark.code + 4);
        previous = mark.code;
    }
    for (const QByteArray &unit : H264Annex::split(stream))
        FUZZ_CHECK(!unit.isEmpty());

    for (const QByteArray &unit : FuzzInput::sameWhateverTheChunks<AnnexStream>(stream, data[0]))
        FUZZ_CHECK(!unit.isEmpty());
    return 0;
}
