#pragma once
#include "Support/Clock.h"
#include "Transport/LoopThread.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class PictureBuffers;
class USBMux;
struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// H.264 decoding of the phone board, a picture at a time: libavcodec's own parser gathers the
// units of one picture (all of its slices, however many the phone's encoder cuts it into),
// parameter sets (re)build the decoder, and each whole picture is decoded once and comes out
// as a 32-bit RGB picture. A picture is whole once the next one has begun. Low delay: no
// frame threads, no reordering queue. Pictures the decoder found damaged are dropped.
class AnnexDecoder
{
public:
    AnnexDecoder();
    ~AnnexDecoder();
    AnnexDecoder(const AnnexDecoder &) = delete;
    AnnexDecoder &operator=(const AnnexDecoder &) = delete;

    // Annex B bytes as they arrive, cut anywhere. onPicture gets every picture they finished,
    // in order; lastDecodeMs() is that picture's decode time while it runs.
    void feed(QByteArrayView bytes, const std::function<void(const QImage &picture)> &onPicture);
    // One unit without its start code, fed behind one. Type 7/8 is stored and, with the other
    // one stored too, rebuilds the decoder once the picture in front of it is decoded; slices
    // wait for the rest of their picture; an empty unit is ignored. The picture the unit
    // finished, if any.
    [[nodiscard]] std::optional<QImage> take(QByteArrayView unit);
    // Time of the last decode call, whether or not it gave a picture.
    [[nodiscard]] double lastDecodeMs() const { return m_lastDecodeMs; }
    [[nodiscard]] bool hasSession() const { return m_session != nullptr; }
    // How many times parameter sets built a new decoder.
    [[nodiscard]] int builds() const { return m_builds; }
    // Pictures the decoder gave back damaged and that were dropped.
    [[nodiscard]] int damaged() const { return m_damaged; }

private:
    void accessUnit(QByteArrayView unit, const std::function<void(const QImage &)> &onPicture);
    void rebuild();
    void decode(QByteArrayView accessUnit, const std::function<void(const QImage &)> &onPicture);
    [[nodiscard]] QImage picture(const AVFrame &frame);
    void restartParser();

    std::optional<QByteArray> m_sps;
    std::optional<QByteArray> m_pps;
    AVCodecContext *m_session = nullptr;
    QByteArray m_sessionSets; // the sets m_session was built from, with start codes
    // The parser and the context it reports into, apart from the decoder's own.
    AVCodecParserContext *m_parser = nullptr;
    AVCodecContext *m_parserContext = nullptr;
    QByteArray m_input;      // the bytes being fed, with the zeroed tail the parser reads past
    qsizetype m_pending = 0; // bytes the parser holds for a picture not yet finished
    AVPacket *m_packet = nullptr;
    AVFrame *m_frame = nullptr;
    // The converter and the source it was made for.
    struct ScaleKey {
        int width = 0;
        int height = 0;
        int format = -1;
        int space = -1;
        int fullRange = -1;
        bool operator==(const ScaleKey &) const = default;
    };
    SwsContext *m_scale = nullptr;
    ScaleKey m_scaleKey;
    std::shared_ptr<PictureBuffers> m_buffers;
    double m_lastDecodeMs = 0;
    int m_builds = 0;
    int m_damaged = 0;
};

// What the board reader needs from its surroundings; tests swap the dial, the clock and the
// pauses.
struct PhoneBoardSinkConfig {
    // A connected socket to the board of the phone the desk serves, or -1. Reader thread.
    std::function<int()> dial;
    // Only its monotonic part is read.
    Clock clock = Clock::system();
    // The loop's pauses; empty: a real wait that destruction cuts short.
    std::function<void(double seconds)> sleep;
    // Longest wait for bytes, so the loop looks at its flags at least this often.
    int readWaitMs = 400;
};

// The desk's reader of the phone board: dials the board port of the phone the desk serves,
// gathers the bytes into pictures, decodes them and hands each one over; tells once when
// a board that was live has gone quiet. Runs on a thread of its own once started.
class PhoneBoardSink
{
public:
    using Config = PhoneBoardSinkConfig;
    static constexpr quint16 adbForwardPort = 38288;

    explicit PhoneBoardSink(Config config);
    ~PhoneBoardSink(); // ends the loop and waits for it
    PhoneBoardSink(const PhoneBoardSink &) = delete;
    PhoneBoardSink &operator=(const PhoneBoardSink &) = delete;

    // The served iPhone's board port through usbmuxd (refusals quiet), else, while adbUp says
    // an adb phone is up, adbDial on the forwarded loopback port. Either may be empty.
    [[nodiscard]] static std::function<int()> phoneDial(USBMux *usb, std::function<bool()> adbUp,
                                                        std::function<int(quint16 port)> adbDial);

    // Both run on the reader thread, inside the loop, which waits for them; set before start.
    std::function<void(const QImage &picture)> onFrame;
    std::function<void()> onQuiet;

    // Starts the reader once; later calls do nothing.
    void start();
    // Decode time of the picture being handed over; read it in onFrame.
    [[nodiscard]] double lastDecodeMs() const { return m_lastDecodeMs; }

private:
    void run();
    [[nodiscard]] bool keepGoing() const { return !m_loop.stopping(); }
    // Quiet once the board was live and nothing has answered for the quiet time.
    void noteDown();
    void pause(double seconds);
    [[nodiscard]] qint64 nowMs() const { return m_config.clock.monotonicMs(); }

    const Config m_config;
    AnnexDecoder m_decoder;
    double m_lastDecodeMs = 0;

    // Reader thread only.
    std::optional<qint64> m_quietSinceMs;
    bool m_live = false;

    LoopThread m_loop;
};
