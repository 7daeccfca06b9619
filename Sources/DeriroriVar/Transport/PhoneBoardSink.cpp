#include "Transport/PhoneBoardSink.h"

#include "Capture/H264Annex.h"
#include "Services/SharedDefaults.h"
#include "Transport/SocketIO.h"
#include "Transport/USBMux.h"

#include <QElapsedTimer>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <mutex>

namespace {

constexpr qint64 quietAfterMs = 2200;
constexpr qint64 liveAfterMs = 600;
constexpr double retryPause = 0.45;
constexpr qsizetype readMax = 65'536;
constexpr char startCode[] = {0, 0, 0, 1};
constexpr int64_t maxPicturePixels = 4096 * 4096;
// Far above any picture a phone's encoder makes; what grows past it is not a picture.
constexpr qsizetype maxPendingBytes = 16 << 20;

// Qt's 32-bit RGB is 0xffRRGGBB in a native word: B, G, R, A in memory on little-endian.
constexpr AVPixelFormat pictureFormat = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? AV_PIX_FMT_BGRA : AV_PIX_FMT_ARGB;

int nalType(QByteArrayView unit)
{
    return unit.isEmpty() ? -1 : (uchar(unit.front()) & 0x1f);
}

// The first start code at or after from with a byte after it; a four-byte code is one mark.
std::optional<H264Annex::Mark> nextMark(QByteArrayView bytes, qsizetype from)
{
    const auto *b = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = from + 2; i + 1 < n;) {
        const void *one = std::memchr(b + i, 1, size_t(n - 1 - i));
        if (!one)
            return std::nullopt;
        const qsizetype j = static_cast<const uchar *>(one) - b;
        if (b[j - 1] == 0 && b[j - 2] == 0)
            return H264Annex::Mark{j >= from + 3 && b[j - 3] == 0 ? j - 3 : j - 2, j + 1};
        i = j + 1;
    }
    return std::nullopt;
}

} // namespace

// Picture memory is handed out again once a picture's last copy is gone, so a steady stream
// does not fault fresh pages in for every picture. Pictures keep the pool alive.
class PictureBuffers : public std::enable_shared_from_this<PictureBuffers>
{
public:
    ~PictureBuffers()
    {
        for (uchar *buffer : m_free)
            std::free(buffer);
    }

    [[nodiscard]] QImage take(int width, int height)
    {
        const qsizetype stride = qsizetype(width) * 4;
        const qsizetype size = stride * height;
        uchar *buffer = nullptr;
        {
            const std::lock_guard guard(m_lock);
            if (size != m_size) {
                for (uchar *old : m_free)
                    std::free(old);
                m_free.clear();
                m_size = size;
            }
            if (!m_free.empty()) {
                buffer = m_free.back();
                m_free.pop_back();
            }
        }
        if (!buffer)
            buffer = static_cast<uchar *>(std::malloc(size_t(size)));
        if (!buffer)
            return {};
        auto *lease = new Lease{shared_from_this(), buffer, size};
        return QImage(buffer, width, height, stride, QImage::Format_RGB32, &PictureBuffers::giveBack, lease);
    }

private:
    struct Lease {
        std::shared_ptr<PictureBuffers> pool;
        uchar *buffer = nullptr;
        qsizetype size = 0;
    };
    // Runs on whichever thread drops the picture last.
    static void giveBack(void *info)
    {
        std::unique_ptr<Lease> lease(static_cast<Lease *>(info));
        PictureBuffers &pool = *lease->pool;
        {
            const std::lock_guard guard(pool.m_lock);
            if (lease->size == pool.m_size && pool.m_free.size() < keptBuffers) {
                pool.m_free.push_back(lease->buffer);
                return;
            }
        }
        std::free(lease->buffer);
    }

    // The decoder's picture, the one on screen and one on its way.
    static constexpr size_t keptBuffers = 3;
    std::mutex m_lock;
    qsizetype m_size = 0;
    std::vector<uchar *> m_free;
};

// ---- decoder

AnnexDecoder::AnnexDecoder()
    : m_parserContext(avcodec_alloc_context3(nullptr))
    , m_packet(av_packet_alloc())
    , m_frame(av_frame_alloc())
    , m_buffers(std::make_shared<PictureBuffers>())
{
    // A damaged phone stream would otherwise write a line to stderr for every bad slice.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    restartParser();
}

AnnexDecoder::~AnnexDecoder()
{
    av_parser_close(m_parser);
    avcodec_free_context(&m_parserContext);
    avcodec_free_context(&m_session);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    sws_freeContext(m_scale);
}

void AnnexDecoder::restartParser()
{
    av_parser_close(m_parser);
    m_parser = av_parser_init(AV_CODEC_ID_H264);
    m_pending = 0;
}

