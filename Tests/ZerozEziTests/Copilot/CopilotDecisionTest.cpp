/*
 * Checks how a model's reply text, a machine snapshot and a list of anomaly codes turn into one
 * CopilotDecision. parseCopilotResponse reads the reply, fills gaps and tones down what it may not
 * do; a reply it cannot use goes to fallbackRuleDecision, which decides from the codes alone. The
 * first two tests pin the action table and the prompt that lists the same action ids for the
 * model. The later ones run both functions over tables whose rows state a name, the input and the
 * expected outcome, with snapshots built by editedSnapshot or injectSnapshot.
 */
#include "Copilot/AiAutomationCopilot.h"
#include "SnapshotEdit.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

using namespace AiAutomationCopilot;

namespace {

using Check = std::function<void(const CopilotDecision &)>;


// A reply that passes every check; cases change one member through their text.
QString reply(const QString &members)
{
    // The extra members go in after user_message, and the comma before them is added here, so
    // callers pass them without a leading one. Both places are filled by a single arg() call,
    // which keeps a percent sign inside members from being taken for a placeholder. Many rows
    // below swap pieces of this text, such as 0.9 or KICK_USB_STREAM, with replace(), which does
    // nothing when the piece is not found; changing the wording here would quietly turn those rows
    // into other cases.
    return QStringLiteral("{\"status\":\"SILENT_ERROR\",\"confidence\":0.9,\"action_id\":\"KICK_USB_STREAM\","
                          "\"user_message\":\"请重连\"%1%2}")
        .arg(members.isEmpty() ? QString() : QStringLiteral(","), members);
}

// n counts whole units and not QChars, which matters for the emoji in the length limits.
QString repeated(const QString &unit, int n) { return unit.repeated(n); }

} // namespace

TEST(CopilotDecision, ActionTableAndButtonLabels)
{
    const auto &actions = allowedActions();
    // The ten include NONE, which stands for no action and therefore has no label to put on a
    // button.
    EXPECT_EQ(actions.size(), 10);
    // The flag lets rotation run without asking and forbids that for the audio switch. The last
    // member names the lock that belongs to the action; the pose row in the reply table shows a
    // set lock turning SILENT_AUTO into ASK_USER.
    EXPECT_EQ(actions.value("AUTO_ROTATE_POSE"),
              (ActionSpec{"AUTO_ROTATE_POSE", "自动摆正画面", true, {"camera_geo_locked"}}));
    EXPECT_EQ(actions.value("SWITCH_AUDIO_TO_PHONE"),
              (ActionSpec{"SWITCH_AUDIO_TO_PHONE", "切到手机外放/收音", false, {"audio_route_locked"}}));
    EXPECT_EQ(actions.value("KICK_USB_STREAM").allowSilentAuto, true);
    EXPECT_TRUE(actions.value("NONE").label.isEmpty());

    CopilotDecision d;
    EXPECT_EQ(d.buttonLabel(), "");
    d.actionId = "SWITCH_TO_WIFI_FALLBACK";
    EXPECT_EQ(d.buttonLabel(), "启用Wi-Fi备选画面");
    // The lookup is case sensitive, and an id outside the table gives an empty label instead of
    // showing the raw id to the user.
    d.actionId = "kick_usb_stream";
    EXPECT_EQ(d.buttonLabel(), "");
}

