/*
 * Turns a snapshot of desk facts into ordered anomaly codes, then turns those codes into one
 * decision for the pupil. The codes also go into the fingerprint and into the JSON line for a
 * model. A model reply is checked field by field against the action table and the pupil's locks,
 * and gives way to the rule table when it can't be used. The rule table reads only the first code,
 * so the order in which the codes are found decides which advice is shown.
 */
#include "AiAutomationCopilot.h"

#include "Support/Json.h"
#include "Support/Text.h"

#include <QCryptographicHash>
#include <QJsonArray>

#include <algorithm>

namespace AiAutomationCopilot {

namespace {

// Both tests are exact: "CAM:0" is not a computer camera.
bool isComputerCamera(const QString &source)
{
    return source.startsWith(QLatin1String("cam:")) || source == QLatin1String("pc_local_cam");
}

// The first match wins. While frames arrive, a computer camera used with a phone attached goes
// before a dark picture, and the cable rules further down are not looked at. They run only when
// the stream is closed or fps is not above 0.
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
    // Type or brand alone is enough. The type defaults to "ios", so a snapshot without frames that
    // leaves it unset gets this code even when brand and model are empty.
    if (in.usbDeviceType.toLower() == QLatin1String("ios") || in.usbDeviceBrand.toLower() == QLatin1String("apple"))
        return QStringLiteral("IOS_CONNECTED_BUT_STREAM_NOT_OPEN");
    if (phoneAttached)
        return in.adbAuthorized ? QStringLiteral("STREAM_PORT_UNREACHABLE") : QStringLiteral("ANDROID_USB_CHARGE_ONLY_NO_ADB");
    // With no phone named, one failed retry is still silent; the second one gives the code.
    return in.linkRetryCount >= 2 ? QStringLiteral("STREAM_PORT_UNREACHABLE") : QString();
}

// A missing permission hides an unready strategy, and both hide the speaker test. A monitor-like
// speaker name needs at least two repeatedTtsClicks beside it, so the name alone gives no code.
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

// The order of the appends is part of the result: fallbackRuleDecision acts on the first code and
// fingerprintText joins them as they stand. A black frame together with text at 180 degrees
// therefore gives the advice for the black frame.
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
    // Keep the hints in lower case: the device name is lowered before the search, and a hint may
    // match anywhere in it. "DELL U2720Q" matches through "dell u".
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
    // Length is counted in graphemes after trimming. Up to four come back unmasked, while "ABCDE"
    // becomes "****BCDE"; the number of stars is fixed and doesn't tell the real length.
    if (Text::graphemeCount(trimmed) < 5)
        return trimmed;
    return QStringLiteral("****") + Text::graphemeSuffix(trimmed, 4);
}

QString fingerprintText(const SnapshotInput &input)
{
    // Brightness, fps and the counters enter only through the codes they cause, so a black frame
    // going from 2 to 5 keeps its fingerprint. No reading and 0 degrees look the same here. The
    // default snapshot gives "|||phone_usb|0|Built-in Output".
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
    // Case is ignored but spaces are not trimmed, and the whole word must match. Each branch
    // changes the healthy default just enough to raise its anomaly.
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
        // Has no effect on the code found here: the default stream still delivers 30 fps, so the
        // computer camera rule answers before authorization is read.
        in.adbAuthorized = false;
        in.activeVideoSource = QStringLiteral("cam:0");
    } else if (is({"upside", "upside_down", "rotate", "ocr180"})) {
        in.ocrDetectedTextDeg = 180;
    } else if (is({"hdmi", "monitor", "speaker"})) {
        in.activeSpeakerName = QStringLiteral("DELL U2720Q (NVIDIA High Definition Audio HDMI)");
        // Three clicks pass the limit of two, and 28 fps still counts as a running stream, so the
        // monitor speaker code is the only one raised.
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
    // Holds one entry or none. A device type without brand or model doesn't count as a device,
    // which matters because the type has a default.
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
    // Missing text degrees are written as null, which keeps "nothing read" apart from a measured
    // 0.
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
    // An empty list passed in is written as it is; only an absent one makes the rules run.
    return Json::writeOrdered({
        {QStringLiteral("user"), user},
        {QStringLiteral("devices"), devices},
        {QStringLiteral("state"), state},
        {QStringLiteral("anomalies"), QJsonArray::fromStringList(anomalies ? *anomalies : detectAnomalies(input))},
    }, {.pretty = false, .escapeSlash = false});
}