void AnnexDecoder::feed(QByteArrayView bytes, const std::function<void(const QImage &)> &onPicture)
{
    if (!m_parser || !m_parserContext || bytes.isEmpty())
        return;
    // The parser reads a little past the end of what it is given.
    m_input.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(m_input.data(), bytes.data(), size_t(bytes.size()));
    std::memset(m_input.data() + bytes.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    const auto *at = reinterpret_cast<const uint8_t *>(m_input.constData());
    int left = int(bytes.size());
    while (left > 0) {
        uint8_t *unit = nullptr;
        int unitSize = 0;
        const int used = av_parser_parse2(m_parser, m_parserContext, &unit, &unitSize, at, left, AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        if (used < 0) {
            restartParser();
            return;
        }
        at += used;
        left -= used;
        if (unitSize > 0) {
            m_pending = 0;
            accessUnit(QByteArrayView(unit, unitSize), onPicture);
        } else {
            m_pending += used;
        }
        // Bytes that never make a picture (no start codes, or a unit without end) are let go
        // rather than held without limit.
        if (m_pending > maxPendingBytes) {
            restartParser();
            return;
        }
        if (used == 0 && unitSize == 0)
            break;
    }
}

std::optional<QImage> AnnexDecoder::take(QByteArrayView unit)
{
    if (unit.isEmpty())
        return std::nullopt;
    std::optional<QImage> latest;
    QByteArray coded(startCode, 4);
    coded += unit;
    feed(coded, [&](const QImage &picture) { latest = picture; });
    return latest;
}

// One picture's units as the parser gathered them: its parameter sets first, then its slices.
void AnnexDecoder::accessUnit(QByteArrayView unit, const std::function<void(const QImage &)> &onPicture)
{
    bool slices = false;
    // Only the units in front of the first slice are looked at: the slices are the bulk.
    std::optional<H264Annex::Mark> mark = nextMark(unit, 0);
    while (mark && !slices) {
        const std::optional<H264Annex::Mark> next = nextMark(unit, mark->nal);
        const QByteArrayView nal = unit.sliced(mark->nal, (next ? next->code : unit.size()) - mark->nal);
        switch (nalType(nal)) {
        case 1:
        case 5:
            slices = true;
            break;
        case 7:
            m_sps = nal.toByteArray();
            if (m_pps)
                rebuild();
            break;
        case 8:
            m_pps = nal.toByteArray();
            if (m_sps)
                rebuild();
            break;
        default:
            break;
        }
        mark = next;
    }
    if (slices)
        decode(unit, onPicture);
}

// Every parameter-set pair starts the decoder afresh, even an unchanged one. Sets the decoder
// cannot read keep the previous decoder in use.
void AnnexDecoder::rebuild()
{
    if (m_sps->isEmpty() || m_pps->isEmpty())
        return;
    const QByteArray code(startCode, 4);
    const QByteArray sets = code + *m_sps + code + *m_pps;
    // Phones repeat unchanged sets before every key frame. Dropping the decoder's state is the
    // same fresh start as a new decoder, without allocating and faulting in its picture pool
    // again.
    if (m_session && sets == m_sessionSets) {
        avcodec_flush_buffers(m_session);
        ++m_builds;
        return;
    }
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *next = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!next)
        return;
    next->extradata = static_cast<uint8_t *>(av_mallocz(size_t(sets.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!next->extradata) {
        avcodec_free_context(&next);
        return;
    }
    std::memcpy(next->extradata, sets.constData(), size_t(sets.size()));
    next->extradata_size = int(sets.size());
    // Low delay: a picture leaves with the packet that holds it. One thread: frame threads
    // would hold pictures back.
    next->flags |= AV_CODEC_FLAG_LOW_DELAY;
    next->thread_count = 1;
    // A picture larger than any phone screen is refused before its memory is taken.
    next->max_pixels = maxPicturePixels;
    // Unreadable parameter sets must fail the build rather than yield a decoder of nothing.
    const int recognition = next->err_recognition;
    next->err_recognition = AV_EF_EXPLODE;
    if (avcodec_open2(next, codec, nullptr) != 0) {
        avcodec_free_context(&next);
        return;
    }
    next->err_recognition = recognition;
    avcodec_free_context(&m_session);
    m_session = next;
    m_sessionSets = sets;
    ++m_builds;
}

// One whole picture, one packet. The packet refers to the parser's bytes; the decoder copies
// them with the padding it needs.
void AnnexDecoder::decode(QByteArrayView accessUnit, const std::function<void(const QImage &)> &onPicture)
{
    if (!m_session || !m_packet || !m_frame)
        return;
    QElapsedTimer timer;
    timer.start();
    av_packet_unref(m_packet);
    m_packet->data = const_cast<uint8_t *>(reinterpret_cast<const uint8_t *>(accessUnit.data()));
    m_packet->size = int(accessUnit.size());
    const int sent = avcodec_send_packet(m_session, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    std::optional<QImage> latest;
    if (sent == 0) {
        while (avcodec_receive_frame(m_session, m_frame) == 0) {
            if (m_frame->decode_error_flags || (m_frame->flags & AV_FRAME_FLAG_CORRUPT)) {
                ++m_damaged;
            } else {
                QImage converted = picture(*m_frame);
                if (!converted.isNull())
                    latest = std::move(converted);
            }
            av_frame_unref(m_frame);
        }
    }
    m_lastDecodeMs = double(timer.nsecsElapsed()) / 1e6;
    if (latest && onPicture)
        onPicture(*latest);
}

// Straight into the picture's own rows: one conversion, no copy after it.
QImage AnnexDecoder::picture(const AVFrame &frame)
{
    if (frame.width <= 0 || frame.height <= 0)
        return {};
    const ScaleKey key{frame.width, frame.height, frame.format,
                       frame.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(frame.colorspace),
                       frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0};
    if (!m_scale || key != m_scaleKey) {
        sws_freeContext(m_scale);
        m_scale = sws_getContext(key.width, key.height, AVPixelFormat(key.format), key.width, key.height,
                                 pictureFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_scale)
            return {};
        // Phones send limited or full range in either matrix; the picture is full-range RGB.
        sws_setColorspaceDetails(m_scale, sws_getCoefficients(key.space), key.fullRange,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        m_scaleKey = key;
    }
    QImage image = m_buffers->take(frame.width, frame.height);
    if (image.isNull())
        return {};
    uint8_t *rows[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(m_scale, frame.data, frame.linesize, 0, frame.height, rows, strides) != frame.height)
        return {};
    return image;
}

// ---- reader

PhoneBoardSink::PhoneBoardSink(Config config)
    : m_config(std::move(config))
{
}

PhoneBoardSink::~PhoneBoardSink()
{
    m_loop.stop();
}

std::function<int()> PhoneBoardSink::phoneDial(USBMux *usb, std::function<bool()> adbUp,
                                                std::function<int(quint16 port)> adbDial)
{
    return [usb, adbUp = std::move(adbUp), adbDial = std::move(adbDial)]() -> int {
        if (usb) {
            const quint16 port = SharedDefaults::extendedBlackboardPort();
            if (const auto device = usb->preferredUSB(usb->listMuxDevices())) {
                const USBMux::Dial dial = usb->connect(device->id, port, false);
                if (dial.kind == USBMux::Dial::Kind::Open)
                    return dial.fd;
            }
        }
        if (adbUp && adbDial && adbUp())
            return adbDial(adbForwardPort);
        return -1;
    };
}

void PhoneBoardSink::start()
{
    // run() returns only once stopping, so the loop calls it once.
    m_loop.start("voze-phoneboard", [this] { run(); });
}

void PhoneBoardSink::run()
{
    // One decoder for the whole run: a picture cut by a broken connection is finished by the
    // first bytes of the next one.
    const auto handOver = [this](const QImage &picture) {
        m_lastDecodeMs = m_decoder.lastDecodeMs();
        if (onFrame)
            onFrame(picture);
    };
    QByteArray chunk;
    while (keepGoing()) {
        int fd = m_config.dial ? m_config.dial() : -1;
        if (fd < 0) {
            noteDown();
            pause(retryPause);
            continue;
        }
        const qint64 connectedAt = nowMs();
        bool received = false;
        while (keepGoing()) {
            const int wakeFd = m_loop.wakeFd();
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, m_config.readWaitMs);
            if (ready < 0 && errno != EINTR)
                break;
            if (ready <= 0) {
                // A board the phone keeps open counts as live even without bytes.
                if (nowMs() - connectedAt >= liveAfterMs) {
                    m_quietSinceMs.reset();
                    m_live = true;
                }
                continue;
            }
            if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            chunk.resize(readMax);
            const ssize_t n = ::recv(fd, chunk.data(), size_t(chunk.size()), 0);
            if (n <= 0)
                break;
            m_quietSinceMs.reset();
            m_decoder.feed(QByteArrayView(chunk.constData(), n), handOver);
            m_live = true;
            received = true;
        }
        SocketIO::closeFd(fd);
        noteDown();
        // A connection that carried bytes is dialled again at once.
        if (!received)
            pause(retryPause);
    }
}

void PhoneBoardSink::noteDown()
{
    if (!m_live)
        return;
    if (!m_quietSinceMs)
        m_quietSinceMs = nowMs();
    if (nowMs() - *m_quietSinceMs < quietAfterMs)
        return;
    m_quietSinceMs.reset();
    if (onQuiet)
        onQuiet();
    m_live = false;
}

void PhoneBoardSink::pause(double seconds)
{
    m_loop.pause(seconds, m_config.sleep);
}
