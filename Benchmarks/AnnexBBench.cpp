#include "ChunkedFeed.h"
#include "Capture/AnnexStream.h"

#include <random>

namespace {

using ChunkedFeed::streamBytes;

// 64 MB shaped like a 720p board stream: every 30th picture a 120 KB key frame with its
// parameter sets, the others 8 to 40 KB. Unit bodies hold zeros but, as after emulation
// prevention, never two in a row.
const QByteArray &boardStream()
{
    static const QByteArray stream = [] {
        std::mt19937 random(131);
        QByteArray all;
        all.reserve(streamBytes + (200 << 10));
        auto unit = [&](char header, qsizetype length) {
            all += QByteArrayView("\x00\x00\x00\x01", 4);
            all += header;
            char previous = header;
            for (qsizetype k = 1; k < length; ++k) {
                char byte = char(random() % 256);
                if (byte == 0 && previous == 0)
                    byte = 3;
                all += byte;
                previous = byte;
            }
        };
        for (int picture = 0; all.size() < streamBytes; ++picture) {
            if (picture % 30 == 0) {
                unit('\x67', 24);
                unit('\x68', 6);
                unit('\x65', 120 << 10);
            } else {
                unit('\x41', (8 << 10) + qsizetype(random() % (32 << 10)));
            }
        }
        all.truncate(streamBytes);
        return all;
    }();
    return stream;
}

void BM_AnnexStream(benchmark::State &state)
{
    ChunkedFeed::run<AnnexStream>(state, boardStream(), "units");
}
BENCHMARK(BM_AnnexStream)->Unit(benchmark::kMillisecond);

// The floor: the same bytes copied once, chunk by chunk, in the same run.
void BM_AnnexStreamMemcpyFloor(benchmark::State &state)
{
    ChunkedFeed::memcpyFloor(state, boardStream());
}
BENCHMARK(BM_AnnexStreamMemcpyFloor)->Unit(benchmark::kMillisecond);

}
