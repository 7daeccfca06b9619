#include "Capture/H264Annex.h"
#include "Support/BoardStream.h"
#include "Support/FakeUsbmuxd.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SocketListener.h"
#include "Support/TestEnvironment.h"
#include "Transport/PhoneBoardSink.h"
#include "Transport/USBMux.h"

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr int frames = 20;
const QSize frameSize(320, 240);

// ffmpeg's decode and ours differ only in rounding.
constexpr double samePicture = 2.0;

const BoardStream &board()
{
    static const BoardStream made = BoardStream::make(frameSize, frames, 10);
    return made;
}

QByteArray withCodes(const QList<QByteArray> &units)
{
    QByteArray bytes;
    for (const QByteArray &unit : units)
        bytes += QByteArray("\x00\x00\x00\x01", 4) + unit;
    return bytes;
}

int typeOf(const QByteArray &unit)
{
    return unit.isEmpty() ? -1 : unit.at(0) & 0x1f;
}

// An access unit delimiter: closes the last unit of a stream, which otherwise waits for a start code.
const QByteArray delimiter = QByteArray::fromHex("0000000109f0");

// Monotonic time that only the test and the loop's pauses move; the loop records its pauses.
struct TestTime {
    std::atomic<qint64> ms{5'000'000};
    std::atomic<int> reads{0};
    std::mutex lock;
    std::vector<double> pauses;
    Clock clock{[] { return QDateTime(); },
                [this] {
                    ++reads;
                    return ms.load();
                }};
    void advance(double seconds) { ms += qRound64(seconds * 1000); }
    std::function<void(double)> sleep()
    {
        return [this](double seconds) {
            {
                const std::lock_guard guard(lock);
                pauses.push_back(seconds);
            }
            advance(seconds);
            std::this_thread::yield();
        };
    }
    std::vector<double> pausesSoFar()
    {
        const std::lock_guard guard(lock);
        return pauses;
    }
};

// The phone's board port: each connection plays the next visit, then the port refuses.
class BoardPort {
public:
    struct Visit {
        QByteArray bytes;
        bool holdOpen = false; // after the bytes, stay open until release()
    };
    explicit BoardPort(QList<Visit> visits)
        : m_visits(visits.begin(), visits.end())
        , m_listener([this](int fd) { serve(fd); })
    {
    }
    ~BoardPort() { release(); }

    // The sink's dial: a connection while visits remain, else refused.
    int dial()
    {
        {
            const std::lock_guard guard(m_lock);
            ++m_dials;
            if (m_visits.empty())
                return -1;
        }
        return TestSockets::connectLoopback(m_listener.port());
    }
    [[nodiscard]] quint16 port() const { return m_listener.port(); }
    [[nodiscard]] int served()
    {
        const std::lock_guard guard(m_lock);
        return m_served;
    }
    void release()
    {
        {
            const std::lock_guard guard(m_lock);
            m_released = true;
        }
        m_wake.notify_all();
    }

private:
    void serve(int fd)
    {
        Visit visit;
        {
            const std::lock_guard guard(m_lock);
            if (m_visits.empty())
                return;
            visit = m_visits.front();
            m_visits.pop_front();
        }
        TestSockets::writeAll(fd, visit.bytes);
        std::unique_lock guard(m_lock);
        ++m_served;
        if (visit.holdOpen)
            m_wake.wait(guard, [this] { return m_released; });
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Visit> m_visits;
    int m_dials = 0;
    int m_served = 0;
    bool m_released = false;
    SocketListener m_listener; // last: stops before the state it reads goes away
};

// A sink on the test clock with its pictures and quiet calls counted.
struct Reader {
    TestTime time;
    std::mutex lock;
    QList<QImage> pictures;
    QList<double> decodeMs;
    std::atomic<int> quiets{0};
    std::atomic<int> pausesBeforeFirstQuiet{-1};
    std::unique_ptr<PhoneBoardSink> sink;

