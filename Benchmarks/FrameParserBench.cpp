#include "ChunkedFeed.h"
#include "Capture/FrameCodec.h"
#include "Capture/FrameParser.h"

#include <QBuffer>
#include <QImage>

namespace {

using ChunkedFeed::streamBytes;

// 64 MB of "HV01" frames, each a 1280 x 720 JPEG of a slightly different picture.
const QByteArray &phoneStream()
{
    static const QByteArray stream = [] {
        QList<QByteArray> frames;
        for (int k = 0; k < 8; ++k) {
            // Stripes and speckles, so the JPEG is about as large as a camera picture's.
            QImage picture(1280, 720, QImage::Format_RGB32);
            quint32 noise = 2463534242u + quint32(k);
            for (int y = 0; y < 720; ++y) {
                auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
                for (int x = 0; x < 1280; ++x) {
                    noise ^= noise << 13;
                    noise ^= noise >> 17;
                    noise ^= noise << 5;
                    const int shade = ((x / 64 + y / 48 + k) % 2) * 120 + int(noise % 20);
                    line[x] = qRgb(shade, shade, 255 - shade / 2);
                }
            }
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "JPEG", 80);
            frames.append(FrameCodec::encode(jpeg));
        }
        QByteArray all;
        all.reserve(streamBytes + frames.first().size());
        for (int k = 0; all.size() < streamBytes; ++k)
            all += frames[k % frames.size()];
        all.truncate(streamBytes);
        return all;
    }();
    return stream;
}

void BM_FrameParser(benchmark::State &state)
{
    ChunkedFeed::run<FrameParser>(state, phoneStream(), "frames");
}
BENCHMARK(BM_FrameParser)->Unit(benchmark::kMillisecond);

// The floor: the same bytes copied once, chunk by chunk, in the same run.
void BM_FrameParserMemcpyFloor(benchmark::State &state)
{
    ChunkedFeed::memcpyFloor(state, phoneStream());
}
BENCHMARK(BM_FrameParserMemcpyFloor)->Unit(benchmark::kMillisecond);

}
