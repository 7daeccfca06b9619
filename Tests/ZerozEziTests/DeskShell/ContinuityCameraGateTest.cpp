/*
 * Checks the rules that keep a phone's camera, as offered by the operating system, out of the list
 * of local cameras. blocksPhone judges one device, allowed builds the picker list from the devices
 * that pass, and resolved checks a saved choice against the devices present now. The saved text
 * has the form the picker hands out, "phone" or "cam:" plus the device id, and whatever cannot be
 * honoured falls back to "phone".
 */
#include "DeskShell/ContinuityCameraGate.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {
CaptureDeviceFace camera(const QString &id, const QString &name)
{
    // The order is id, type, name, model and the system's own flag. Type, model and flag are
    // harmless here, so only the name can get such a device blocked.
    return {id, QStringLiteral("USB"), name, QStringLiteral("UVC Camera VendorID_1133"), false};
}
}

TEST(ContinuityCameraGate, BlocksThePhoneSeenThroughTheSystem)
{
    struct Case { const char *name; CaptureDeviceFace device; bool blocked; };
    // One sign is enough: the type, the flag, or words in name and model in any case. Those two
    // are looked at together, so "desk" in one and "view" in the other still match.
    const Case cases[] = {
        {"ordinary webcam", camera(QStringLiteral("A"), QStringLiteral("Logitech BRIO")), false},
        {"iPhone in the name, any case", camera(QStringLiteral("B"), QStringLiteral("小明的IPHONE 摄像头")), true},
        {"desk view in the model", {QStringLiteral("C"), QStringLiteral("USB"), QStringLiteral("Cam"), QStringLiteral("DeskView1,1"), false}, true},
        {"continuity in the type", {QStringLiteral("D"), QStringLiteral("AVCaptureDeviceTypeContinuityCamera"), QStringLiteral("Cam"), QString(), false}, true},
        {"desk view words in the name", camera(QStringLiteral("E"), QStringLiteral("Desk View Camera")), true},
        {"flagged by the system", {QStringLiteral("F"), QStringLiteral("USB"), QStringLiteral("Cam"), QString(), true}, true},
        {"words split across name and model", {QStringLiteral("G"), QStringLiteral("USB"), QStringLiteral("desk"), QStringLiteral("view"), false}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContinuityCameraGate::blocksPhone(c.device), c.blocked);
    }
}

TEST(ContinuityCameraGate, PickerList)
{
    const VideoChoice phone{QStringLiteral("phone"), QStringLiteral("手机有线画面")};
    // The phone entry is there even without any device, so the picker is never empty.
    EXPECT_EQ(ContinuityCameraGate::allowed({}), QList<VideoChoice>{phone});
    const QList<CaptureDeviceFace> devices{
        camera(QStringLiteral("B"), QStringLiteral("iPhone Camera")),
        camera(QStringLiteral("A"), QStringLiteral("  FaceTime HD Camera\n")),
        camera(QStringLiteral("C"), QStringLiteral(" \t")),
    };
    // The phone comes first and the rest keep their device order. B is dropped as a phone, names
    // are trimmed, and a name of nothing but blanks gets a general label.
    EXPECT_EQ(ContinuityCameraGate::allowed(devices),
              (QList<VideoChoice>{phone,
                                  {QStringLiteral("cam:A"), QStringLiteral("FaceTime HD Camera")},
                                  {QStringLiteral("cam:C"), QStringLiteral("本机摄像头")}}));
}

TEST(ContinuityCameraGate, SavedSourceStaysOnlyWhileValid)
{
    const QList<CaptureDeviceFace> devices{
        camera(QStringLiteral("A"), QStringLiteral("Logitech BRIO")),
        camera(QStringLiteral("B"), QStringLiteral("iPhone Camera")),
    };
    struct Case { const char *name; QString saved; QList<CaptureDeviceFace> devices; QString expected; };
    // The saved text is trimmed first, then the prefix must match exactly, case included. A camera
    // that is present but blocked, such as cam:B, counts the same as one that is gone.
    const Case cases[] = {
        {"present camera", QStringLiteral("cam:A"), devices, QStringLiteral("cam:A")},
        {"blanks around it", QStringLiteral("  cam:A\n"), devices, QStringLiteral("cam:A")},
        {"camera gone", QStringLiteral("cam:A"), {}, QStringLiteral("phone")},
        {"the phone's own camera", QStringLiteral("cam:B"), devices, QStringLiteral("phone")},
        {"phone with blanks", QStringLiteral(" phone "), devices, QStringLiteral("phone")},
        {"empty", QString(), devices, QStringLiteral("phone")},
        {"other prefix", QStringLiteral("usb:A"), devices, QStringLiteral("phone")},
        {"prefix case matters", QStringLiteral("CAM:A"), devices, QStringLiteral("phone")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContinuityCameraGate::resolved(c.saved, c.devices), c.expected);
    }
}