    explicit Reader(std::function<int()> dial)
    {
        PhoneBoardSink::Config c;
        c.dial = std::move(dial);
        c.clock = time.clock;
        c.sleep = time.sleep();
        c.readWaitMs = 20;
        sink = std::make_unique<PhoneBoardSink>(c);
        sink->onFrame = [this](const QImage &picture) {
            const std::lock_guard guard(lock);
            pictures.append(picture);
            decodeMs.append(sink->lastDecodeMs());
        };
        sink->onQuiet = [this] {
            if (quiets++ == 0)
                pausesBeforeFirstQuiet = int(time.pausesSoFar().size());
        };
        sink->start();
    }
    int count()
    {
        const std::lock_guard guard(lock);
        return int(pictures.size());
    }
    // Lets the loop run on until the test clock has moved seconds further.
    bool runFor(double seconds)
    {
        const qint64 until = time.ms + qRound64(seconds * 1000);
        return runUntil([&] { return time.ms >= until; });
    }
};

void expectSameAsFfmpeg(Reader &reader)
{
    const std::lock_guard guard(reader.lock);
    ASSERT_EQ(reader.pictures.size(), board().reference.size());
    for (qsizetype k = 0; k < reader.pictures.size(); ++k) {
        EXPECT_EQ(reader.pictures[k].size(), frameSize) << "picture " << k;
        EXPECT_LT(BoardStream::meanDifference(reader.pictures[k], board().reference[k]), samePicture)
            << "picture " << k;
        EXPECT_GE(reader.decodeMs[k], 0.0);
    }
}

class PhoneBoardReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(board().error.isEmpty()) << board().error.toStdString();
        ASSERT_EQ(board().reference.size(), frames);
    }
};

} // namespace

TEST_F(PhoneBoardReading, DecoderWaitsForBothParameterSetsThenMatchesFfmpeg)
{
    const QList<QByteArray> units = H264Annex::split(board().annexB);
    AnnexDecoder decoder;
    // Slices of a later picture, before any parameter set, give nothing.
    int early = 0;
    for (const QByteArray &unit : units.mid(units.size() / 2))
        early += (typeOf(unit) == 1 || typeOf(unit) == 5) && decoder.take(unit).has_value();
    EXPECT_EQ(early, 0);
    EXPECT_FALSE(decoder.hasSession());

    QList<QImage> pictures;
    // The delimiter closes the last picture, as the next picture would.
    for (const QByteArray &unit : units + H264Annex::split(delimiter))
        if (auto picture = decoder.take(unit))
            pictures.append(*picture);
    ASSERT_EQ(pictures.size(), frames);
    for (int k = 0; k < frames; ++k)
        EXPECT_LT(BoardStream::meanDifference(pictures[k], board().reference[k]), samePicture) << "picture " << k;
    // The first pair builds once; every later set rebuilds.
    const auto sets = std::count_if(units.begin(), units.end(), [](const QByteArray &u) {
        return typeOf(u) == 7 || typeOf(u) == 8;
    });
    EXPECT_GE(sets, 4);
    EXPECT_EQ(decoder.builds(), sets - 1);
}

TEST_F(PhoneBoardReading, DamagedSlicesAreDroppedAndTheNextKeyFrameDecodesCleanly)
{
    const QList<QByteArray> units = H264Annex::split(board().annexB);
    // Pictures 2 to 5 arrive as noise behind their own slice headers; the rest is intact.
    std::mt19937 random(38);
    AnnexDecoder decoder;
    QList<QImage> pictures;
    int slice = -1;
    for (const QByteArray &unit : units + H264Annex::split(delimiter)) {
        QByteArray given = unit;
        if (typeOf(unit) == 1 || typeOf(unit) == 5) {
            ++slice;
            if (slice >= 2 && slice <= 5) {
                for (qsizetype k = 1; k < given.size(); ++k)
                    given[k] = char(random());
            }
        }
        if (auto picture = decoder.take(given))
            pictures.append(*picture);
    }
    // Whatever came of the noise, the second key frame and all after it are whole again.
    ASSERT_GE(pictures.size(), 10);
    for (int k = 1; k <= 10; ++k)
        EXPECT_LT(BoardStream::meanDifference(pictures[pictures.size() - k], board().reference[frames - k]),
                  samePicture)
            << "picture " << frames - k;
}

TEST_F(PhoneBoardReading, APictureLargerThanAnyPhoneScreenIsRefused)
{
    const BoardStream huge = BoardStream::make(QSize(4160, 4160), 1, 10, false);
    ASSERT_TRUE(huge.error.isEmpty()) << huge.error.toStdString();
    AnnexDecoder decoder;
    int pictures = 0;
    for (const QByteArray &unit : H264Annex::split(huge.annexB + delimiter))
        pictures += decoder.take(unit).has_value();
    EXPECT_EQ(pictures, 0);
}