// The second stage.

namespace {

const QString cameraGeoLock = QStringLiteral("camera_geo_locked");
const QString audioRouteLock = QStringLiteral("audio_route_locked");

// A name not known here counts as unlocked, so a new lock in the action table also needs its
// branch here, or it would never hold back a silent action.
bool lockIsSet(const QString &lock, const SnapshotInput &in)
{
    if (lock == cameraGeoLock)
        return in.cameraGeoLocked;
    if (lock == audioRouteLock)
        return in.audioRouteLocked;
    return false;
}

bool isOneOf(const QString &value, std::initializer_list<const char *> words)
{
    return std::any_of(words.begin(), words.end(), [&value](const char *w) { return value == QLatin1String(w); });
}

// Gives nullopt when no string can be read under the key. The limit counts graphemes, and trimming
// comes before the cut, so leading spaces don't use up the limit.
std::optional<QString> cleanText(const QJsonObject &o, const char *key, qsizetype limit, bool trim = true)
{
    const std::optional<QString> value = Json::string(o, QLatin1String(key));
    if (!value)
        return std::nullopt;
    return Text::graphemePrefix(trim ? Text::trimmed(*value) : *value, limit);
}

} // namespace

const QHash<QString, ActionSpec> &allowedActions()
{
    // Built once, on the first call. The columns are id, label, allowSilentAuto and
    // locksRespected. The ids are also spelled out in rule 5 of systemPrompt and in
    // fallbackRuleDecision, so a change here has to be carried over there.
    static const QHash<QString, ActionSpec> table = [] {
        const ActionSpec table[] = {
            {QStringLiteral("NONE"), QString(), false, {}},
            {QStringLiteral("AUTO_ROTATE_POSE"), QStringLiteral("自动摆正画面"), true, {cameraGeoLock}},
            {QStringLiteral("KICK_USB_STREAM"), QStringLiteral("重连手机画面"), true, {}},
            {QStringLiteral("SWITCH_CAMERA_TO_PHONE"), QStringLiteral("切换至手机俯拍"), false, {cameraGeoLock}},
            {QStringLiteral("SWITCH_TO_WIFI_FALLBACK"), QStringLiteral("启用Wi-Fi备选画面"), false, {}},
            {QStringLiteral("GUIDE_ANDROID_USB_DEBUG"), QStringLiteral("查看手机开启步骤"), false, {}},
            {QStringLiteral("GUIDE_IPHONE_OPEN_APP"), QStringLiteral("我已点开手机端"), false, {}},
            {QStringLiteral("INSTALL_PHONE_APP"), QStringLiteral("一键安装手机端"), false, {}},
            {QStringLiteral("SWITCH_AUDIO_TO_PHONE"), QStringLiteral("切到手机外放/收音"), false, {audioRouteLock}},
            {QStringLiteral("RESET_SPEECH_DEFAULT"), QStringLiteral("恢复书桌推荐语音"), false, {audioRouteLock}},
        };
        QHash<QString, ActionSpec> byId;
        for (const ActionSpec &row : table)
            byId.insert(row.id, row);
        return byId;
    }();
    return table;
}

QString CopilotDecision::buttonLabel() const
{
    return allowedActions().value(actionId).label;
}

