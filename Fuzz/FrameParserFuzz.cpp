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

    FrameParser whole;
    const QList<QByteArray> all = whole.append(stream);
    for (const QByteArray &payload : all)
        FUZZ_CHECK(!payload.isEmpty() && payload.size() <= qsizetype(FrameCodec::maxPayload));

    FrameParser chunked;
    QList<QByteArray> pieces;
    for (const QByteArrayView chunk : FuzzInput::chunks(stream, data[0]))
        pieces += chunked.append(chunk);
    FUZZ_CHECK(pieces == all);
    FUZZ_CHECK(chunked.buffer() == whole.buffer());
    return 0;
}