TEST_F(PhoneBoardReading, ParameterSetsBuildTheDecoderAndOtherUnitsAreIgnored)
{
    const QList<QByteArray> units = H264Annex::split(board().annexB);
    QByteArray sps, pps, keySlice;
    for (const QByteArray &unit : units) {
        if (typeOf(unit) == 7 && sps.isEmpty())
            sps = unit;
        if (typeOf(unit) == 8 && pps.isEmpty())
            pps = unit;
        if (typeOf(unit) == 5 && keySlice.isEmpty())
            keySlice = unit;
    }
    ASSERT_FALSE(sps.isEmpty());
    ASSERT_FALSE(pps.isEmpty());
    ASSERT_FALSE(keySlice.isEmpty());
    // Baseline profile, then a set number of 32: out of range.
    const QByteArray unreadable = QByteArray::fromHex("6742001e043fff");
    const QByteArray nothing;

    // The sets take effect with the picture they stand in front of: each case goes on with the
    // first key frame's slice, closed by a delimiter.
    struct Case {
        const char *name;
        QList<QByteArray> units;
        int builds = 0;
        bool session = false;
    };
    const Case cases[] = {
        {"a sequence set alone builds nothing", {sps}},
        {"both sets build, in either order", {pps, sps}, 1, true},
        {"each further set rebuilds, also when unchanged", {sps, pps, sps, pps, pps}, 4, true},
        {"unreadable sets keep the decoder in use", {sps, pps, unreadable}, 1, true},
        {"unreadable sets build nothing", {unreadable, pps}},
        {"empty sets build nothing", {QByteArray("\x67", 1).left(0), pps}},
        {"SEI, delimiters, partitions and empty units are ignored",
         {QByteArray::fromHex("0605"), QByteArray::fromHex("09f0"), QByteArray::fromHex("0201"),
          QByteArray::fromHex("0301"), QByteArray::fromHex("0401"), nothing}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AnnexDecoder decoder;
        for (const QByteArray &unit : c.units)
            EXPECT_FALSE(decoder.take(unit).has_value());
        EXPECT_FALSE(decoder.take(keySlice).has_value());
        // Only a decoder that was built shows the key frame.
        const auto picture = decoder.take(delimiter.mid(4));
        EXPECT_EQ(decoder.builds(), c.builds);
        EXPECT_EQ(decoder.hasSession(), c.session);
        EXPECT_EQ(picture.has_value(), c.session);
        if (picture)
            EXPECT_LT(BoardStream::meanDifference(*picture, board().reference[0]), samePicture);
    }
}

TEST_F(PhoneBoardReading, LateParameterSetsAndABrokenConnectionLoseNoPicture)
{
    const QByteArray &stream = board().annexB;
    const QList<QByteArray> units = H264Annex::split(stream);
    // The phone's first connection opens in the middle of the picture stream: two slices before
    // any parameter set; then the stream breaks in the middle of a unit and a new connection
    // carries the rest.
    QList<QByteArray> stray;
    for (const QByteArray &unit : units.mid(units.size() / 2))
        if (typeOf(unit) == 1 && stray.size() < 2)
            stray.append(unit);
    ASSERT_EQ(stray.size(), 2);
    const qsizetype cut = stream.size() / 2 + 1;
    BoardPort port({{withCodes(stray) + stream.left(cut)}, {stream.mid(cut) + delimiter}});
    Reader reader([&port] { return port.dial(); });

    ASSERT_TRUE(runUntil([&] { return reader.count() == frames && reader.quiets == 1; }));
    expectSameAsFfmpeg(reader);
    // Both connections carried bytes, so each was dialled again at once; only the refusals that
    // followed paused, and the fifth pause brought the clock past the quiet time.
    EXPECT_EQ(reader.pausesBeforeFirstQuiet, 5);
    EXPECT_EQ(port.served(), 2);
}

TEST_F(PhoneBoardReading, QuietIsToldOnceAndOnlyForABoardThatWasLive)
{
    struct Case {
        const char *name;
        std::optional<BoardPort::Visit> visit; // none: the port never answers
        double openFor = 0;                    // clock time a held-open connection lasts
        int quiets = 0;
    };
    const Case cases[] = {
        {"no phone attached", std::nullopt},
        {"a connection that closes at once without bytes", BoardPort::Visit{}},
        {"a board that sent pictures and went away", BoardPort::Visit{board().annexB}, 0, 1},
        {"a board kept open without bytes for 0.6 s counts as live", BoardPort::Visit{{}, true}, 0.7, 1},
        {"a silent connection gone within 0.6 s does not", BoardPort::Visit{{}, true}, 0.3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoardPort port(c.visit ? QList<BoardPort::Visit>{*c.visit} : QList<BoardPort::Visit>{});
        Reader reader([&port] { return port.dial(); });
        if (c.visit && c.visit->holdOpen) {
            ASSERT_TRUE(runUntil([&] { return port.served() == 1; }));
            // The port counts the connection before the reader has taken its start time: the
            // clock moves only once the reader waits for bytes on it.
            const int accepted = reader.time.reads;
            ASSERT_TRUE(runUntil([&] { return reader.time.reads >= accepted + 2; }));
            reader.time.advance(c.openFor);
            // Two more waits for bytes have looked at the clock.
            const int reads = reader.time.reads;
            ASSERT_TRUE(runUntil([&] { return reader.time.reads >= reads + 2; }));
            port.release();
        }
        ASSERT_TRUE(reader.runFor(20));
        EXPECT_EQ(reader.quiets, c.quiets);
        for (double pause : reader.time.pausesSoFar())
            ASSERT_EQ(pause, 0.45);
    }
}

TEST_F(PhoneBoardReading, DialsTheServedIphoneElseTheForwardedAndroidPort)
{
    TestEnvironment env; // the port table's defaults, not the user's
    struct Case {
        const char *name;
        bool iphone = false;
        bool adbUp = false;
        bool pictures = false;
    };
    const Case cases[] = {
        {"an iPhone through usbmuxd on the board port", true, false, true},
        {"an Android phone through its adb forward", false, true, true},
        {"neither", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoardPort port({{board().annexB + delimiter, true}});
        FakeUsbmuxd daemon;
        if (c.iphone)
            daemon.plug({3, QStringLiteral("00008101-000B"), QStringLiteral("USB"), {{28288, port.port()}}});
        USBMux::Config muxConfig;
        muxConfig.socketPath = daemon.socketPath();
        USBMux usb(muxConfig);
        std::atomic<int> adbPort{0};
        auto adbDial = [&](quint16 asked) {
            adbPort = asked;
            return TestSockets::connectLoopback(port.port());
        };
        Reader reader(PhoneBoardSink::phoneDial(&usb, [&] { return c.adbUp; }, adbDial));
        if (c.pictures) {
            ASSERT_TRUE(runUntil([&] { return reader.count() == frames; }));
            expectSameAsFfmpeg(reader);
        } else {
            ASSERT_TRUE(reader.runFor(5));
            EXPECT_EQ(reader.count(), 0);
        }
        EXPECT_EQ(adbPort, c.adbUp ? 38288 : 0);
        reader.sink.reset();
    }
}

namespace {

// The stream through a fresh decoder in pieces of random size up to maxPiece, closed by a
// delimiter; the pictures that came out.
QList<QImage> decodeInPieces(const QByteArray &stream, qsizetype maxPiece, AnnexDecoder &decoder)
{
    std::mt19937 random(79);
    QList<QImage> pictures;
    const QByteArray bytes = stream + delimiter;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype piece = std::min<qsizetype>(bytes.size() - at, 1 + qsizetype(random() % maxPiece));
        decoder.feed(QByteArrayView(bytes).sliced(at, piece), [&](const QImage &p) { pictures.append(p); });
        at += piece;
    }
    return pictures;
}

void expectPictures(const QList<QImage> &pictures, const QList<QImage> &reference)
{
    ASSERT_EQ(pictures.size(), reference.size());
    for (qsizetype k = 0; k < pictures.size(); ++k) {
        EXPECT_EQ(pictures[k].size(), reference[k].size()) << "picture " << k;
        EXPECT_LT(BoardStream::meanDifference(pictures[k], reference[k]), samePicture) << "picture " << k;
    }
}

BoardStream::Shape shaped(int slices, bool setsOnce = false, bool delimiters = false, bool baseline = false)
{
    BoardStream::Shape shape;
    shape.slices = slices;
    shape.setsOnce = setsOnce;
    shape.delimiters = delimiters;
    shape.baseline = baseline;
    return shape;
}

} // namespace

// However the phone's encoder cuts and frames its pictures, each one comes out once, whole and
// undamaged, wherever the reads happen to split the bytes.
TEST(PhoneBoardStreams, EveryEncodersPicturesComeOutWhole)
{
    struct Case {
        const char *name;
        BoardStream::Shape shape;
        int builds = 0; // parameter sets seen after the first pair
    };
    const Case cases[] = {
        {"one slice per picture", shaped(1), 3},
        {"eight slices per picture", shaped(8), 3},
        {"parameter sets sent once only", shaped(4, true), 1},
        {"SEI and access unit delimiters in every picture", shaped(8, false, true), 3},
        {"4:2:0 constrained baseline in four slices", shaped(4, false, true, true), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BoardStream stream = BoardStream::make(c.shape);
        ASSERT_TRUE(stream.error.isEmpty()) << stream.error.toStdString();
        ASSERT_EQ(stream.reference.size(), c.shape.frames);
        for (qsizetype maxPiece : {qsizetype(7), qsizetype(1500), qsizetype(65'536)}) {
            SCOPED_TRACE(maxPiece);
            AnnexDecoder decoder;
            ASSERT_NO_FATAL_FAILURE(expectPictures(decodeInPieces(stream.annexB, maxPiece, decoder), stream.reference));
            EXPECT_EQ(decoder.damaged(), 0);
            EXPECT_EQ(decoder.builds(), c.builds);
        }
    }
}

// A phone that turns (or changes its screen size) sends new parameter sets: the pictures after
// them come at the new size, none lost on either side.
TEST(PhoneBoardStreams, APictureSizeChangeMidStreamBuildsANewDecoder)
{
    BoardStream::Shape first = shaped(4);
    first.frames = 12;
    BoardStream::Shape second = shaped(1);
    second.size = QSize(240, 320);
    second.frames = 8;
    const BoardStream stream = BoardStream::make(first).followedBy(BoardStream::make(second));
    ASSERT_TRUE(stream.error.isEmpty()) << stream.error.toStdString();
    AnnexDecoder decoder;
    const QList<QImage> pictures = decodeInPieces(stream.annexB, 4096, decoder);
    ASSERT_NO_FATAL_FAILURE(expectPictures(pictures, stream.reference));
    EXPECT_EQ(pictures.front().size(), QSize(320, 240));
    EXPECT_EQ(pictures.back().size(), QSize(240, 320));
    EXPECT_EQ(decoder.damaged(), 0);
}

// A reader that comes in on the middle of a picture shows nothing of the pictures it cannot
// have whole, and everything from the next key frame on.
TEST(PhoneBoardStreams, JoiningInsideAPictureShowsFromTheNextKeyFrame)
{
    for (int slices : {1, 8}) {
        SCOPED_TRACE(slices);
        const BoardStream whole = BoardStream::make(shaped(slices));
        ASSERT_TRUE(whole.error.isEmpty()) << whole.error.toStdString();
        const BoardStream late = whole.joinedInside(3);
        ASSERT_EQ(late.reference.size(), 10);
        AnnexDecoder decoder;
        ASSERT_NO_FATAL_FAILURE(expectPictures(decodeInPieces(late.annexB, 65'536, decoder), late.reference));
    }
}

// A slice lost on the way damages its picture, which is dropped; the pictures before it and
// from the next key frame on come out as they are.
TEST(PhoneBoardStreams, APictureWithALostSliceIsDropped)
{
    const BoardStream whole = BoardStream::make(shaped(8));
    ASSERT_TRUE(whole.error.isEmpty()) << whole.error.toStdString();
    for (int lost : {0, 3, 7}) {
        SCOPED_TRACE(lost);
        const BoardStream damaged = whole.withoutSlice(4, lost);
        ASSERT_TRUE(damaged.error.isEmpty());
        AnnexDecoder decoder;
        const QList<QImage> pictures = decodeInPieces(damaged.annexB, 65'536, decoder);
        EXPECT_EQ(decoder.damaged(), 1);
        ASSERT_EQ(pictures.size(), whole.reference.size() - 1);
        for (int k = 0; k < 4; ++k)
            EXPECT_LT(BoardStream::meanDifference(pictures[k], whole.reference[k]), samePicture) << "picture " << k;
        for (int k = 10; k < whole.reference.size(); ++k)
            EXPECT_LT(BoardStream::meanDifference(pictures[k - 1], whole.reference[k]), samePicture)
                << "picture " << k;
    }
}

// The whole reader over a socket, with a phone encoder's eight slices per picture: every
// picture reaches the owner.
TEST(PhoneBoardStreams, AnEightSliceBoardReachesTheOwner)
{
    BoardStream::Shape shape = shaped(8, false, true);
    shape.size = QSize(640, 360);
    const BoardStream stream = BoardStream::make(shape);
    ASSERT_TRUE(stream.error.isEmpty()) << stream.error.toStdString();
    BoardPort port({{stream.annexB + delimiter, true}});
    Reader reader([&port] { return port.dial(); });
    ASSERT_TRUE(runUntil([&] { return reader.count() == shape.frames; }));
    const std::lock_guard guard(reader.lock);
    ASSERT_NO_FATAL_FAILURE(expectPictures(reader.pictures, stream.reference));
    for (double ms : reader.decodeMs)
        EXPECT_GT(ms, 0.0);
}
