#include "Capture/FrameCodec.h"
#include "Capture/PaperQuad.h"
#include "Capture/PictureIntake.h"
#include "Board/BoardPictureModel.h"
#include "Board/StatusCluster.h"
#include "Capture/QuestionStill.h"
#include "Capture/StillTurn.h"
#include "Chat/HintBook.h"
#include "Imaging/DebugPictures.h"
#include "Support/ChildProcess.h"
#include "Support/LoopbackPeer.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/SteppedClock.h"
#include "Support/TraceLines.h"
#include "Transport/StreamDesk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>

#include <thread>

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// How long a test waits for a picture's way through the decoder, the pool and the hand worker
// (whose models load with its first picture) on a busy machine; a passing test never waits so long.
constexpr int patienceMs = 120000;

// JPEG frames as ffmpeg writes them, made once per run.
struct Frames {
    QTemporaryDir dir;
    QList<QByteArray> landscape; // testsrc 1280 x 720, a different picture each
    QList<QByteArray> portrait;  // testsrc 1080 x 1920
    QByteArray black;
    QByteArray garbage = QByteArray::fromHex("ffd8ffe000104a464946") + QByteArray(500, '\x5a');

    Frames()
    {
        landscape = make(QStringLiteral("testsrc=size=1280x720:rate=60"), QStringLiteral("l"), 8);
        portrait = make(QStringLiteral("testsrc=size=1080x1920:rate=60"), QStringLiteral("p"), 1);
        const auto dark = make(QStringLiteral("color=c=black:size=1280x720:rate=60"), QStringLiteral("b"), 1);
        if (!dark.isEmpty())
            black = dark.first();
    }
    QList<QByteArray> make(const QString &source, const QString &prefix, int count)
    {
        const QString pattern = dir.filePath(prefix + QStringLiteral("%03d.jpg"));
        ChildProcess::run(QStringLiteral("ffmpeg"),
                          {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v",
                           QString::number(count), "-q:v", "5", pattern},
                          60'000);
        QList<QByteArray> out;
        for (int i = 1; i <= count; ++i) {
            QFile file(dir.filePath(prefix + QStringLiteral("%1.jpg").arg(i, 3, 10, QLatin1Char('0'))));
            if (file.open(QIODevice::ReadOnly))
                out << file.readAll();
        }
        return out;
    }
};

const Frames &frames()
{
    static const Frames made;
    return made;
}

// A session whose monotonic clock the test moves; its pictures come in as the phone's reader
// thread hands them over. Not booted: no transport runs, so no link text crosses the test's.
struct IntakeRig {
    SessionKit kit;
    SteppedClock time;
    std::unique_ptr<SessionStore> session;
    PictureIntake *intake = nullptr;
    std::function<void(const QByteArray &)> arrival;

    explicit IntakeRig(std::function<void(DeskSettings &)> edit = {})
    {
        auto config = kit.config();
        config.clock = Clock{[this] { return QDateTime::fromMSecsSinceEpoch(time.ms.load(), Qt::UTC); },
                             [this] { return time.ms.load(); }};
        session = kit.open(config);
        intake = session->controller<PictureIntake>();
        session->records()->editSettings([&edit](DeskSettings &s) {
            s.rotation = 0;
            s.sharpen = false;
            if (edit)
                edit(s);
        });
        arrival = [this](const QByteArray &jpeg) { intake->arrive(jpeg); };
    }
    // Frames handed over from a thread of their own, 1/60 s apart on the clock.
    void push(const QList<QByteArray> &jpegs)
    {
        std::thread reader([&] {
            for (const QByteArray &jpeg : jpegs) {
                arrival(jpeg);
                time.advance(1.0 / 60);
            }
        });
        reader.join();
    }
    qint64 published() const { return session->picture().liveFrames; }
    bool settle(qint64 count) { return runUntil([&] { return published() >= count; }, patienceMs); }
    LinkState &link() { return *session->link(); }
};

} // namespace

