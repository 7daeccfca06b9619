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
struct AVFrame;
struct AVPacket;
struct SwsContext;

// H.264 decoding of the phone board, unit by unit: parameter sets (re)build the decoder, each
// slice is decoded as soon as it is complete and a finished picture comes out at once as a
// 32-bit RGB picture. Low delay: no frame threads, no reordering queue.
class AnnexDecoder
{
public:
    AnnexDecoder();
    ~AnnexDecoder();
    AnnexDecoder(const AnnexDecoder &) = delete;
    AnnexDecoder &operator=(const AnnexDecoder &) = delete;

    // One unit without its start code. Type 7/8 is stored and, with the other one stored too,
    // rebuilds the decoder; type 1/5 is decoded; other types and empty units are ignored.
    // The picture the unit finished, if any.
    [[nodiscard]] std::optional<QImage> take(QByteArrayView unit);
    // Time of the last decode call, whether or not it gave a picture.
    [[nodiscard]] double lastDecodeMs() const { return m_lastDecodeMs; }
    [[nodiscard]] bool hasSession() const { return m_session != nullptr; }
    // How many times parameter sets built a new decoder.
    [[nodiscard]] int builds() const { return m_builds; }

private:
    void rebuild();
    std::optional<QImage> decode(QByteArrayView unit);
    [[nodiscard]] QImage picture(const AVFrame &frame);

    std::optional<QByteArray> m_sps;
    std::optional<QByteArray> m_pps;
    AVCodecContext *m_session = nullptr;
    QByteArray m_sessionSets; // the sets m_session was built from, with start codes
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
// cuts the bytes into units, decodes the pictures and hands each one over; tells once when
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
    // Decode time of the last unit that gave a picture; read it in onFrame.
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
