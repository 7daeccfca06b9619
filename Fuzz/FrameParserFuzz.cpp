#include "FuzzInput.h"

#include "Capture/FrameCodec.h"
#include "Capture/FrameParser.h"

// The phone's "HV01" stream: the first byte picks the chunk sizes, the rest is the stream.
// Any chunking must give the payloads and the leftover of one whole append.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray stream = FuzzInput::bytes(data + 1, size - 1);

    for (const QByteArray &payload : FuzzInput::sameWhateverTheChunks<FrameParser>(stream, data[0]))
        FUZZ_CHECK(!payload.isEmpty() && payload.size() <= qsizetype(FrameCodec::maxPayload));
    return 0;
}