TEST(PictureIntake, ABurstDuringADecodeLeavesOnlyTheNewestFrameToDecode)
{
    IntakeRig rig;
    ASSERT_GE(frames().landscape.size(), 8);
    // The main thread handles nothing while the reader hands over eight frames: the first is
    // being decoded, the other seven take turns in the one slot.
    rig.push(frames().landscape);
    ASSERT_TRUE(rig.settle(2));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.published(), 2);
    EXPECT_EQ(rig.intake->ingress(), 8);
    const QImage last = QImage::fromData(frames().landscape.last());
    EXPECT_EQ(rig.link().frame()->pixel(640, 600), last.pixel(640, 600)) << "the newest frame is shown";
}

TEST(PictureIntake, PublishesFrameRateLatencyAndTheSizeNote)
{
    IntakeRig rig;
    const TestEnvironment *env = &rig.kit.env;
    // One frame at a time, each published before the next arrives, 20 ms apart.
    for (int i = 0; i < 70; ++i) {
        rig.arrival(frames().landscape.at(i % 8));
        rig.time.advance(0.004); // decode and hop: the frame is shown 4 ms after it came
        ASSERT_TRUE(rig.settle(i + 1));
        rig.time.advance(0.016);
    }
    // 50 a second, and the picture exactly 1 s old still counts.
    EXPECT_EQ(rig.link().fps(), 51);
    EXPECT_NEAR(rig.link().latencyMs(), 4, 0.01);
    EXPECT_EQ(rig.link().linkStatus(), QStringLiteral("实拍 1280×720"));
    EXPECT_EQ(rig.link().frameWidth(), 1280);
    EXPECT_FALSE(rig.link().usingSample());
    EXPECT_TRUE(rig.link().usbDeviceSeen());
    // A frame line at most every 0.8 s: 1.4 s of frames gives two.
    const QStringList lines = traceLines(*env).filter(QStringLiteral("sample=0 shown="));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("sample=0 shown=1280x720 jpeg=1280x720 frames=1 in=1 jpeg_bytes=%1 about1080=0 lag_ms=4.0")
                                              .arg(frames().landscape.first().size())));
}

TEST(PictureIntake, DarkAndBrokenFramesShowThePreviewFailureNote)
{
    IntakeRig rig;
    rig.arrival(frames().garbage);
    ASSERT_TRUE(runUntil([&] { return traceLines(rig.kit.env).contains(
                                   QStringLiteral("status jpeg_decode_fail bytes=%1").arg(frames().garbage.size())); },
                         patienceMs));
    EXPECT_EQ(rig.published(), 0);
    EXPECT_EQ(rig.link().linkStatus(), QuestionStill::previewFailNote);
    EXPECT_EQ(rig.session->chat()->statusLine(), QuestionStill::previewFailNote);

    rig.arrival(QByteArray());
    ASSERT_TRUE(runUntil([&] { return traceLines(rig.kit.env).contains(QStringLiteral("status jpeg_decode_fail bytes=0")); },
                         patienceMs));

    rig.arrival(frames().black);
    ASSERT_TRUE(rig.settle(1));
    EXPECT_EQ(rig.link().linkStatus(), QuestionStill::previewFailNote) << "a black picture is shown with the note";

    rig.arrival(frames().portrait.first());
    ASSERT_TRUE(rig.settle(2));
    EXPECT_EQ(rig.link().linkStatus(), QStringLiteral("实拍 1080×1920"));
    EXPECT_EQ(rig.session->chat()->statusLine(), QStringLiteral("实拍 1080×1920"));
}

