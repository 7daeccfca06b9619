/*
 * Checks the pure functions that turn a snapshot of the desk into trouble codes, a fingerprint and
 * a JSON report. Detection walks the snapshot in stages and returns codes in that order. The
 * fingerprint text joins those codes with a few device facts and is then hashed, so a change in
 * detection also changes fingerprints. Named scenarios from injectSnapshot serve as ready inputs,
 * and other cases edit a default snapshot that is healthy.
 */
#include "Copilot/AiAutomationCopilot.h"
#include "Support/Json.h"
#include "SnapshotEdit.h"
#include "Support/Printers.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace AiAutomationCopilot;

// The order is picture, link, text angle, voice, then the counters of user actions. In the picture
// stage the computer-camera test comes before the black test: with a P30 attached, pc_local_cam as
// source and brightness 1, only the camera code is reported. Without a phone the same brightness
// gives the black code. Black means below 15, so 14.9 counts and 15 does not.
TEST(AiAutomationCopilot, DetectsAnomaliesInStageOrder)
{
    struct Case { const char *name; SnapshotEdit edit; QStringList expected; };
    // The link cases depend on when a channel counts as closed: streamConnected is false, or fps
    // is 0. A dark picture is then not reported. The default device type is treated as an iPhone,
    // as is the brand Apple in capitals. Otherwise an attached phone, known by brand or model,
    // gives the charge-only code if adb is not authorised and the unreachable-port code if it is.
    // With no phone attached it takes two retries to report that port.
    const Case cases[] = {
        {"default desk is healthy", {}, {}},
        {"black picture", [](SnapshotInput &s) { s.brightnessMean = 14.9; }, {"SILENT_PARADOX_BLACK_FRAME"}},
        {"brightness 15 is not black", [](SnapshotInput &s) { s.brightnessMean = 15; }, {}},
        {"computer camera while a phone is attached",
         [](SnapshotInput &s) { s.usbDeviceModel = "P30"; s.activeVideoSource = "pc_local_cam"; s.brightnessMean = 1; },
         {"SILENT_PARADOX_PC_WEBCAM_INSTEAD_OF_PHONE"}},
        {"computer camera without a phone falls to the black test",
         [](SnapshotInput &s) { s.activeVideoSource = "cam:0"; s.brightnessMean = 1; }, {"SILENT_PARADOX_BLACK_FRAME"}},
        {"camera words are case-sensitive",
         [](SnapshotInput &s) { s.usbDeviceBrand = "HUAWEI"; s.activeVideoSource = "CAM:0"; }, {}},
        {"open channel with no frames counts as closed: iPhone",
         [](SnapshotInput &s) { s.fps = 0; s.brightnessMean = 0; }, {"IOS_CONNECTED_BUT_STREAM_NOT_OPEN"}},
        {"closed channel with the default type is an iPhone whatever the brand",
         [](SnapshotInput &s) { s.streamConnected = false; s.usbDeviceBrand = "HUAWEI"; },
         {"IOS_CONNECTED_BUT_STREAM_NOT_OPEN"}},
        {"brand Apple in capitals",
         [](SnapshotInput &s) { s.streamConnected = false; s.usbDeviceType = "android"; s.usbDeviceBrand = "APPLE"; },
         {"IOS_CONNECTED_BUT_STREAM_NOT_OPEN"}},
        {"type IOS in capitals", [](SnapshotInput &s) { s.streamConnected = false; s.usbDeviceType = "IOS"; },
         {"IOS_CONNECTED_BUT_STREAM_NOT_OPEN"}},
        {"android charge-only",
         [](SnapshotInput &s) { s.streamConnected = false; s.usbDeviceType = "android"; s.usbDeviceModel = "P30"; s.adbAuthorized = false; },
         {"ANDROID_USB_CHARGE_ONLY_NO_ADB"}},
        {"android authorised but no stream",
         [](SnapshotInput &s) { s.streamConnected = false; s.usbDeviceType = "android"; s.usbDeviceBrand = "vivo"; },
         {"STREAM_PORT_UNREACHABLE"}},
        {"no phone, one retry", [](SnapshotInput &s) { s.streamConnected = false; s.usbDeviceType = "android"; s.linkRetryCount = 1; }, {}},
        {"no phone, two retries",
         [](SnapshotInput &s) { s.streamConnected = false; s.usbDeviceType = "android"; s.linkRetryCount = 2; },
         {"STREAM_PORT_UNREACHABLE"}},
        {"text at 90", [](SnapshotInput &s) { s.ocrDetectedTextDeg = 90; }, {"SILENT_PARADOX_POSE_ROTATION_MISMATCH"}},
        {"text at 270", [](SnapshotInput &s) { s.ocrDetectedTextDeg = 270; }, {"SILENT_PARADOX_POSE_ROTATION_MISMATCH"}},
        {"text at 0", [](SnapshotInput &s) { s.ocrDetectedTextDeg = 0; }, {}},
        {"text at 360", [](SnapshotInput &s) { s.ocrDetectedTextDeg = 360; }, {}},
        {"text at -90", [](SnapshotInput &s) { s.ocrDetectedTextDeg = -90; }, {}},
        {"microphone permission hides the rest of the voice stage",
         [](SnapshotInput &s) { s.micPermissionOk = false; s.strategyReady = false; s.activeSpeakerName = "HDMI"; s.repeatedTtsClicks = 5; },
         {"SPEECH_MIC_PERMISSION_MISSING"}},
        {"strategy not ready", [](SnapshotInput &s) { s.strategyReady = false; }, {"SPEECH_STRATEGY_NOT_READY"}},
        {"monitor speaker, one press", [](SnapshotInput &s) { s.activeSpeakerName = "LG UltraFine"; s.repeatedTtsClicks = 1; }, {}},
        {"monitor speaker, two presses",
         [](SnapshotInput &s) { s.activeSpeakerName = "lg ULTRA fine"; s.repeatedTtsClicks = 2; },
         {"SILENT_PARADOX_MONITOR_NO_SPEAKER"}},
        {"counters below their thresholds",
         [](SnapshotInput &s) { s.repeatedBoxCancels = 2; s.manualRotateClicks = 2; s.repeatedEmptyAsr = 1; }, {}},
        {"counters at their thresholds",
         [](SnapshotInput &s) { s.repeatedBoxCancels = 3; s.manualRotateClicks = 3; s.repeatedEmptyAsr = 2; },
         {"USER_FRUSTRATION_BOX_DRAW_FAILING", "USER_FRUSTRATION_VOICE_EMPTY_ASR", "USER_FRUSTRATION_REPEATED_ROTATE"}},
        {"six codes at once in stage order",
         [](SnapshotInput &s) {
             // The missing permission silences the other voice checks, but the empty-recognition
             // counter belongs to the user stage and is still reported. The counters come out as
             // box, voice, rotate, whatever order they are set in.
             s.brightnessMean = 2; s.ocrDetectedTextDeg = 180; s.micPermissionOk = false;
             s.repeatedBoxCancels = 4; s.repeatedEmptyAsr = 3; s.manualRotateClicks = 5;
         },
         {"SILENT_PARADOX_BLACK_FRAME", "SILENT_PARADOX_POSE_ROTATION_MISMATCH", "SPEECH_MIC_PERMISSION_MISSING",
          "USER_FRUSTRATION_BOX_DRAW_FAILING", "USER_FRUSTRATION_VOICE_EMPTY_ASR", "USER_FRUSTRATION_REPEATED_ROTATE"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detectAnomalies(editedSnapshot(c.edit)), c.expected);
    }
}

TEST(AiAutomationCopilot, SuspectsMonitorSpeakers)
{
    struct Case { const char *name; QString device; bool expected; };
    // Names match on a part of the text and without regard to case. "Dell U2720Q" contains "dell
    // u", while "DELLU2720" lacks the blank and passes as an ordinary speaker.
    const Case cases[] = {
        {"built-in", "Built-in Output", false},
        {"hdmi inside a longer name", "NVIDIA High Definition Audio HDMI", true},
        {"displayport", "DisplayPort 1", true},
        {"studio display", "Studio Display Speakers", true},
        {"dell u needs the blank", "DELLU2720", false},
        {"dell u", "Dell U2720Q", true},
        {"lg ultra in mixed case", "Lg UlTrAFine", true},
        {"headphones", "外接耳机", false},
        {"empty", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSuspectedMonitorSpeaker(c.device), c.expected);
    }
}

TEST(AiAutomationCopilot, MasksSerials)
{
    struct Case { const char *name; QString serial; QString expected; };
    // The serial is trimmed first, and only one longer than four characters is masked: C39XK12 has
    // seven, so it keeps XK12 behind four stars, while AB12 stays as it is. The thumb with its
    // skin tone is two code points but counts as one character. That makes six characters in the
    // longer case, of which the last four remain, and an emoji is never cut in half.
    const Case cases[] = {
        {"seven characters with blanks", " C39XK12\n", "****XK12"},
        {"five characters", "ABCDE", "****BCDE"},
        {"four characters", "AB12", "AB12"},
        {"empty", "", ""},
        {"counted as characters, not units", "序列号👍🏽甲乙", "****号👍🏽甲乙"},
        {"four characters of which one is two units", "a👍🏽bc", "a👍🏽bc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(maskSerial(c.serial), c.expected);
    }
}

// Expected digests were computed with `printf '%s' <text> | sha256sum | cut -c1-16`.
TEST(AiAutomationCopilot, FingerprintIsTheSha256PrefixOfItsText)
{
    struct Case { const char *name; SnapshotInput input; QString text; QString digest; };
    // The text has six fields: codes, brand, model, video source, text angle and speaker. Codes
    // are joined by commas and the fields by bars, and missing names leave their fields empty,
    // which is why the healthy default starts with three bars. Order, separators and UTF-8
    // encoding all feed the hash, so altering one of them changes the digests here.
    const Case cases[] = {
        {"default", SnapshotInput(), "|||phone_usb|0|Built-in Output", "0dee6685dd2b8706"},
        {"black", injectSnapshot("black"), "SILENT_PARADOX_BLACK_FRAME|||phone_usb|0|Built-in Output", "e73d56e983121418"},
        {"webcam", injectSnapshot("webcam"),
         "SILENT_PARADOX_PC_WEBCAM_INSTEAD_OF_PHONE|HUAWEI|VOG-AL00 (P30)|cam:0|0|Built-in Output", "a390b7e7cd7bc311"},
        {"upside", injectSnapshot("upside"), "SILENT_PARADOX_POSE_ROTATION_MISMATCH|||phone_usb|180|Built-in Output",
         "8058dc595d62a1bf"},
        {"iphone", injectSnapshot("iphone"), "IOS_CONNECTED_BUT_STREAM_NOT_OPEN|Apple|iPhone 11|none|0|Built-in Output",
         "6bef6de67caa64e0"},
        {"hdmi", injectSnapshot("hdmi"),
         "SILENT_PARADOX_MONITOR_NO_SPEAKER|||phone_usb|0|DELL U2720Q (NVIDIA High Definition Audio HDMI)",
         "c1efd5202fecce6f"},
        {"non-ASCII names are hashed as UTF-8",
         editedSnapshot([](SnapshotInput &s) { s.usbDeviceBrand = "华为"; s.usbDeviceModel = "Mate 60"; s.activeVideoSource = "cam:0"; s.activeSpeakerName = "扬声器"; }),
         "SILENT_PARADOX_PC_WEBCAM_INSTEAD_OF_PHONE|华为|Mate 60|cam:0|0|扬声器", "c18e6b46d514579c"},
        {"several codes joined by commas",
         editedSnapshot([](SnapshotInput &s) { s.brightnessMean = 3; s.ocrDetectedTextDeg = 90; s.micPermissionOk = false; s.repeatedBoxCancels = 3; }),
         "SILENT_PARADOX_BLACK_FRAME,SILENT_PARADOX_POSE_ROTATION_MISMATCH,SPEECH_MIC_PERMISSION_MISSING,"
         "USER_FRUSTRATION_BOX_DRAW_FAILING|||phone_usb|90|Built-in Output",
         "7c4ab96bdef8d4cc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fingerprintText(c.input), c.text);
        // Five bars mean six fields, so an empty field must still keep its place.
        EXPECT_EQ(fingerprintText(c.input).count(u'|'), 5);
        EXPECT_EQ(computeFingerprint(c.input), c.digest);
    }
}

TEST(AiAutomationCopilot, FingerprintIgnoresFactsThatCauseNoNewCode)
{
    SnapshotInput a = injectSnapshot("black");
    SnapshotInput b = a;
    // Frame rate, brightness and serial are not part of the text. Brightness 9 is still black and
    // one press is below the limit of two, so the codes stay the same and so does the digest.
    b.fps = 29;
    b.brightnessMean = 9;
    b.usbDeviceSerial = "C39XK12";
    b.repeatedTtsClicks = 1;
    EXPECT_EQ(computeFingerprint(a), computeFingerprint(b));
    b.repeatedEmptyAsr = 2; // a new code
    EXPECT_NE(computeFingerprint(a), computeFingerprint(b));
}

TEST(AiAutomationCopilot, InjectsScenarios)
{
    struct Case { const char *word; QStringList codes; };
    // A word must match as a whole, in any letter case. "webcams" and "upside down" with a blank
    // are therefore unknown, although "webcam" and "UPSIDE_DOWN" are known.
    const Case cases[] = {
        {"webcam", {"SILENT_PARADOX_PC_WEBCAM_INSTEAD_OF_PHONE"}},
        {"PC_WebCam", {"SILENT_PARADOX_PC_WEBCAM_INSTEAD_OF_PHONE"}},
        {"cam", {"SILENT_PARADOX_PC_WEBCAM_INSTEAD_OF_PHONE"}},
        {"upside", {"SILENT_PARADOX_POSE_ROTATION_MISMATCH"}},
        {"UPSIDE_DOWN", {"SILENT_PARADOX_POSE_ROTATION_MISMATCH"}},
        {"rotate", {"SILENT_PARADOX_POSE_ROTATION_MISMATCH"}},
        {"ocr180", {"SILENT_PARADOX_POSE_ROTATION_MISMATCH"}},
        {"hdmi", {"SILENT_PARADOX_MONITOR_NO_SPEAKER"}},
        {"Monitor", {"SILENT_PARADOX_MONITOR_NO_SPEAKER"}},
        {"speaker", {"SILENT_PARADOX_MONITOR_NO_SPEAKER"}},
        {"iPhone", {"IOS_CONNECTED_BUT_STREAM_NOT_OPEN"}},
        {"ios", {"IOS_CONNECTED_BUT_STREAM_NOT_OPEN"}},
        {"black", {"SILENT_PARADOX_BLACK_FRAME"}},
        {"upside down", {}},
        {"webcams", {}},
        {"", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(detectAnomalies(injectSnapshot(c.word)), c.codes);
    }
    // An unknown word gives the untouched default snapshot rather than an error, so a mistyped
    // scenario looks like a healthy desk.
    EXPECT_EQ(injectSnapshot("upside down"), SnapshotInput());
    const SnapshotInput webcam = injectSnapshot("webcam");
    EXPECT_EQ(webcam.usbDeviceType, "android");
    // The phone is an unauthorised android, yet the scenario reports only the camera code, because
    // the adb check belongs to the link stage and matters only when the channel is closed.
    EXPECT_FALSE(webcam.adbAuthorized);
    EXPECT_EQ(injectSnapshot("hdmi").fps, 28.0);
}

TEST(AiAutomationCopilot, SnapshotJsonMasksTheSerial)
{
    SnapshotInput in = injectSnapshot("webcam");
    in.usbDeviceSerial = "  8KX9C39XK12 ";
    const QByteArray json = snapshotJson(in);
    // The search covers the raw bytes of the whole report, so the full serial would be noticed in
    // whichever field it turned up.
    EXPECT_FALSE(json.contains("8KX9C39XK12")) << json.toStdString();
    EXPECT_FALSE(json.contains('\n'));
    const auto root = Json::parseObject(json);
    ASSERT_TRUE(root);
    EXPECT_EQ(Json::dig(root, {"devices"})->toArray().at(0).toObject().value("serial").toString(), "****XK12");
    EXPECT_EQ(Json::dig(root, {"anomalies"})->toArray(), QJsonArray{"SILENT_PARADOX_PC_WEBCAM_INSTEAD_OF_PHONE"});
    // An angle that was never measured is null here, while the fingerprint text writes 0 for the
    // same webcam snapshot.
    EXPECT_TRUE(Json::dig(root, {"state", "ocr_detected_text_deg"})->isNull());

    // No phone attached: an empty device list, and the given codes win over detection.
    const auto plain = Json::parseObject(snapshotJson(SnapshotInput(), QStringList{"X"}));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(Json::dig(plain, {"devices"})->toArray().isEmpty());
    EXPECT_EQ(Json::dig(plain, {"anomalies"})->toArray(), QJsonArray{"X"});
}
