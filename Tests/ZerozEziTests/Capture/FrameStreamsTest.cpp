/*
 * Runs the two stream cutters on real media made by the ffmpeg tool. JPEG frames are wrapped by
 * FrameCodec, mixed with garbage, cut at random places and must come back byte for byte. An H.264
 * stream is cut the same way, its units are compared with those of a one-shot split, and the units
 * are then regrouped into pictures and given to a real decoder. The random generators have fixed
 * seeds, so with the same media a failing run can be repeated.
 */
#include "Capture/FrameCodec.h"
#include "Capture/FrameParser.h"
#include "Capture/AnnexStream.h"
#include "Capture/H264Annex.h"
#include "Support/ChildProcess.h"
#include "Support/Printers.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <random>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

namespace {

constexpr int toolTimeoutMs = 60'000;

// Returns void because the fatal gtest assertions need it. They leave this function and not the
// test that called it, so the callers check the files they expect.
void runFfmpeg(const QStringList &arguments)
{
    const auto outcome = ChildProcess::run(QStringLiteral("ffmpeg"),
                                           QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments,
                                           toolTimeoutMs);
    ASSERT_TRUE(outcome.started) << "ffmpeg is not installed";
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err.constData();
}

QByteArray readFile(const QString &path)
{
    // A file that cannot be opened gives an empty array, which the size and content checks of the
    // tests then catch.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Cuts bytes into pieces of 1 .. maxPiece bytes.
QList<QByteArrayView> randomChunks(QByteArrayView bytes, std::mt19937 &random, int maxPiece)
{
    // The pieces are views into the caller's bytes and copy nothing, so those bytes must outlive
    // the list.
    QList<QByteArrayView> chunks;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype n = std::min<qsizetype>(1 + random() % maxPiece, bytes.size() - at);
        chunks.append(bytes.sliced(at, n));
        at += n;
    }
    return chunks;
}

// One H.264 decoder; counts the pictures that come out of the packets it is given.
class Decoder
{
public:
    // A missing codec or a failed allocation leaves a null pointer, and the && chain then stops
    // before avcodec_open2. Tests must check ready() before sending.
    Decoder()
    {
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        m_context = codec ? avcodec_alloc_context3(codec) : nullptr;
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        m_ready = m_context && m_frame && m_packet && avcodec_open2(m_context, codec, nullptr) == 0;
    }
    ~Decoder()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_context);
    }
    // A copy would hold the same three pointers and free them a second time.
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    [[nodiscard]] bool ready() const { return m_ready; }
    // False when the decoder refuses the packet.
    bool send(const QByteArray &annexB)
    {
        av_packet_unref(m_packet);
        // av_new_packet also allocates the zeroed padding that the decoder may read past the end
        // of the data; the bytes of a QByteArray do not promise that much.
        if (av_new_packet(m_packet, int(annexB.size())) != 0)
            return false;
        memcpy(m_packet->data, annexB.constData(), size_t(annexB.size()));
        const bool accepted = avcodec_send_packet(m_context, m_packet) == 0;
        // Taking the pictures out after each packet keeps the decoder's output from filling up,
        // which would make it refuse the next packet.
        drain();
        return accepted;
    }
    // The null packet tells the decoder that the stream has ended, so it hands out pictures it
    // still holds. It takes no more packets after that, so this call comes last.
    int finish()
    {
        avcodec_send_packet(m_context, nullptr);
        drain();
        return m_pictures;
    }

private:
    void drain()
    {
        // The loop ends when the decoder wants more input or has reached its end. Pictures of the
        // wrong size or with decode errors are taken out but not counted, so damage shows up as a
        // missing picture.
        while (avcodec_receive_frame(m_context, m_frame) == 0) {
            if (m_frame->width == 320 && m_frame->height == 240 && !m_frame->decode_error_flags)
                ++m_pictures;
            av_frame_unref(m_frame);
        }
    }
    AVCodecContext *m_context = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    bool m_ready = false;
    int m_pictures = 0;
};

bool isSlice(const QByteArray &unit)
{
    // The low five bits of the first byte are the NAL unit type: 1 is a slice of an ordinary
    // picture, 5 of an IDR picture. The unit must not be empty, which holds for what split
    // returns.
    const int type = unit.at(0) & 0x1f;
    return type == 1 || type == 5;
}

}

