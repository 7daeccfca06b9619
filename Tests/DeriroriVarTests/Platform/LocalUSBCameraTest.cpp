/*
 * Checks the camera's frame limit, its handling of empty frames and unknown devices, and the
 * access probe, all without a real camera. Frames are made in memory and handed straight to
 * deliver(), with a clock that the test sets by hand, while callbacks collect pictures, starts and
 * failures. Results are read after events have been processed, since failures are reported after
 * reopen() has returned.
 */
#include "Platform/LocalUSBCamera.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <atomic>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// One BGRA camera frame of a single colour.
QVideoFrame cameraFrame(QColor colour)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(64, 48), QVideoFrameFormat::Format_BGRA8888));
    // A failed mapping gives back an invalid frame, which the caller catches with isValid().
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    // rgba() packs the colour as 0xAARRGGBB, which lies in memory as B, G, R, A on a little-endian
    // machine and so matches the frame format.
    const quint32 pixel = colour.rgba();
    for (int y = 0; y < frame.height(); ++y) {
        // Rows are stepped by bytesPerLine, not by width times four, because a row may end in
        // padding.
        auto *row = reinterpret_cast<quint32 *>(frame.bits(0) + y * frame.bytesPerLine(0));
        for (int x = 0; x < frame.width(); ++x)
            row[x] = pixel;
    }
    frame.unmap();
    return frame;
}

// A camera on a clock that only the test moves, counting what it hands over.
struct Camera {
    // Declared before the camera because the camera's clock reads it, and atomic so that it may be
    // read from another thread.
    std::atomic<qint64> ms{2'000'000};
    LocalUSBCamera camera{LocalUSBCamera::Config{Clock{[] { return QDateTime(); }, [this] { return ms.load(); }}, 8000}};
    QList<QImage> pictures;
    QStringList started;
    QStringList failed;
    Camera()
    {
        camera.onFrame = [this](const QImage &picture) { pictures.append(picture); };
        camera.onStarted = [this](const QString &id) { started.append(id); };
        camera.onFailed = [this](const QString &id) { failed.append(id); };
    }
};

} // namespace

TEST(LocalUSBCamera, LetsThroughAtMostOneFrameIn50Ms)
{
    struct Case {
        const char *name;
        int fps;
        int delivered; // of one second of frames
    };
    // The gap is measured from the last frame let through. At 25 fps frames come 40 ms apart, so
    // the one at 40 is dropped and the one at 80 passes; that keeps frames 0, 2, up to 24, which
    // is 13. At 60 fps the fourth frame arrives at exactly 50 ms and passes, giving 60 / 3 = 20.
    const Case cases[] = {
        {"10 fps all pass", 10, 10},
        {"20 fps, exactly 50 ms apart, all pass", 20, 20},
        {"25 fps: every second one", 25, 13},
        {"30 fps: every second one, 15 a second", 30, 15},
        {"60 fps: every third one, 20 a second", 60, 20},
    };
    const QVideoFrame frame = cameraFrame(QColor(30, 160, 90));
    ASSERT_TRUE(frame.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Camera cam;
        const qint64 start = cam.ms;
        for (int k = 0; k < c.fps; ++k) {
            // Each time is worked out from the start, so rounding doesn't add up. At 60 fps frame
            // 3 lands on 50 ms; adding a rounded 17 three times would give 51.
            cam.ms = start + qRound64(k * 1000.0 / c.fps);
            cam.camera.deliver(frame);
        }
        QCoreApplication::processEvents();
        ASSERT_EQ(cam.pictures.size(), c.delivered);
        EXPECT_EQ(cam.pictures.first().size(), QSize(64, 48));
        EXPECT_EQ(cam.pictures.first().pixelColor(10, 10), QColor(30, 160, 90));
    }
}

TEST(LocalUSBCamera, AnEmptyFrameIsDroppedSilently)
{
    Camera cam;
    // A default-built frame holds no picture and must not reach the callback.
    cam.camera.deliver(QVideoFrame());
    QCoreApplication::processEvents();
    EXPECT_TRUE(cam.pictures.isEmpty());
}

TEST(LocalUSBCamera, AnUnknownCameraFailsOnceAndLeavesItIdle)
{
    TestEnvironment env;
    Camera cam;
    cam.camera.stop(); // while idle: nothing
    cam.camera.reopen(QStringLiteral("/dev/video-not-attached"));
    // The failure has to arrive through the event loop, so a caller can finish its own work before
    // onFailed runs.
    EXPECT_TRUE(cam.failed.isEmpty()); // reopen returns at once
    ASSERT_TRUE(runUntil([&] { return !cam.failed.isEmpty(); }));
    // Another round of events would bring out a second failure for the same id, which the exact
    // list below would catch.
    QCoreApplication::processEvents();
    EXPECT_EQ(cam.failed, QStringList{QStringLiteral("/dev/video-not-attached")});
    EXPECT_TRUE(cam.started.isEmpty());
    EXPECT_EQ(cam.camera.running(), std::nullopt);
    // Passes when the trace file is missing or empty: this failure is reported by the callback
    // alone.
    EXPECT_FALSE(QFile::exists(env.tracePath()) && QFile(env.tracePath()).size() > 0);

    // A second unknown one after the first: again one failure, for that id.
    cam.camera.reopen(QStringLiteral("usb-9999"));
    ASSERT_TRUE(runUntil([&] { return cam.failed.size() == 2; }));
    EXPECT_EQ(cam.failed.last(), QStringLiteral("usb-9999"));
    EXPECT_EQ(cam.camera.running(), std::nullopt);
}

TEST(LocalUSBCamera, AccessIsAllowedForADeviceThatOpens)
{
    QTemporaryDir dir;
    QFile device(dir.filePath(QStringLiteral("video0")));
    // An empty ordinary file is enough here, because the probe's answer depends on whether the
    // path opens, not on what is behind it.
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    device.close();
    struct Case {
        const char *name;
        QString id;
        CameraAccess access;
    };
    // A path that doesn't exist is Missing, but an id that isn't a path is Allowed, although no
    // file of that name was made.
    const Case cases[] = {
        {"a device that opens", device.fileName(), CameraAccess::Allowed},
        {"no such device", dir.filePath(QStringLiteral("video9")), CameraAccess::Missing},
        {"an id that is no path", QStringLiteral("usb-0c45:6366"), CameraAccess::Allowed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CameraAccessCheck::probe(c.id), c.access);
    }
}