// The newer of two frames handed over back to back is turned while the first still is: it ends
// on the board, turned, and the first never shows after it.
TEST(PictureIntake, TwoFramesBackToBackEndWithTheNewerShownTurned)
{
    IntakeRig rig([](DeskSettings &s) { s.rotation = 180; });
    const QImage first = QImage::fromData(frames().landscape.at(0));
    const QImage second = QImage::fromData(frames().landscape.at(1));
    ASSERT_NE(first, second);
    rig.intake->accept(first, std::nullopt, std::nullopt);
    rig.intake->accept(second, std::nullopt, std::nullopt);
    ASSERT_TRUE(settlePool());
    EXPECT_EQ(rig.session->picture().pictureSource, second);
    EXPECT_GE(rig.published(), 1);
    EXPECT_LE(rig.published(), 2);
    EXPECT_EQ(*rig.link().frame(), StillTurn::apply(second, 180, false, false)) << "turned 180 degrees";
    EXPECT_EQ(rig.link().latencyMs(), 0) << "a local camera's picture has no arrival time";
}

// A picture still being turned when the rotation changes is dropped: the board shows the
// current picture turned anew, not the old turn.
TEST(PictureIntake, APictureTurnedUnderAnOldRotationIsDropped)
{
    IntakeRig rig([](DeskSettings &s) { s.rotation = 180; });
    const QImage first = QImage::fromData(frames().landscape.at(0));
    rig.intake->accept(first, std::nullopt, std::nullopt);
    ASSERT_TRUE(rig.settle(1));
    rig.intake->accept(first, std::nullopt, std::nullopt);
    rig.session->records()->editSettings([](DeskSettings &s) { s.rotation = 0; });
    ASSERT_TRUE(settlePool());
    EXPECT_EQ(rig.published(), 1);
    EXPECT_EQ(*rig.link().frame(), first) << "shown as it is";
}

