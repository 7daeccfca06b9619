/*
 * Checks how a question gets its own crop of a full-size still from the phone. A request sends the
 * phone one message, leaves a waiter in the session's pending slot and asks the later hook for a
 * time limit; the reply or the limit then ends it through the done callback. The rig keeps those
 * limits in hand, so a test decides which of the two comes first. A usable reply is worked on off
 * the test's thread, so the tests pump events until an outcome arrives. The last test runs the
 * same road over a fake cable instead of a direct reply.
 */
#include "PictureFakes.h"

#include "Capture/QuestionStill.h"
#include "Imaging/DebugPictures.h"
#include "Support/CablePhone.h"
#include "Support/MainThread.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SteppedClock.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "Transport/StreamDesk.h"
#include "Transport/USBMux.h"

#include <QFile>
#include <QImageReader>
#include <QBuffer>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Reads the size through the image reader, which takes it from the header, so the crop is measured
// without decoding its pixels.
QSize sizeOf(const QByteArray &jpeg)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

// The question road's end of a still request: what came back, and how often.
struct Outcomes {
    // A list and not a single value, so a second answer to the same request shows. An empty list
    // means no answer yet, while a nullopt entry means the request ended with nothing.
    QList<std::optional<QByteArray>> got;
    QuestionStillFetch::Done done()
    {
        // The callback points back at this object, so an Outcomes must stay where it is until the
        // last callback has run.
        return [this](const std::optional<QByteArray> &jpeg) { got.append(jpeg); };
    }
};

// The order of the members matters: the fetch refers to the session, and its hook points into
// later, so both are built before it. For the same reason a rig must not be copied or moved.
struct FetchRig {
    TestEnvironment env;
    FakePictureSession session;
    ManualLater later;
    QuestionStillFetch fetch{session, later.hook()};
    Outcomes outcomes;

    // Keeps just the still and crop lines, in the order they were traced, so a test can compare
    // the whole list without minding other trace output.
    QStringList stillLines() const
    {
        QStringList out;
        for (const QString &line : traceLines(env)) {
            if (line.startsWith(QLatin1String("status still_")) || line.startsWith(QLatin1String("status crop_dump")))
                out << line;
        }
        return out;
    }
    // The phone's reply through the session's waiter, as the clarity desk hands it over.
    void reply(const QByteArray &bytes, bool fallback = false)
    {
        // A failed ASSERT leaves this helper only, not the test that called it. It is here so that
        // an empty waiter is never called.
        ASSERT_TRUE(session.pending.isSet());
        session.pending.take()(bytes, fallback);
    }
    // Waits for at least count outcomes, not exactly count, so one answer too many ends the wait
    // as well and is left for the size checks to catch.
    bool settled(int count = 1)
    {
        return runUntil([&] { return outcomes.got.size() >= count; }, picturePatienceMs);
    }
};

StillTaken boxOnPreview()
{
    StillTaken taken;
    taken.box = QRectF(0.1, 0.15, 0.5, 0.3);
    taken.preview = QSize(1920, 1080);
    taken.previewPicture = StillPictures::textPage(QSize(1920, 1080));
    return taken;
}

} // namespace

TEST(QuestionStillFetch, AsksThePhoneAndCutsTheQuestionOutOfItsStill)
{
    FetchRig rig;
    // Set before the request, as the dump checked further down is only written with this switch
    // on.
    rig.env.set("ZIZIVIZO_DEBUG_PICTURES", QStringLiteral("1"));
    rig.fetch.request(boxOnPreview(), rig.outcomes.done());
    EXPECT_EQ(rig.session.stillRequests(), 1);
    ASSERT_EQ(rig.later.waiting.size(), 1u);
    EXPECT_EQ(rig.later.waiting.front().first, 4500);

    rig.reply(StillPictures::jpegOf(StillPictures::textPage()));
    ASSERT_TRUE(rig.settled());
    ASSERT_TRUE(rig.outcomes.got.first().has_value());
    const QByteArray crop = *rig.outcomes.got.first();
    const QSize size = sizeOf(crop);
    // At full size the padded crop would be about 2339 x 862, so this shows that it was scaled
    // down. At 1600 wide it is about 590 high, and one pixel of rounding there moves the ratio by
    // less than 0.005, well inside the 0.02 allowed below.
    EXPECT_LE(std::max(size.width(), size.height()), 1600);
    // The padded box of a 4032 x 2268 view: 0.5 + 2 x 0.04 of the width, 0.3 + 2 x 0.04 of the height.
    EXPECT_NEAR(double(size.width()) / size.height(), (0.58 * 4032) / (0.38 * 2268), 0.02);
    EXPECT_EQ(rig.stillLines(), (QStringList{QStringLiteral("status still_ask"),
                                             QStringLiteral("status crop_dump bytes=%1 still=1").arg(crop.size())}));

    const QString dump = DebugPictures::path(QStringLiteral("zizivizo-last-crop.jpg"));
    QFile file(dump);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The dump must be the very bytes that were answered, not a second encoding of the same crop.
    EXPECT_EQ(file.readAll(), crop);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dump).constData(), &st), 0);
    // The mask leaves out the file type bits. 0600 means that only the owner can read or write the
    // picture.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The time limit that comes later finds the request answered.
    rig.later.runAll();
    EXPECT_EQ(rig.outcomes.got.size(), 1);
    EXPECT_EQ(rig.stillLines().size(), 2);
}

