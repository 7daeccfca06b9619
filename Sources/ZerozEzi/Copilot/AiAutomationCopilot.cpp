#include "AiAutomationCopilot.h"

#include "Support/Json.h"
#include "Support/Text.h"

#include <QCryptographicHash>
#include <QJsonArray>

namespace AiAutomationCopilot {

namespace {

// Both tests are exact: "CAM:0" is not a computer camera.
bool isComputerCamera(const QString &source)
{
    return source.startsWith(QLatin1String("cam:")) || source == QLatin1String("pc_local_cam");
}

QString pictureCode(const SnapshotInput &in)
{
    const bool phoneAttached = !in.usbDeviceBrand.isEmpty() || !in.usbDeviceModel.isEmpty();
    if (in.streamConnected && in.fps > 0) {
        if (isComputerCamera(in.activeVideoSource) && phoneAttached)
            return QStringLiteral("SILENT_PARADOX_PC_WEBCAM_INSTEAD_OF_PHONE");
        if (in.brightnessMean < 15)
            return QStringLiteral("SILENT_PARADOX_BLACK_FRAME");
        return {};
    }
    if (in.usbDeviceType.toLower() == QLatin1String("ios") || in.usbDeviceBrand.toLower() == QLatin1String("apple"))
        return QStringLiteral("IOS_CONNECTED_BUT_STREAM_NOT_OPEN");
    if (phoneAttached)
        return in.adbAuthorized ? QStringLiteral("STREAM_PORT_UNREACHABLE") : QStringLiteral("ANDROID_USB_CHARGE_ONLY_NO_ADB");
    return in.linkRetryCount >= 2 ? QStringLiteral("STREAM_PORT_UNREACHABLE") : QString();
}

QString voiceCode(const SnapshotInput &in)
{
    if (!in.micPermissionOk)
        return QStringLiteral("SPEECH_MIC_PERMISSION_MISSING");
    if (!in.strategyReady)
        return QStringLiteral("SPEECH_STRATEGY_NOT_READY");
    if (isSuspectedMonitorSpeaker(in.activeSpeakerName) && in.repeatedTtsClicks >= 2)
        return QStringLiteral("SILENT_PARADOX_MONITOR_NO_SPEAKER");
    return {};
}

} // namespace

QStringList detectAnomalies(const SnapshotInput &input)
{
    QStringList codes;
    if (const QString code = pictureCode(input); !code.isEmpty())
        codes << code;
    if (isRotatedText(input.ocrDetectedTextDeg))
        codes << QStringLiteral("SILENT_PARADOX_POSE_ROTATION_MISMATCH");
    if (const QString code = voiceCode(input); !code.isEmpty())
        codes << code;
    // The thresholds differ on purpose: cancels and rotations need three, empty results two.
    if (input.repeatedBoxCancels > 2)
        codes << QStringLiteral("USER_FRUSTRATION_BOX_DRAW_FAILING");
    if (input.repeatedEmptyAsr >= 2)
        codes << QStringLiteral("USER_FRUSTRATION_VOICE_EMPTY_ASR");
    if (input.manualRotateClicks > 2)
        codes << QStringLiteral("USER_FRUSTRATION_REPEATED_ROTATE");
    return codes;
}

bool isRotatedText(const std::optional<int> &degrees)
{
    return degrees && (*degrees == 90 || *degrees == 180 || *degrees == 270);
}

bool isSuspectedMonitorSpeaker(const QString &deviceName)
{
    static const char *const hints[] = {"hdmi", "displayport", "monitor", "studio display", "dell u", "lg ultra"};
    const QString name = deviceName.toLower();
    for (const char *hint : hints) {
        if (name.contains(QLatin1String(hint)))
            return true;
    }
    return false;
}

QString maskSerial(const QString &serial)
{
    const QString trimmed = Text::trimmed(serial);
    if (Text::graphemeCount(trimmed) < 5)
        return trimmed;
    return QStringLiteral("****") + Text::graphemeSuffix(trimmed, 4);
}

QString fingerprintText(const SnapshotInput &input)
{
    const QStringList parts{
        detectAnomalies(input).join(u','),
        input.usbDeviceBrand,
        input.usbDeviceModel,
        input.activeVideoSource,
        QString::number(input.ocrDetectedTextDeg.value_or(0)),
        input.activeSpeakerName,
    };
    return parts.join(u'|');
}

QString computeFingerprint(const SnapshotInput &input)
{
    const QByteArray digest = QCryptographicHash::hash(fingerprintText(input).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(8).toHex());
}

SnapshotInput injectSnapshot(const QString &scenario)
{
    const QString word = scenario.toLower();
    const auto is = [&word](std::initializer_list<const char *> words) {
        for (const char *w : words) {
            if (word == QLatin1String(w))
                return true;
        }
        return false;
    };
    SnapshotInput in;
    if (is({"webcam", "pc_webcam", "cam"})) {
        in.usbDeviceBrand = QStringLiteral("HUAWEI");
        in.usbDeviceModel = QStringLiteral("VOG-AL00 (P30)");
        in.usbDeviceType = QStringLiteral("android");
        in.adbAuthorized = false;
        in.activeVideoSource = QStringLiteral("cam:0");
    } else if (is({"upside", "upside_down", "rotate", "ocr180"})) {
        in.ocrDetectedTextDeg = 180;
    } else if (is({"hdmi", "monitor", "speaker"})) {
        in.activeSpeakerName = QStringLiteral("DELL U2720Q (NVIDIA High Definition Audio HDMI)");
        in.repeatedTtsClicks = 3;
        in.fps = 28.0;
    } else if (is({"iphone", "ios"})) {
        in.usbDeviceBrand = QStringLiteral("Apple");
        in.usbDeviceModel = QStringLiteral("iPhone 11");
        in.activeVideoSource = QStringLiteral("none");
        in.streamConnected = false;
        in.fps = 0.0;
    } else if (is({"black"})) {
        in.brightnessMean = 2.0;
    }
    return in;
}

QByteArray snapshotJson(const SnapshotInput &input, const std::optional<QStringList> &anomalies)
{
    const QJsonObject user{
        {QStringLiteral("platform"), input.platformName},
        {QStringLiteral("app_mode"), input.appMode},
        {QStringLiteral("role"), input.role},
        {QStringLiteral("audio_route_locked"), input.audioRouteLocked},
        {QStringLiteral("camera_geo_locked"), input.cameraGeoLocked},
    };
    QJsonArray devices;
    if (!input.usbDeviceBrand.isEmpty() || !input.usbDeviceModel.isEmpty()) {
        devices.append(QJsonObject{
            {QStringLiteral("brand"), input.usbDeviceBrand},
            {QStringLiteral("model"), input.usbDeviceModel},
            {QStringLiteral("type"), input.usbDeviceType},
            {QStringLiteral("serial"), maskSerial(input.usbDeviceSerial)},
            {QStringLiteral("adb_authorized"), input.adbAuthorized},
        });
    }
    const QJsonObject state{
        {QStringLiteral("active_video_source"), input.activeVideoSource},
        {QStringLiteral("stream_connected"), input.streamConnected},
        {QStringLiteral("fps"), input.fps},
        {QStringLiteral("brightness_mean"), input.brightnessMean},
        {QStringLiteral("on_stand"), input.onStand},
        {QStringLiteral("current_rotation_deg"), input.currentRotationDeg},
        {QStringLiteral("ocr_detected_text_deg"),
         input.ocrDetectedTextDeg ? QJsonValue(*input.ocrDetectedTextDeg) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("strategy_ready"), input.strategyReady},
        {QStringLiteral("active_speaker_name"), input.activeSpeakerName},
        {QStringLiteral("mic_permission_ok"), input.micPermissionOk},
        {QStringLiteral("repeated_tts_clicks"), input.repeatedTtsClicks},
        {QStringLiteral("repeated_box_cancels"), input.repeatedBoxCancels},
        {QStringLiteral("repeated_empty_asr"), input.repeatedEmptyAsr},
        {QStringLiteral("manual_rotate_clicks"), input.manualRotateClicks},
        {QStringLiteral("link_retry_count"), input.linkRetryCount},
    };
    return Json::writeOrdered({
        {QStringLiteral("user"), user},
        {QStringLiteral("devices"), devices},
        {QStringLiteral("state"), state},
        {QStringLiteral("anomalies"), QJsonArray::fromStringList(anomalies ? *anomalies : detectAnomalies(input))},
    }, {.pretty = false, .escapeSlash = false});
}

}