// Frames that come faster than a turned and sharpened picture is made (a slow or busy computer):
// each finished picture is shown instead of being dropped for the next one, so the board is
// never left without the phone's picture, and the newest frame is the one shown in the end.
TEST(PictureIntake, FramesFasterThanTheTurningStillReachTheBoard)
{
    IntakeRig rig([](DeskSettings &s) { s.sharpen = true; });
    const QImage a = QImage::fromData(frames().landscape.at(0));
    const QImage b = QImage::fromData(frames().landscape.at(1));
    QElapsedTimer clock;
    clock.start();
    int accepted = 0;
    // Each frame handed over before the previous one's picture is ready.
    while (clock.elapsed() < 1500) {
        rig.intake->accept(accepted % 2 ? b : a, std::nullopt, std::nullopt);
        ++accepted;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_GT(rig.published(), 0) << accepted << " frames handed over, none shown";
    // Quiet again, the last frame handed over is the one on the board, and nothing older
    // follows it.
    ASSERT_TRUE(settlePool());
    const QImage &last = accepted % 2 ? a : b;
    EXPECT_EQ(rig.session->picture().pictureSource, last);
    const qint64 settled = rig.published();
    ASSERT_TRUE(settlePool());
    EXPECT_EQ(rig.published(), settled) << "nothing older is shown after the newest";
}

TEST(PictureIntake, OrientsLivePicturesFullyAndTheSamplePageOnlyByQuarterTurns)
{
    struct Case {
        const char *name;
        qint64 rotation;
        bool flipH;
        bool sample;
        bool import;
        QSize shown; // of a 40 x 20 picture
        QPoint redAt; // where its top-left red pixel goes
    };
    const Case cases[] = {
        {"live, no turn", 0, false, false, false, {40, 20}, {0, 0}},
        {"live, 45 is no turn", 45, false, false, false, {40, 20}, {0, 0}},
        {"live, 180", 180, false, false, false, {40, 20}, {39, 19}},
        {"live, 90", 90, false, false, false, {20, 40}, {19, 0}},
        {"live, mirrored", 0, true, false, false, {40, 20}, {39, 0}},
        {"sample, 180 stays upright", 180, false, true, false, {40, 20}, {0, 0}},
        {"sample, 450 is a quarter turn", 450, false, true, false, {20, 40}, {19, 0}},
        {"sample, never mirrored", 0, true, true, false, {40, 20}, {0, 0}},
        {"import, never turned", 90, false, true, true, {40, 20}, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IntakeRig rig([&c](DeskSettings &s) {
            s.rotation = c.rotation;
            s.flipH = c.flipH;
        });
        rig.link().setStaticImportActive(c.import);
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(Qt::white);
        picture.setPixel(0, 0, qRgb(255, 0, 0));
        const QImage shown = rig.intake->orientedForPreview(picture, c.sample);
        EXPECT_EQ(shown.size(), c.shown);
        EXPECT_EQ(QColor(shown.pixel(c.redAt)), QColor(Qt::red));
    }
}

TEST(PictureIntake, LivePaperIsKeptWithinItsConfidenceBandForASecondOfMisses)
{
    IntakeRig rig;
    rig.arrival(frames().landscape.first());
    ASSERT_TRUE(rig.settle(1));
    HandsState &hands = *rig.session->hands();
    PaperQuad found = PaperQuad::axisAligned(0.1);
    found.confidence = 0.7;
    PaperQuad tooSure = found;
    tooSure.confidence = 0.95;

    rig.intake->applyLivePaper(tooSure);
    EXPECT_EQ(hands.paperQuad(), std::nullopt);
    rig.intake->applyLivePaper(found);
    EXPECT_EQ(hands.paperQuad(), found);
    rig.time.advance(1.0);
    rig.intake->applyLivePaper(std::nullopt);
    EXPECT_EQ(hands.paperQuad(), found) << "a second of misses keeps it";
    rig.time.advance(0.01);
    rig.intake->applyLivePaper(std::nullopt);
    EXPECT_EQ(hands.paperQuad(), std::nullopt);

    const PaperQuad fixed = PaperQuad::axisAligned(0.04); // confidence 1: not from live detection
    hands.setPaperQuad(fixed);
    rig.time.advance(5);
    rig.intake->applyLivePaper(std::nullopt);
    EXPECT_EQ(hands.paperQuad(), fixed);
}

TEST(PictureIntake, TheFirstLiveFrameEndsTheSamplePageAndItsPaper)
{
    IntakeRig rig;
    rig.session->hands()->setPaperQuad(PaperQuad::axisAligned(0.04));
    ASSERT_TRUE(rig.link().usingSample());
    rig.arrival(frames().landscape.first());
    ASSERT_TRUE(rig.settle(1));
    EXPECT_FALSE(rig.link().usingSample());
    EXPECT_NE(rig.session->hands()->paperQuad(), std::optional<PaperQuad>(PaperQuad::axisAligned(0.04)));
}

// Frames at the video port from a host on the network the desk has not paired with put nothing
// on the board; the phone that pairs over the control channel puts its picture there.
TEST(PictureIntake, OnlyThePairedWifiPhonesFramesReachTheBoard)
{
    SessionKit kit;
    SessionStore::Config config = kit.config();
    // 127.0.0.1 plays the adb forward on the cable; the other loopback addresses are hosts on
    // the network.
    config.stream.isCablePeer = [](const QHostAddress &peer) { return peer == QHostAddress(QHostAddress::LocalHost); };
    std::unique_ptr<SessionStore> session = kit.open(config);
    session->boot(QStringLiteral("launch"));
    StreamDesk &stream = session->stream();
    ASSERT_TRUE(runUntil([&] { return stream.boundVideoPort() != 0 && stream.boundControlPort() != 0; }));
    PictureIntake *intake = session->controller<PictureIntake>();
    LinkState &link = *session->link();
    {
        LoopbackPeer stranger(stream.boundVideoPort(), "127.0.0.3");
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(stranger.send(FrameCodec::encode(frames().portrait.first())));
        ::shutdown(stranger.fd, SHUT_WR);
        EXPECT_TRUE(stranger.closedByDesk());
    }
    EXPECT_EQ(intake->ingress(), 0) << "frames of the stranger taken";

    LoopbackPeer control(stream.boundControlPort(), "127.0.0.2");
    LoopbackPeer video(stream.boundVideoPort(), "127.0.0.2");
    qint64 sent = 0;
    const bool shown = runUntil(
        [&] {
            if (!link.usingSample() && link.frame())
                return true;
            if (intake->ingress() >= sent && video.send(FrameCodec::encode(frames().landscape.first())))
                ++sent;
            return false;
        },
        patienceMs);
    EXPECT_TRUE(shown) << "frames sent: " << sent << ", received: " << intake->ingress();
}

// The phone unplugged or gone: 2 s after the last frame the picture stays, but the board says it
// stopped, the chip no longer reads as live and the rate is gone; the next frame is live again.
TEST(PictureIntake, AStreamThatStopsLeavesItsLastFrameMarkedAsStopped)
{
    IntakeRig rig;
    const auto chip = [&] {
        StatusCluster::Facts facts;
        facts.livePicture = BoardPictureModel::livePicture(rig.link());
        return StatusCluster::linkChip(facts);
    };
    rig.push({frames().landscape.first()});
    ASSERT_TRUE(rig.settle(1));
    EXPECT_EQ(chip(), QStringLiteral("手机")) << "no phone said which it is";
    // Under 2 s on the clock nothing changes, however long the check runs meanwhile.
    rig.time.advance(1.5);
    EXPECT_FALSE(runUntil([&] { return rig.link().pictureStale(); }, 700));
    EXPECT_GT(rig.link().fps(), 0);
    rig.time.advance(0.6);
    ASSERT_TRUE(runUntil([&] { return rig.link().pictureStale(); }, 3000));
    EXPECT_TRUE(rig.link().frame().has_value()) << "the last picture stays";
    EXPECT_FALSE(BoardPictureModel::livePicture(rig.link()));
    EXPECT_TRUE(BoardPictureModel::stoppedPicture(rig.link()));
    EXPECT_EQ(chip(), StatusCluster::notLinked);
    EXPECT_EQ(rig.link().fps(), 0);
    EXPECT_EQ(rig.link().latencyMs(), 0);
    EXPECT_EQ(rig.link().linkStatus(), HintBook::pictureStopped);
    EXPECT_EQ(traceLines(rig.kit.env).filter(QStringLiteral("picture stale")).size(), 1);

    rig.push({frames().landscape.at(1)});
    ASSERT_TRUE(rig.settle(2));
    EXPECT_FALSE(rig.link().pictureStale());
    EXPECT_TRUE(BoardPictureModel::livePicture(rig.link()));
    EXPECT_FALSE(BoardPictureModel::stoppedPicture(rig.link()));

    // An imported picture is no stream: it is never marked, whatever the clock says.
    rig.link().setStaticImportActive(true);
    rig.time.advance(5);
    EXPECT_FALSE(runUntil([&] { return rig.link().pictureStale(); }, 700));
    EXPECT_TRUE(BoardPictureModel::livePicture(rig.link()));
}

TEST(PictureIntake, KeepsTheLastFrameOnlyWhenDebugPicturesAreOn)
{
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        IntakeRig rig;
        if (on)
            rig.kit.env.set("ZIZIVIZO_DEBUG_PICTURES", QStringLiteral("1"));
        rig.arrival(frames().landscape.first());
        ASSERT_TRUE(rig.settle(1));
        QFile copy(DebugPictures::path(QStringLiteral("zizivizo-live.jpg")));
        EXPECT_EQ(copy.exists(), on);
        if (on) {
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            EXPECT_EQ(copy.readAll(), frames().landscape.first());
            EXPECT_EQ(copy.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        }
    }
}

TEST(PictureIntake, HandsAreLookedForOneAtATimeAndNoMoreOftenThanTheirInterval)
{
    struct Case {
        const char *name;
        qint64 handCount;
        double gap;
        bool looksAgain;
    };
    const Case cases[] = {
        {"hands in view, 0.02 s", 1, 0.02, false},
        {"hands in view, 0.04 s", 1, 0.04, true},
        {"no hands, 0.04 s", 0, 0.04, false},
        {"no hands, 0.09 s", 0, 0.09, true},
    };
    const QImage picture = QImage::fromData(frames().landscape.first());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IntakeRig rig;
        int looks = 0;
        QObject::connect(rig.intake, &PictureIntake::handsTracked, [&looks] { ++looks; });
        rig.intake->accept(picture, std::nullopt, std::nullopt);
        EXPECT_TRUE(rig.session->picture().seeingHands);
        // While that look is out, no picture starts another: still one result.
        rig.intake->accept(picture, std::nullopt, std::nullopt);
        ASSERT_TRUE(runUntil([&] { return looks == 1; }, patienceMs));
        EXPECT_FALSE(rig.session->picture().seeingHands);
        // As if that look had found this many hands (the test's pictures hold none).
        rig.session->hands()->setHandCount(c.handCount);
        rig.time.advance(c.gap);
        rig.intake->accept(picture, std::nullopt, std::nullopt);
        EXPECT_EQ(rig.session->picture().seeingHands, c.looksAgain);
        if (c.looksAgain) {
            ASSERT_TRUE(runUntil([&] { return looks == 2; }, patienceMs));
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(looks, c.looksAgain ? 2 : 1);
    }
}

TEST(PictureIntake, APictureSettingChangeShowsTheSamePictureAgainTurned)
{
    IntakeRig rig;
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::white);
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    rig.intake->accept(picture, std::nullopt, std::nullopt);
    ASSERT_TRUE(rig.settle(1));
    const qint64 token = rig.session->picture().liveOrientToken;
    rig.session->records()->editSettings([](DeskSettings &s) { s.autoCut = !s.autoCut; });
    EXPECT_EQ(rig.session->picture().liveOrientToken, token) << "not a picture setting";
    rig.session->records()->editSettings([](DeskSettings &s) { s.rotation = 90; });
    EXPECT_EQ(rig.session->picture().liveOrientToken, token + 1);
    EXPECT_EQ(rig.link().frame()->size(), QSize(20, 40));
    EXPECT_EQ(rig.link().frameWidth(), 20);
    EXPECT_EQ(QColor(rig.link().frame()->pixel(19, 0)), QColor(Qt::red));
    EXPECT_EQ(rig.published(), 1) << "not a new live picture";
}

TEST(PictureIntake, EndingAnImportCanBringTheSamplePageBack)
{
    IntakeRig rig;
    int samplePages = 0;
    QObject::connect(rig.intake, &PictureIntake::samplePageWanted, [&samplePages] { ++samplePages; });
    rig.intake->clearStaticImport(true);
    EXPECT_EQ(samplePages, 0) << "no import, nothing to end";

    const QImage imported = QImage::fromData(frames().landscape.first());
    rig.link().setUsingSample(false);
    rig.link().setStaticImportActive(true);
    rig.session->picture().staticImportFrame = imported;
    rig.link().setFrame(imported);
    rig.session->hands()->setBoxes({QuestionBox::make(QRectF(0.1, 0.1, 0.3, 0.3), QStringLiteral("mouse"))});
    rig.session->hands()->setHandCount(2);
    rig.intake->clearStaticImport(true);
    EXPECT_FALSE(rig.link().staticImportActive());
    EXPECT_FALSE(rig.session->picture().staticImportFrame.has_value());
    EXPECT_TRUE(rig.link().usingSample());
    ASSERT_TRUE(rig.link().frame().has_value());
    EXPECT_EQ(rig.link().frame()->size(), QSize(1280, 720)) << "the sample page is back";
    EXPECT_TRUE(rig.session->hands()->boxes().isEmpty());
    EXPECT_EQ(rig.session->hands()->handCount(), 0);
    EXPECT_EQ(samplePages, 1);

    // Without the sample page, the next live picture simply replaces the import.
    rig.link().setStaticImportActive(true);
    rig.session->picture().staticImportFrame = imported;
    rig.intake->clearStaticImport(false);
    EXPECT_FALSE(rig.link().staticImportActive());
    EXPECT_EQ(samplePages, 1);
}