const QString &systemPrompt()
{
    // The model is asked for a title of 14 and a message of 40 characters, while
    // parseCopilotResponse cuts only at 24 and 90, so a slightly long answer stays whole. The
    // whitelist and the locks are enforced again by the parser.
    static const QString prompt = QStringList{
        QStringLiteral("你是「voze」客户端内置的自动化配置与排障协诊 AI。"),
        QStringLiteral("【产品形态】手机架在书桌上充当俯拍摄像头、触控板、麦克风与扬声器；电脑（或手机自身）做主控大脑。"),
        QStringLiteral("【核心任务】根据输入的 JSON 快照（用户信息、设备列表、设备状态、端侧初筛矛盾点），判断是否存在卡点或“程序未察觉的假正常错误”。"),
        QStringLiteral("【五大铁律】"),
        QStringLiteral("1. 防打扰第一：若俯拍流正常、方向正向、语音可用且无受挫信号，必须输出 status=\"HEALTHY\", need_notify=false, action_id=\"NONE\"。"),
        QStringLiteral("2. 识别“假正常”矛盾：有手机但误用电脑前置镜头、有帧率但全黑或OCR文字倒置180°、显示器无喇叭且连点朗读。"),
        QStringLiteral("3. 严守平台物理边界：iPhone无法被电脑隔空拉起App，需引导用户手动点开。"),
        QStringLiteral("4. 尊重用户锁定(REQ-SET-005)：对应锁为true时禁止SILENT_AUTO，只能用ASK_USER。"),
        QStringLiteral("5. 动作白名单：action_id 只能从 [NONE, AUTO_ROTATE_POSE, KICK_USB_STREAM, SWITCH_CAMERA_TO_PHONE, SWITCH_TO_WIFI_FALLBACK, GUIDE_ANDROID_USB_DEBUG, GUIDE_IPHONE_OPEN_APP, INSTALL_PHONE_APP, SWITCH_AUDIO_TO_PHONE, RESET_SPEECH_DEFAULT] 中选1个。"),
        QStringLiteral("只输出单行合法JSON：{\"status\":\"HEALTHY|SILENT_ERROR|BLOCKED\",\"need_notify\":true,\"confidence\":0.95,"
                       "\"execution_mode\":\"SILENT_AUTO|ASK_USER|GUIDE_ONLY\",\"action_id\":\"...\",\"action_param\":\"\","
                       "\"user_title\":\"14字内标题\",\"user_message\":\"40字内指引\",\"why\":\"原因\"}"),
    }.join(u'\n');
    return prompt;
}