TEST(QuestionStillFetch, KeepsNoDebugPictureUnlessAskedTo)
{
    FetchRig rig;
    rig.fetch.request(boxOnPreview(), rig.outcomes.done());
    rig.reply(StillPictures::jpegOf(StillPictures::textPage(QSize(1920, 1080))));
    ASSERT_TRUE(rig.settled());
    EXPECT_TRUE(rig.outcomes.got.first().has_value());
    EXPECT_FALSE(QFile::exists(DebugPictures::path(QStringLiteral("zizivizo-last-crop.jpg"))));
}

TEST(QuestionStillFetch, APhoneThatNeverAnswersGivesNothingAtTheTimeLimit)
{
    FetchRig rig;
    rig.fetch.request(boxOnPreview(), rig.outcomes.done());
    // Gives anything already queued its chance to run, so the empty list means more than that
    // nobody looked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.outcomes.got.isEmpty()) << "nothing before the limit";

    rig.later.runAll();
    EXPECT_EQ(rig.outcomes.got, (QList<std::optional<QByteArray>>{std::nullopt}));
    EXPECT_EQ(rig.session.note, QuestionStill::timeoutNote);
    // The limit must take its waiter out too, or a still that comes later would be handed to a
    // request that has already ended.
    EXPECT_FALSE(rig.session.pending.isSet());
    EXPECT_EQ(rig.stillLines(), (QStringList{QStringLiteral("status still_ask"), QStringLiteral("status still_timeout")}));
}

TEST(QuestionStillFetch, UnusableRepliesGiveNothingWithTheirNote)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        bool fallback = false;
        QString note = QuestionStill::badNote;
    };
    const Case cases[] = {
        {"a stand-in for a still", StillPictures::jpegOf(StillPictures::textPage(QSize(1920, 1080))), true},
        {"no bytes", QByteArray(), false, QuestionStill::missingNote},
        {"a PNG", [] {
             QByteArray png;
             QBuffer buffer(&png);
             buffer.open(QIODevice::WriteOnly);
             StillPictures::filled(QSize(64, 64), Qt::white).save(&buffer, "PNG");
             return png;
         }()},
        {"a JPEG start and garbage", QByteArray::fromHex("ffd8ffe0") + QByteArray(300, 'x')},
        {"a black still", StillPictures::jpegOf(StillPictures::filled(QSize(4032, 3024), Qt::black))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FetchRig rig;
        rig.fetch.request(boxOnPreview(), rig.outcomes.done());
        rig.reply(c.bytes, c.fallback);
        ASSERT_TRUE(rig.settled());
        EXPECT_EQ(rig.outcomes.got.first(), std::nullopt);
        EXPECT_EQ(rig.session.note, c.note);
        EXPECT_EQ(rig.stillLines().last(), QStringLiteral("status still_reject fallback=%1 bytes=%2")
                                               .arg(c.fallback ? 1 : 0)
                                               .arg(c.bytes.size()));
        // A rejected reply has ended the request, so the limit running afterwards must not add a
        // second nullopt.
        rig.later.runAll();
        EXPECT_EQ(rig.outcomes.got.size(), 1);
    }
}

