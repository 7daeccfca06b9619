/*
 * Tests how cameras become the rows of the video source picker, and how a saved choice is cleaned
 * up. A scan asks the camera directory for access, lists the devices, drops the phone's own camera
 * and writes one trace line that sums up the result. A fake directory supplies chosen devices in
 * the first tests, and the last one goes through the system's real directory.
 */
#include "Imaging/VideoSourceBook.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// A directory with settable access and devices, which counts its listings so a test can prove that
// a refused scan did not look at the devices.
class FakeCameras : public CameraDirectory {
public:
    Access granted = Access::Authorized;
    QList<CaptureDeviceFace> devices;
    // Mutable because faces() is const in the interface and still has to count.
    mutable int listings = 0;
    Access access() const override { return granted; }
    QList<CaptureDeviceFace> faces() const override
    {
        ++listings;
        return devices;
    }
};

QString trace(const TestEnvironment &te)
{
    QFile file(te.tracePath());
    // A trace file that cannot be opened reads as an empty string, so a missing line shows up as a
    // failed comparison and not as a crash.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The last field is the continuity flag. It is true for this device alone, and this is the one the
// scans below block.
const CaptureDeviceFace iPhone{QStringLiteral("AA-11"), QStringLiteral("External"), QStringLiteral("小明的 iPhone 相机"),
                               QStringLiteral("iPhone15,2"), true};
const CaptureDeviceFace webcam{QStringLiteral("usb-046d:0825"), QStringLiteral("External"), QStringLiteral("USB Camera"),
                               QString(), false};
// The name is only blanks, so its row must fall back to the general label 本机摄像头 instead of showing
// an empty line.
const CaptureDeviceFace unnamed{QStringLiteral("video2"), QStringLiteral("BuiltInWideAngleCamera"), QStringLiteral("  "),
                                QString(), false};

}

TEST(VideoSourceBook, RefusedAccessFailsBeforeListing)
{
    for (auto access : {CameraDirectory::Access::Denied, CameraDirectory::Access::Restricted}) {
        TestEnvironment te;
        FakeCameras cameras;
        cameras.granted = access;
        cameras.devices = {webcam};
        // A webcam is present, so the empty row list comes from the refusal and not from a lack of
        // devices.
        EXPECT_EQ(VideoSourceBook::scan(cameras), (VideoSourceBook::Scan{{}, VideoSourceBook::ScanError::Denied}));
        EXPECT_EQ(cameras.listings, 0);
        EXPECT_EQ(trace(te), QStringLiteral("status video scan denied\n"));
    }
}

TEST(VideoSourceBook, ScanKeepsCamerasThatAreNotThePhone)
{
    struct Case {
        const char *name;
        QList<CaptureDeviceFace> devices;
        CameraDirectory::Access access = CameraDirectory::Access::Authorized;
        QList<VideoSourceChoice> rows;
        QString line;
    };
    const Case cases[] = {
        {"only the phone's camera", {iPhone}, CameraDirectory::Access::Authorized, {},
         QStringLiteral("status video scan kept=0 blocked=1 continuity=1 blocked_names=小明的 iPhone 相机 kept_names=\n")},
        {"not asked yet still lists", {webcam, iPhone, unnamed}, CameraDirectory::Access::NotDetermined,
         {{QStringLiteral("cam:usb-046d:0825"), QStringLiteral("USB Camera")}, {QStringLiteral("cam:video2"), QStringLiteral("本机摄像头")}},
         QStringLiteral("status video scan kept=2 blocked=1 continuity=1 blocked_names=小明的 iPhone 相机 "
                        "kept_names=USB Camera|本机摄像头\n")},
        {"no cameras", {}, CameraDirectory::Access::Authorized, {},
         QStringLiteral("status video scan kept=0 blocked=0 continuity=0 blocked_names= kept_names=\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own environment: the trace is compared whole, and a line left by an
        // earlier case would break the match.
        TestEnvironment te;
        FakeCameras cameras;
        cameras.granted = c.access;
        cameras.devices = c.devices;
        // No error is set even when no row is left: an empty list is a valid scan, unlike refused
        // access.
        EXPECT_EQ(VideoSourceBook::scan(cameras), (VideoSourceBook::Scan{c.rows, std::nullopt}));
        EXPECT_EQ(trace(te), c.line);
    }
}

TEST(VideoSourceBook, NormalizedAndPlaceholder)
{
    const VideoSourceChoice phone{QStringLiteral("phone"), QStringLiteral("手机有线画面")};
    struct Case { const char *name; QString saved; QString normal; QList<VideoSourceChoice> rows; };
    const Case cases[] = {
        {"a camera wrapped in blanks", QStringLiteral("  cam:usb-1 \n"), QStringLiteral("cam:usb-1"),
         {phone, {QStringLiteral("cam:usb-1"), QStringLiteral("本机摄像头")}}},
        {"empty", QString(), QStringLiteral("phone"), {phone}},
        {"phone", QStringLiteral("phone"), QStringLiteral("phone"), {phone}},
        {"the prefix is case-sensitive", QStringLiteral("Cam:usb-1"), QStringLiteral("phone"), {phone}},
        {"anything else", QStringLiteral("usb-1"), QStringLiteral("phone"), {phone}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Blanks around the value are trimmed before the prefix is tested, so "  cam:usb-1 \n" is
        // kept as "cam:usb-1", while "Cam:usb-1" and "usb-1" fall back to "phone".
        EXPECT_EQ(VideoSourceBook::normalized(c.saved), c.normal);
        // The rows are built from the saved value without any scan, which is why the camera row
        // carries the general label and not the device's name.
        EXPECT_EQ(VideoSourceBook::placeholder(c.saved), c.rows);
    }
}

TEST(VideoSourceBook, SystemCamerasAreListedWithKnownTypes)
{
    TestEnvironment te;
    SystemCameras cameras;
    EXPECT_EQ(cameras.access(), CameraDirectory::Access::Authorized);
    const QStringList types = VideoSourceBook::deviceTypes();
    EXPECT_EQ(types, (QStringList{QStringLiteral("BuiltInWideAngleCamera"), QStringLiteral("External")}));
    // The machine may have no camera at all; the loop then checks nothing and the scan below must
    // still succeed.
    for (const CaptureDeviceFace &face : cameras.faces()) {
        EXPECT_FALSE(face.id.isEmpty());
        EXPECT_TRUE(types.contains(face.type));
        EXPECT_FALSE(face.continuity);
    }
    const auto scan = VideoSourceBook::scan(cameras);
    EXPECT_FALSE(scan.error);
    // Only the start is fixed, as the counts and names depend on the machine.
    EXPECT_TRUE(trace(te).startsWith(QStringLiteral("status video scan kept=")));
}