CopilotDecision parseCopilotResponse(const QString &reply, const SnapshotInput &input,
                                     const std::optional<QStringList> &anomalies)
{
    const QStringList codes = anomalies ? *anomalies : detectAnomalies(input);
    // Takes everything from the first opening to the last closing brace, so prose or code fences
    // around the object drop away. An empty reply has neither brace and gives the rule decision;
    // the gate relies on this when the model runs out of time.
    const qsizetype open = reply.indexOf(u'{');
    const qsizetype close = reply.lastIndexOf(u'}');
    if (open < 0 || close < 0 || close <= open)
        return fallbackRuleDecision(input, codes, QStringLiteral("invalid_llm_json"));
    const std::optional<QJsonObject> parsed = Json::parseObject(reply.mid(open, close - open + 1).toUtf8());
    if (!parsed)
        return fallbackRuleDecision(input, codes, QStringLiteral("malformed_llm_json"));
    const QJsonObject &o = *parsed;

    CopilotDecision d;
    d.status = Json::string(o, QStringLiteral("status")).value_or(QString()).toUpper();
    if (!isOneOf(d.status, {"HEALTHY", "SILENT_ERROR", "BLOCKED"}))
        d.status = QStringLiteral("SILENT_ERROR");

    // Ids are case-sensitive; status and mode are not.
    d.actionId = Text::trimmed(Json::string(o, QStringLiteral("action_id")).value_or(QString()));
    // An unknown id costs the reply its action, not its notice: title and message can still be
    // shown, without a button text.
    if (!allowedActions().contains(d.actionId))
        d.actionId = QStringLiteral("NONE");

    // A missing confidence becomes 0.85, which lies above the 0.7 limit, so such a reply isn't
    // silenced for it. A value of 7 becomes 1.0.
    d.confidence = std::clamp(Json::number(o, QStringLiteral("confidence")).value_or(0.85), 0.0, 1.0);
    d.needNotify = Json::boolean(o, QStringLiteral("need_notify")).value_or(d.status != QLatin1String("HEALTHY"));
    // Overrides even an explicit need_notify of true. The status stays: "BLOCKED" with 0.6 remains
    // "BLOCKED" but is quiet and has no action. This has to come before the mode and the
    // parameter, which depend on the final action id.
    if (d.status == QLatin1String("HEALTHY") || d.confidence < 0.7) {
        d.needNotify = false;
        d.actionId = QStringLiteral("NONE");
    }

    d.executionMode = Json::string(o, QStringLiteral("execution_mode")).value_or(QString()).toUpper();
    if (!isOneOf(d.executionMode, {"SILENT_AUTO", "ASK_USER", "GUIDE_ONLY"}))
        d.executionMode = QStringLiteral("ASK_USER");
    const ActionSpec allowed = allowedActions().value(d.actionId);
    // Silent running needs both the table's permission and every lock of the action open.
    // AUTO_ROTATE_POSE with cameraGeoLocked becomes "ASK_USER", and so does "NONE", which has no
    // permission.
    if (d.executionMode == QLatin1String("SILENT_AUTO")) {
        const bool locked = std::any_of(allowed.locksRespected.cbegin(), allowed.locksRespected.cend(),
                                        [&input](const QString &lock) { return lockIsSet(lock, input); });
        if (!allowed.allowSilentAuto || locked)
            d.executionMode = QStringLiteral("ASK_USER");
    }

    d.actionParam = cleanText(o, "action_param", 32).value_or(QString());
    // Fills the parameter from the snapshot only when the model left it out or blank: text at 180
    // degrees gives "180", brand "Huawei" gives "HUAWEI". Without a rotated reading it stays
    // empty.
    if (d.actionParam.isEmpty()) {
        if (d.actionId == QLatin1String("AUTO_ROTATE_POSE")) {
            if (isRotatedText(input.ocrDetectedTextDeg))
                d.actionParam = QString::number(*input.ocrDetectedTextDeg);
        } else if (d.actionId == QLatin1String("GUIDE_ANDROID_USB_DEBUG")) {
            d.actionParam = input.usbDeviceBrand.toUpper();
        }
    }

    d.userTitle = cleanText(o, "user_title", 24).value_or(QString());
    d.userMessage = cleanText(o, "user_message", 90).value_or(QString());
    // Waits until needNotify is final, since a quiet decision may go without a message. A notice
    // without text discards the whole reply, not just this field.
    if (d.needNotify && d.userMessage.isEmpty())
        return fallbackRuleDecision(input, codes, QStringLiteral("empty_user_message"));
    d.why = cleanText(o, "why", 200, false).value_or(QString());
    if (d.userTitle.isEmpty())
        d.userTitle = QStringLiteral("伴学助手环境提醒");
    // The codes come from the caller or the rules; whatever the reply says about anomalies is not
    // read.
    d.anomalies = codes;
    d.gateReason = QStringLiteral("ai_diagnosed");
    return d;
}