TEST(CopilotDecision, SystemPromptIsTenFixedLines)
{
    const QStringList lines = systemPrompt().split(u'\n');
    // ASSERT stops the test here, because the at() calls below need all ten entries to exist.
    ASSERT_EQ(lines.size(), 10);
    // A trailing newline would give split an empty last entry, so nine lines of text would still
    // count as ten.
    EXPECT_FALSE(systemPrompt().endsWith(u'\n'));
    EXPECT_EQ(lines.at(0), "你是「voze」客户端内置的自动化配置与排障协诊 AI。");
    EXPECT_EQ(lines.at(2), "【核心任务】根据输入的 JSON 快照（用户信息、设备列表、设备状态、端侧初筛矛盾点），判断是否存在卡点或“程序未察觉的假正常错误”。");
    EXPECT_EQ(lines.at(4), "1. 防打扰第一：若俯拍流正常、方向正向、语音可用且无受挫信号，必须输出 status=\"HEALTHY\", need_notify=false, action_id=\"NONE\"。");
    EXPECT_EQ(lines.at(8), "5. 动作白名单：action_id 只能从 [NONE, AUTO_ROTATE_POSE, KICK_USB_STREAM, SWITCH_CAMERA_TO_PHONE, "
                           "SWITCH_TO_WIFI_FALLBACK, GUIDE_ANDROID_USB_DEBUG, GUIDE_IPHONE_OPEN_APP, INSTALL_PHONE_APP, "
                           "SWITCH_AUDIO_TO_PHONE, RESET_SPEECH_DEFAULT] 中选1个。");
    // The member names in this sample are the ones the replies in the next test use, so a renamed
    // member has to change in the prompt and the parser together.
    EXPECT_EQ(lines.at(9), "只输出单行合法JSON：{\"status\":\"HEALTHY|SILENT_ERROR|BLOCKED\",\"need_notify\":true,"
                           "\"confidence\":0.95,\"execution_mode\":\"SILENT_AUTO|ASK_USER|GUIDE_ONLY\",\"action_id\":\"...\","
                           "\"action_param\":\"\",\"user_title\":\"14字内标题\",\"user_message\":\"40字内指引\",\"why\":\"原因\"}");
    // Ties the prompt to the action table: an action added to the table but not to the whitelist
    // line fails here, as the model would never be told that it exists.
    for (const QString &id : allowedActions().keys())
        EXPECT_TRUE(lines.at(8).contains(id)) << id.toStdString();
}