TEST(FrameStreams, EveryPhoneFrameComesOutWhateverTheChunking)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10", "-frames:v", "40", "-c:v", "mjpeg", "-q:v", "5",
               dir.filePath("f%03d.jpg")});
    QList<QByteArray> jpegs;
    // The three-digit numbers make name order the same as frame order.
    for (const QString &name : QDir(dir.path()).entryList({"f*.jpg"}, QDir::Files, QDir::Name))
        jpegs.append(readFile(dir.filePath(name)));
    ASSERT_EQ(jpegs.size(), 40);

    std::mt19937 random(2026);
    QByteArray stream;
    for (const auto &jpeg : jpegs) {
        // Garbage between frames: bytes, a stray magic and a magic with a length over the bound.
        const int kind = int(random() % 4);
        // Kind 0 adds nothing. In kind 2 the false header reads "HV0" and the first "H" of the
        // real frame as its length, which is far over the bound, so the parser slides on to the
        // real magic.
        if (kind == 1)
            stream += QByteArray(int(1 + random() % 40), char(random() % 256));
        else if (kind == 2)
            stream += "HV01HV0";
        else if (kind == 3)
            stream += "HV01" + FrameCodec::be32(FrameCodec::maxPayload + 1);
        stream += FrameCodec::encode(jpeg);
    }

    for (int maxPiece : {1 << 10, 1 << 16, 262'144}) {
        SCOPED_TRACE(maxPiece);
        FrameParser parser;
        QList<QByteArray> payloads;
        for (QByteArrayView chunk : randomChunks(stream, random, maxPiece))
            payloads += parser.append(chunk);
        ASSERT_EQ(payloads.size(), jpegs.size());
        for (qsizetype k = 0; k < payloads.size(); ++k) {
            ASSERT_EQ(payloads[k], jpegs[k]) << "frame " << k;
            const QImage picture = QImage::fromData(payloads[k], "JPEG");
            EXPECT_EQ(picture.size(), QSize(320, 240)) << "frame " << k;
        }
        // Garbage is put before frames and not after the last one, so nothing may be left over.
        EXPECT_TRUE(parser.buffer().isEmpty());
    }
}

TEST(FrameStreams, BoardStreamChunksDecodeLikeTheWholeStream)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("board.h264");
    // The zerolatency tuning lets x264 split a picture into several slices, which is why units
    // have to be grouped before decoding. It also avoids B-frames, and -g 12 puts several key
    // frames into the 50 pictures.
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v", "50", "-c:v", "libx264", "-tune",
               "zerolatency", "-g", "12", "-pix_fmt", "yuv420p", "-f", "h264", path});
    const QByteArray whole = readFile(path);
    ASSERT_FALSE(whole.isEmpty());
    const QList<QByteArray> oneShot = H264Annex::split(whole);
    // Each of the 50 pictures needs at least one slice, and the parameter sets come on top.
    ASSERT_GT(oneShot.size(), 50);

    std::mt19937 random(131);
    for (int maxPiece : {7, 4096, 65'536}) {
        SCOPED_TRACE(maxPiece);
        AnnexStream stream;
        QList<QByteArray> units;
        for (QByteArrayView chunk : randomChunks(whole, random, maxPiece))
            units += stream.append(chunk);
        // The last unit waits for a start code that never comes.
        units += H264Annex::split(stream.buffer());
        ASSERT_EQ(units, oneShot);
    }

    // Access units: a picture's slices with the non-picture units in front of them. A slice
    // whose first macroblock is 0 (the leading bit of its header after the NAL byte) starts
    // a new picture.
    Decoder decoder;
    ASSERT_TRUE(decoder.ready());
    QByteArray accessUnit;
    bool holdsSlice = false;
    int pictures = 0;
    auto sendAccessUnit = [&] {
        ++pictures;
        EXPECT_TRUE(decoder.send(accessUnit)) << "access unit " << pictures;
        accessUnit.clear();
        holdsSlice = false;
    };
    for (const QByteArray &unit : oneShot) {
        const bool slice = isSlice(unit);
        const bool startsPicture = !slice || (unit.size() > 1 && (uchar(unit.at(1)) & 0x80));
        // Parameter sets in front of a picture find no slice held and pile up with it; once a
        // slice is held, the next such unit closes the picture.
        if (holdsSlice && startsPicture)
            sendAccessUnit();
        // split returns units without their start codes, and the decoder finds units by them.
        accessUnit += QByteArray::fromHex("00000001") + unit;
        holdsSlice = holdsSlice || slice;
    }
    // No later unit closes the last picture.
    if (holdsSlice)
        sendAccessUnit();
    EXPECT_EQ(pictures, 50);
    EXPECT_EQ(decoder.finish(), 50);
}