CopilotDecision fallbackRuleDecision(const SnapshotInput &input, const std::optional<QStringList> &anomalies,
                                     const QString &reason)
{
    const QStringList codes = anomalies ? *anomalies : detectAnomalies(input);
    CopilotDecision d;
    // Without codes the default healthy decision goes back and the given reason is dropped, so
    // even an unusable model reply about a healthy desk stays quiet.
    if (codes.isEmpty()) {
        d.gateReason = QStringLiteral("healthy_no_anomaly");
        return d;
    }
    d.needNotify = true;
    d.why = reason;
    d.anomalies = codes;
    d.gateReason = reason;
    const QString &first = codes.first();
    const QString brandLabel = input.usbDeviceBrand.isEmpty() ? QStringLiteral("手机") : input.usbDeviceBrand.toUpper();
    const auto set = [&d](const char *status, double confidence, const char *mode, const char *action) {
        d.status = QLatin1String(status);
        d.confidence = confidence;
        d.executionMode = QLatin1String(mode);
        d.actionId = QLatin1String(action);
    };
    if (first == QLatin1String("IOS_CONNECTED_BUT_STREAM_NOT_OPEN")) {
        // An iPhone is always "APPLE", whatever the brand field says.
        set("BLOCKED", 0.98, "GUIDE_ONLY", "GUIDE_IPHONE_OPEN_APP");
        d.actionParam = QStringLiteral("APPLE");
        d.userTitle = QStringLiteral("请在 iPhone 上点开voze");
        d.userMessage = QStringLiteral("已检测到 iPhone 连接，请解锁手机、点击「信任此电脑」并打开『voze』App。");
    } else if (isOneOf(first, {"ANDROID_USB_CHARGE_ONLY_NO_ADB", "ANDROID_ADB_UNAUTHORIZED",
                               "SILENT_PARADOX_PC_WEBCAM_INSTEAD_OF_PHONE"})) {
        // The message prefers the model and the parameter keeps the brand: "VOG-AL00 (P30)" is
        // shown while "HUAWEI" is passed on. With both empty, each falls back to the general word
        // for a phone.
        const QString deviceLabel = input.usbDeviceModel.isEmpty() ? brandLabel : input.usbDeviceModel;
        set("SILENT_ERROR", 0.95, "ASK_USER", "GUIDE_ANDROID_USB_DEBUG");
        d.actionParam = brandLabel;
        d.userTitle = QStringLiteral("手机画面尚未接入");
        d.userMessage = QStringLiteral("已检测到 ") + deviceLabel
            + QStringLiteral("，请下拉手机通知栏将 USB 用途改为「传输文件」并开启 USB 调试。");
    } else if (first == QLatin1String("SILENT_PARADOX_POSE_ROTATION_MISMATCH")) {
        // Codes found by detectAnomalies always bring a reading along; 180 steps in only when the
        // caller passes this code with a snapshot that has none.
        const QString degrees = QString::number(input.ocrDetectedTextDeg.value_or(180));
        // The only rule that may act without asking, unless the pupil locked the pose.
        const bool ask = input.cameraGeoLocked;
        set("SILENT_ERROR", 0.95, ask ? "ASK_USER" : "SILENT_AUTO", "AUTO_ROTATE_POSE");
        d.actionParam = degrees;
        d.userTitle = QStringLiteral("检测到试卷方向倒置");
        d.userMessage = QStringLiteral("识别到卷面文字偏转 ") + degrees
            + (ask ? QStringLiteral("°，是否立即旋转摆正？") : QStringLiteral("°，已为您自动摆正画面朝向。"));
    } else if (first == QLatin1String("SILENT_PARADOX_MONITOR_NO_SPEAKER")) {
        set("SILENT_ERROR", 0.92, "ASK_USER", "SWITCH_AUDIO_TO_PHONE");
        d.actionParam = QStringLiteral("phone");
        d.userTitle = QStringLiteral("当前显示器可能无扬声器");
        d.userMessage = QStringLiteral("检测到声音正输出至显示器且您多次点击朗读，是否切换为「手机扬声器」外放？");
    } else if (first == QLatin1String("SILENT_PARADOX_BLACK_FRAME")) {
        set("SILENT_ERROR", 0.9, "GUIDE_ONLY", "NONE");
        // The action is "NONE", so this notice has no button text; the pupil has to free the lens
        // by hand.
        d.userTitle = QStringLiteral("俯拍画面似乎被遮挡");
        d.userMessage = QStringLiteral("手机镜头画面全黑，请检查手机是否贴在桌面或镜头被遮挡。");
    } else {
        set("BLOCKED", 0.85, "ASK_USER", "KICK_USB_STREAM");
        // Takes any code without a branch of its own: STREAM_PORT_UNREACHABLE, the microphone
        // permission and speech strategy codes, and the three USER_FRUSTRATION codes. A new code
        // lands here too until it gets a branch.
        d.userTitle = QStringLiteral("正在协助恢复连接");
        d.userMessage = QStringLiteral("检测到画面或语音通道未就绪，点击「重连手机画面」立即重试。");
    }
    return d;
}

}