TEST(CopilotDecision, ValidatesModelReplies)
{
    // edit has a default so that most rows can leave it out; editedSnapshot skips an empty
    // function and returns the default snapshot.
    struct Case { const char *name; QString reply; Check check; SnapshotEdit edit = {}; };
    // Modes are matched in any case, and an unknown one becomes ASK_USER. SILENT_AUTO stays for a
    // reconnect and for an unlocked rotation, but drops to ASK_USER for the audio switch, for NONE
    // and for a locked pose. A blank action_param is filled from the snapshot: a text direction of
    // 270 gives "270", the brand Xiaomi gives "XIAOMI". A param that is given wins over the
    // snapshot, so " 90 " stays 90 although the text direction is 180.
    const Case cases[] = {
        {"prose around the object",
         "好的：\n" + reply("") + "\n以上。",
         [](const CopilotDecision &d) {
             // What gets parsed is the span from the first opening brace to the last closing one,
             // so the prose around it drops out. Without such a span the reason is
             // invalid_llm_json; a span that does not parse, such as two objects side by side,
             // gives malformed_llm_json.
             EXPECT_EQ(d.gateReason, "ai_diagnosed");
             EXPECT_EQ(d.actionId, "KICK_USB_STREAM");
             // The reply names no title, need_notify or execution_mode, so this value and the next
             // two are the defaults.
             EXPECT_EQ(d.userTitle, "伴学助手环境提醒");
             EXPECT_TRUE(d.needNotify);
             EXPECT_EQ(d.executionMode, "ASK_USER");
         }},
        {"no braces", "无法判断", [](const CopilotDecision &d) { EXPECT_EQ(d.gateReason, "invalid_llm_json"); }},
        {"empty reply", "", [](const CopilotDecision &d) { EXPECT_EQ(d.gateReason, "invalid_llm_json"); }},
        {"closing brace before the opening one", "} {",
         [](const CopilotDecision &d) { EXPECT_EQ(d.gateReason, "invalid_llm_json"); }},
        {"broken JSON between braces", "{\"status\": }",
         [](const CopilotDecision &d) { EXPECT_EQ(d.gateReason, "malformed_llm_json"); }},
        {"two objects make one broken span", reply("") + " " + reply(""),
         [](const CopilotDecision &d) { EXPECT_EQ(d.gateReason, "malformed_llm_json"); }},
        {"lower-case status", reply("\"status\":\"blocked\"").replace("\"status\":\"SILENT_ERROR\",", ""),
         [](const CopilotDecision &d) { EXPECT_EQ(d.status, "BLOCKED"); }},
        {"unknown status notifies by default",
         "{\"status\":\"FINE\",\"action_id\":\"KICK_USB_STREAM\",\"user_message\":\"x\"}",
         [](const CopilotDecision &d) {
             // An unknown status is read as SILENT_ERROR and does not reject the reply. The
             // missing confidence becomes 0.85, high enough for the notice to stand.
             EXPECT_EQ(d.status, "SILENT_ERROR");
             EXPECT_TRUE(d.needNotify);
             EXPECT_EQ(d.confidence, 0.85);
         }},
        {"action id in lower case is not in the table", reply("").replace("KICK_USB_STREAM", "kick_usb_stream"),
         [](const CopilotDecision &d) { EXPECT_EQ(d.actionId, "NONE"); }},
        {"action id with blanks around it", reply("").replace("\"KICK_USB_STREAM\"", "\" KICK_USB_STREAM\\n\""),
         [](const CopilotDecision &d) { EXPECT_EQ(d.actionId, "KICK_USB_STREAM"); }},
        {"confidence above 1", reply("").replace("0.9", "1.7"), [](const CopilotDecision &d) { EXPECT_EQ(d.confidence, 1.0); }},
        {"confidence below 0 is quiet", reply("").replace("0.9", "-0.3"),
         [](const CopilotDecision &d) {
             // Confidence is clamped to the range 0 to 1, so 1.7 becomes 1.0 and -0.3 becomes 0.0.
             // The clamped 0.0 is then too low to disturb anyone, which clears both the notice and
             // the action.
             EXPECT_EQ(d.confidence, 0.0);
             EXPECT_FALSE(d.needNotify);
             EXPECT_EQ(d.actionId, "NONE");
         }},
        {"confidence as text counts as missing", reply("").replace("0.9", "\"0.9\""),
         [](const CopilotDecision &d) { EXPECT_EQ(d.confidence, 0.85); }},
        {"0.69 with need_notify is quiet and needs no message",
         "{\"status\":\"BLOCKED\",\"confidence\":0.69,\"need_notify\":true,\"action_id\":\"KICK_USB_STREAM\"}",
         [](const CopilotDecision &d) {
             // The reply has no user_message and is still accepted, because a quiet decision needs
             // none. Low confidence therefore has to silence the decision before the message is
             // checked; in the other order this row would end in empty_user_message.
             EXPECT_EQ(d.gateReason, "ai_diagnosed");
             EXPECT_FALSE(d.needNotify);
             EXPECT_EQ(d.actionId, "NONE");
         }},
        {"0.7 stands", reply("\"need_notify\":true").replace("0.9", "0.7"),
         [](const CopilotDecision &d) {
             // The limit itself is loud: 0.7 keeps the notice and the action, while 0.69 above
             // loses both.
             EXPECT_TRUE(d.needNotify);
             EXPECT_EQ(d.actionId, "KICK_USB_STREAM");
         }},
        {"HEALTHY with need_notify and an action is quiet",
         reply("\"need_notify\":true").replace("SILENT_ERROR", "HEALTHY"),
         [](const CopilotDecision &d) {
             // HEALTHY outranks the other members: the status is kept, but need_notify true and
             // the reconnect action are both dropped.
             EXPECT_EQ(d.status, "HEALTHY");
             EXPECT_FALSE(d.needNotify);
             EXPECT_EQ(d.actionId, "NONE");
         }},
        {"need_notify false is kept", reply("\"need_notify\":false").replace("\"user_message\":\"请重连\",", ""),
         [](const CopilotDecision &d) {
             // An explicit false holds even for SILENT_ERROR at 0.9, and the missing message then
             // does no harm. Only a JSON boolean counts, so the 0 in the next row is ignored and
             // the default true applies.
             EXPECT_FALSE(d.needNotify);
             EXPECT_EQ(d.gateReason, "ai_diagnosed");
         }},
        {"need_notify as a number is ignored", reply("\"need_notify\":0"),
         [](const CopilotDecision &d) { EXPECT_TRUE(d.needNotify); }},
        {"SILENT_AUTO stays for a reconnect", reply("\"execution_mode\":\"silent_auto\""),
         [](const CopilotDecision &d) { EXPECT_EQ(d.executionMode, "SILENT_AUTO"); }},
        {"SILENT_AUTO is not allowed for the audio switch",
         reply("\"execution_mode\":\"SILENT_AUTO\"").replace("KICK_USB_STREAM", "SWITCH_AUDIO_TO_PHONE"),
         [](const CopilotDecision &d) { EXPECT_EQ(d.executionMode, "ASK_USER"); }},
        {"SILENT_AUTO rotation while unlocked",
         reply("\"execution_mode\":\"SILENT_AUTO\"").replace("KICK_USB_STREAM", "AUTO_ROTATE_POSE"),
         [](const CopilotDecision &d) { EXPECT_EQ(d.executionMode, "SILENT_AUTO"); }},
        {"SILENT_AUTO rotation while the pose is locked",
         reply("\"execution_mode\":\"SILENT_AUTO\"").replace("KICK_USB_STREAM", "AUTO_ROTATE_POSE"),
         [](const CopilotDecision &d) { EXPECT_EQ(d.executionMode, "ASK_USER"); },
         [](SnapshotInput &s) { s.cameraGeoLocked = true; }},
        {"SILENT_AUTO for NONE", reply("\"execution_mode\":\"SILENT_AUTO\"").replace("KICK_USB_STREAM", "NONE"),
         [](const CopilotDecision &d) { EXPECT_EQ(d.executionMode, "ASK_USER"); }},
        {"unknown mode", reply("\"execution_mode\":\"LATER\""),
         [](const CopilotDecision &d) { EXPECT_EQ(d.executionMode, "ASK_USER"); }},
        {"guide mode in lower case", reply("\"execution_mode\":\"guide_only\""),
         [](const CopilotDecision &d) { EXPECT_EQ(d.executionMode, "GUIDE_ONLY"); }},
        {"rotation param from the text direction",
         reply("\"action_param\":\"  \"").replace("KICK_USB_STREAM", "AUTO_ROTATE_POSE"),
         [](const CopilotDecision &d) { EXPECT_EQ(d.actionParam, "270"); },
         [](SnapshotInput &s) { s.ocrDetectedTextDeg = 270; }},
        {"rotation param stays empty without a direction", reply("").replace("KICK_USB_STREAM", "AUTO_ROTATE_POSE"),
         [](const CopilotDecision &d) { EXPECT_EQ(d.actionParam, ""); }},
        {"android guide param from the brand", reply("").replace("KICK_USB_STREAM", "GUIDE_ANDROID_USB_DEBUG"),
         [](const CopilotDecision &d) { EXPECT_EQ(d.actionParam, "XIAOMI"); },
         [](SnapshotInput &s) { s.usbDeviceBrand = "Xiaomi"; }},
        {"given param wins", reply("\"action_param\":\" 90 \"").replace("KICK_USB_STREAM", "AUTO_ROTATE_POSE"),
         [](const CopilotDecision &d) { EXPECT_EQ(d.actionParam, "90"); },
         [](SnapshotInput &s) { s.ocrDetectedTextDeg = 180; }},
        {"limits in characters",
         reply("\"action_param\":\"" + repeated("p", 40) + "\",\"user_title\":\"" + repeated("题", 30)
               + "\",\"why\":\"  " + repeated("因", 250) + "\"")
             .replace("请重连", repeated("👍🏽", 100)),
         [](const CopilotDecision &d) {
             EXPECT_EQ(d.actionParam, repeated("p", 32));
             EXPECT_EQ(d.userTitle, repeated("题", 24));
             // Each unit is a thumb plus a skin tone, two code points and four UTF-16 units, yet
             // it counts as one character. Of 100 units 90 stay, which is 360 QChars; cutting at a
             // QString length of 90 would keep 22 and split the next one.
             EXPECT_EQ(d.userMessage, repeated("👍🏽", 90));
             // The limit is 200: two blanks plus 198 characters.
             EXPECT_EQ(d.why, "  " + repeated("因", 198)); // blanks kept and counted
         }},
        {"blank message is replaced by the rule decision", reply("").replace("请重连", " \\n "),
         [](const CopilotDecision &d) {
             // The message is blank once trimmed, so the whole reply is thrown away, its action
             // and title included. The title below belongs to the black picture rule, chosen by
             // the code passed to the parser in the loop.
             EXPECT_EQ(d.gateReason, "empty_user_message");
             EXPECT_EQ(d.userTitle, "俯拍画面似乎被遮挡");
         },
         [](SnapshotInput &s) { s.brightnessMean = 1; }},
        {"title trimmed", reply("\"user_title\":\"  换个角度 \""),
         [](const CopilotDecision &d) { EXPECT_EQ(d.userTitle, "换个角度"); }},
        {"only the braces count, not an array around them", "[{\"status\":\"BLOCKED\"}]",
         [](const CopilotDecision &d) { EXPECT_EQ(d.gateReason, "empty_user_message"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SnapshotInput in = editedSnapshot(c.edit);
        // The codes are passed in explicitly, so a fallback here rests on this list and not on
        // what the row's snapshot would yield.
        const CopilotDecision d = parseCopilotResponse(c.reply, in, QStringList{"SILENT_PARADOX_BLACK_FRAME"});
        c.check(d);
        // Holds for every row, accepted, quiet or replaced: the codes that led to the question
        // travel with the answer.
        EXPECT_EQ(d.anomalies, QStringList{"SILENT_PARADOX_BLACK_FRAME"});
    }
}

TEST(CopilotDecision, ReplyUsesDetectedCodesWhenNoneAreGiven)
{
    const SnapshotInput in = injectSnapshot("black");
    // With the third argument left out, the parser takes the codes from the snapshot itself.
    // Comparing whole decisions shows that an unusable reply adds nothing of its own to the rule
    // decision.
    const CopilotDecision d = parseCopilotResponse("not json", in);
    EXPECT_EQ(d, fallbackRuleDecision(in, QStringList{"SILENT_PARADOX_BLACK_FRAME"}, "invalid_llm_json"));
}

TEST(CopilotDecision, RuleTableDecidesByTheFirstCode)
{
    struct Case { const char *name; QStringList codes; SnapshotEdit edit; CopilotDecision expected; };
    // Builds the part that differs between rows. needNotify is true throughout, since each code in
    // the table is worth telling the user about; why, gateReason and anomalies are added in the
    // loop.
    const auto decision = [](const char *status, double confidence, const char *mode, const char *action,
                             const QString &param, const QString &title, const QString &message) {
        CopilotDecision d;
        d.status = status;
        d.needNotify = true;
        d.confidence = confidence;
        d.executionMode = mode;
        d.actionId = action;
        d.actionParam = param;
        d.userTitle = title;
        d.userMessage = message;
        return d;
    };
    const QString usbDebugTail = "，请下拉手机通知栏将 USB 用途改为「传输文件」并开启 USB 调试。";
    // Shared by the port, speech and frustration codes, which have no advice of their own and lead
    // to the same offer to reconnect.
    const CopilotDecision reconnect = decision("BLOCKED", 0.85, "ASK_USER", "KICK_USB_STREAM", "", "正在协助恢复连接",
                                               "检测到画面或语音通道未就绪，点击「重连手机画面」立即重试。");
    // Only the first code picks the rule, so the iPhone row ignores the black picture listed
    // second, and its param is APPLE even with the brand Huawei. In the Android rows the param is
    // the brand in capitals, while the message prefers the model: P30, else OPPO, else the general
    // word for a phone. A rotation without a known direction assumes 180 here, whereas a model
    // reply leaves the param empty.
    const Case cases[] = {
        {"iPhone always APPLE", {"IOS_CONNECTED_BUT_STREAM_NOT_OPEN", "SILENT_PARADOX_BLACK_FRAME"},
         [](SnapshotInput &s) { s.usbDeviceBrand = "Huawei"; },
         decision("BLOCKED", 0.98, "GUIDE_ONLY", "GUIDE_IPHONE_OPEN_APP", "APPLE", "请在 iPhone 上点开voze",
                  "已检测到 iPhone 连接，请解锁手机、点击「信任此电脑」并打开『voze』App。")},
        {"android with brand and model", {"ANDROID_USB_CHARGE_ONLY_NO_ADB"},
         [](SnapshotInput &s) { s.usbDeviceBrand = "Huawei"; s.usbDeviceModel = "P30"; },
         decision("SILENT_ERROR", 0.95, "ASK_USER", "GUIDE_ANDROID_USB_DEBUG", "HUAWEI", "手机画面尚未接入",
                  "已检测到 P30" + usbDebugTail)},
        {"android without brand or model", {"ANDROID_ADB_UNAUTHORIZED"}, {},
         decision("SILENT_ERROR", 0.95, "ASK_USER", "GUIDE_ANDROID_USB_DEBUG", "手机", "手机画面尚未接入",
                  "已检测到 手机" + usbDebugTail)},
        {"webcam leads to the USB debugging guide", {"SILENT_PARADOX_PC_WEBCAM_INSTEAD_OF_PHONE"},
         [](SnapshotInput &s) { s.usbDeviceBrand = "oppo"; },
         decision("SILENT_ERROR", 0.95, "ASK_USER", "GUIDE_ANDROID_USB_DEBUG", "OPPO", "手机画面尚未接入",
                  "已检测到 OPPO" + usbDebugTail)},
        {"rotation acts silently", {"SILENT_PARADOX_POSE_ROTATION_MISMATCH"},
         [](SnapshotInput &s) { s.ocrDetectedTextDeg = 90; },
         decision("SILENT_ERROR", 0.95, "SILENT_AUTO", "AUTO_ROTATE_POSE", "90", "检测到试卷方向倒置",
                  "识别到卷面文字偏转 90°，已为您自动摆正画面朝向。")},
        {"rotation asks while locked, 180 when unknown", {"SILENT_PARADOX_POSE_ROTATION_MISMATCH"},
         [](SnapshotInput &s) { s.cameraGeoLocked = true; },
         decision("SILENT_ERROR", 0.95, "ASK_USER", "AUTO_ROTATE_POSE", "180", "检测到试卷方向倒置",
                  "识别到卷面文字偏转 180°，是否立即旋转摆正？")},
        {"monitor speaker", {"SILENT_PARADOX_MONITOR_NO_SPEAKER"}, {},
         decision("SILENT_ERROR", 0.92, "ASK_USER", "SWITCH_AUDIO_TO_PHONE", "phone", "当前显示器可能无扬声器",
                  "检测到声音正输出至显示器且您多次点击朗读，是否切换为「手机扬声器」外放？")},
        {"black picture", {"SILENT_PARADOX_BLACK_FRAME"}, {},
         decision("SILENT_ERROR", 0.9, "GUIDE_ONLY", "NONE", "", "俯拍画面似乎被遮挡",
                  "手机镜头画面全黑，请检查手机是否贴在桌面或镜头被遮挡。")},
        {"port unreachable", {"STREAM_PORT_UNREACHABLE"}, {}, reconnect},
        {"speech code", {"SPEECH_STRATEGY_NOT_READY"}, {}, reconnect},
        {"frustration code", {"USER_FRUSTRATION_REPEATED_ROTATE"}, {}, reconnect},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CopilotDecision expected = c.expected;
        // The third argument of fallbackRuleDecision ends up in both why and gateReason.
        expected.why = "rule_fallback";
        expected.gateReason = "rule_fallback";
        // The full list is kept, including codes that had no say in the decision.
        expected.anomalies = c.codes;
        EXPECT_EQ(fallbackRuleDecision(editedSnapshot(c.edit), c.codes, "rule_fallback"), expected);
    }
}

TEST(CopilotDecision, RuleTableWithoutCodesIsHealthy)
{
    // A default decision is the healthy one, apart from its gateReason; new members need defaults
    // that fit that meaning.
    CopilotDecision healthy;
    healthy.gateReason = "healthy_no_anomaly";
    EXPECT_EQ(fallbackRuleDecision(SnapshotInput(), std::nullopt, "whatever"), healthy);
    // An empty list differs from no list: it states that nothing was found, so even the black
    // snapshot is healthy and its own codes are not looked up. The reason passed in is ignored in
    // favour of the fixed one.
    EXPECT_EQ(fallbackRuleDecision(injectSnapshot("black"), QStringList{}, "whatever"), healthy);
    // Without a list the snapshot's own codes decide.
    EXPECT_EQ(fallbackRuleDecision(injectSnapshot("iphone"), std::nullopt, "r").actionId, "GUIDE_IPHONE_OPEN_APP");
}