TEST(QuestionStillFetch, OverlappingRequestsEachEndOnceAndTheNewerGetsTheStill)
{
    FetchRig rig;
    Outcomes first;
    Outcomes second;
    rig.fetch.request(boxOnPreview(), first.done());
    rig.fetch.request(boxOnPreview(), second.done());
    // The second request sends its own message even though a waiter is already in the slot.
    EXPECT_EQ(rig.session.stillRequests(), 2);

    // The older request's time limit leaves the newer waiter in place.
    auto firstLimit = std::move(rig.later.waiting.front().second);
    // The first limit has been moved out, so its entry goes as well; the runAll further down then
    // meets only the second request's limit.
    rig.later.waiting.erase(rig.later.waiting.begin());
    firstLimit();
    EXPECT_EQ(first.got, (QList<std::optional<QByteArray>>{std::nullopt}));
    ASSERT_TRUE(rig.session.pending.isSet());

    rig.reply(StillPictures::jpegOf(StillPictures::textPage(QSize(1920, 1080))));
    ASSERT_TRUE(runUntil([&] { return !second.got.isEmpty(); }, picturePatienceMs));
    EXPECT_TRUE(second.got.first().has_value());
    rig.later.runAll();
    EXPECT_EQ(first.got.size(), 1);
    EXPECT_EQ(second.got.size(), 1);
}

TEST(QuestionStillFetch, AwaitedFormReturnsTheCrop)
{
    FetchRig rig;
    // The waiter does not exist until fetch() below has started, so the reply is queued and runs
    // once runTask turns the event loop.
    QMetaObject::invokeMethod(
        &rig.fetch, [&] { rig.reply(StillPictures::jpegOf(StillPictures::textPage(QSize(1920, 1080)))); },
        Qt::QueuedConnection);
    const std::optional<QByteArray> crop = runTask(rig.fetch.fetch(boxOnPreview()), picturePatienceMs);
    ASSERT_TRUE(crop.has_value());
    EXPECT_LE(std::max(sizeOf(*crop).width(), sizeOf(*crop).height()), 1600);
}

// The whole road over the cable: the desk's request goes out on the USB control channel, the
// fake phone answers with a large photographed page, the clarity desk hands it to the waiter.
TEST(QuestionStillFetch, TheCablePhonesStillComesBackCroppedOnce)
{
    TestEnvironment env;
    CablePhone cable(StillPictures::jpegOf(StillPictures::textPage()), {4032, 3024});
    FakePhone &phone = cable.phone;
    USBMux &usb = *cable.usb;
    StreamDesk::Config config;
    config.bindAddress = QHostAddress::LocalHost;
    // Port 0 lets the system pick free ports, so the test does not depend on a fixed one being
    // unused.
    config.videoPort = 0;
    config.controlPort = 0;
    config.announce = false;
    StreamDesk desk(&usb, config);

    // Still records each message, and also sends it through the real desk. The desk pointer must
    // be set before the first request, as sendToPhone uses it unchecked.
    struct CableSession : FakePictureSession {
        StreamDesk *desk = nullptr;
        void sendToPhone(const QJsonObject &message) override
        {
            FakePictureSession::sendToPhone(message);
            desk->send(message);
        }
    } session;
    session.desk = &desk;
    SteppedClock clock;
    StillClarityDesk clarity(session, clock.clock);
    QObject receiver;
    desk.messages.onStill = [&](const QByteArray &jpeg, int, int, bool fallback) {
        // The bytes and the flag are captured by value, because the posted call runs after onStill
        // has returned.
        postTo(&receiver, [&clarity, jpeg, fallback] { clarity.deliver(jpeg, fallback); });
    };
    desk.start();
    // The request is sent once and not repeated here, so the control channel must be open at both
    // ends first.
    ASSERT_TRUE(runUntil([&] { return usb.sockets().controlOpen && phone.channels().openControl() == 1; }, picturePatienceMs));

    ManualLater later;
    QuestionStillFetch fetch(session, later.hook());
    Outcomes outcomes;
    fetch.request(boxOnPreview(), outcomes.done());
    ASSERT_TRUE(runUntil([&] { return !outcomes.got.isEmpty(); }, picturePatienceMs));
    // The limit was held back during the wait, so a slow machine cannot turn this into a timeout.
    // Run now, it must find the request answered.
    later.runAll();
    QCoreApplication::processEvents();

    ASSERT_EQ(outcomes.got.size(), 1);
    ASSERT_TRUE(outcomes.got.first().has_value());
    const QSize size = sizeOf(*outcomes.got.first());
    EXPECT_LE(std::max(size.width(), size.height()), 1600);
    EXPECT_GT(size.width(), 0);
    EXPECT_EQ(session.note, QStringLiteral("用了更大的静帧"));
    EXPECT_TRUE(phone.channels().controlLines().contains(R"({"op":"still"})"));
    EXPECT_FALSE(traceLines(env).contains(QStringLiteral("status still_timeout")));
}
