/*
 * Puts VoiceRoute through its node probes, self-test, full report, device refresh, card tests and
 * dictation badge, and compares the exact lines the user would see. Tests are tables: a row's
 * Facts go through deskWith, which builds a new RouteDesk, so nothing a row changes reaches the
 * next one. The call is then made on the desk's route, and its effects are read back from the
 * status line, the texts the desk's voice was given, the readings handed to the phone, the trace
 * and the settings. Facts have to be in place before the call, because the route judges the state
 * it finds at that moment.
 */
#include "RouteDesk.h"

#include "PhoneLink/PhoneSpeechFallback.h"
#include "Support/Printers.h"
#include "Voice/SpeechCatalog.h"

#include <gtest/gtest.h>

namespace {

using Edit = std::function<void(DeskSettings &)>;

// What a check is run against; every fact is its happy value unless a row says otherwise.
struct Facts {
    // Rows fill these fields by position, so their order is part of every table below: {{},
    // DeskAuth::Denied} leaves the settings alone and refuses the microphone. An empty function
    // means no edit.
    Edit settings = {};
    DeskAuth mic = DeskAuth::Authorized;
    DeskAuth speech = DeskAuth::Authorized;
    // Separate from the speech permission: dictation needs both, and rows switch them off one at a
    // time.
    bool recognizer = true;
    // Has to be known when the desk is constructed, since that is where a linked desk boots and
    // gets its phone.
    bool linked = false;
};

// Builds the desk a row describes. It is returned by pointer because the desk's constructor hands
// the route lambdas that capture the desk's address, so the object must stay where it was built.
std::unique_ptr<RouteDesk> deskWith(const Facts &f)
{
    auto desk = std::make_unique<RouteDesk>(f.linked);
    // Calling an empty std::function throws, so a row without an edit has to skip this.
    if (f.settings)
        desk->settings(f.settings);
    // Comes after the settings, so that the permission refresh inside allow() runs with the row's
    // routes and switches already in force.
    desk->allow(f.mic, f.speech);
    // The route asks for this through a lambda at the time of the call, so a plain assignment is
    // enough and nothing needs refreshing.
    desk->recognizer = f.recognizer;
    return desk;
}

// Makes an edit that sets the four routes and leaves the switches, mute and the lock as they are.
// The arguments go microphone, recognition, synthesis, playback.
Edit routes(const QString &mic, const QString &asr, const QString &tts, const QString &speaker)
{
    // Captures copies: the edit is stored in a table row and runs long after the arguments of
    // routes() are gone.
    return [=](DeskSettings &s) {
        s.audioInput = mic;
        s.asrRoute = asr;
        s.ttsRoute = tts;
        s.speakerRoute = speaker;
    };
}

// The four routes in the same order as the arguments of routes(), for comparing the routes alone
// before and after a call.
QStringList routeNames(const DeskSettings &s)
{
    return {s.audioInput, s.asrRoute, s.ttsRoute, s.speakerRoute};
}

} // namespace

// A try of a node answers with a status line and has no other effect. Denied and Restricted share
// one refusal, while NotDetermined and Unknown each have a line of their own, so a row with mic =
// Denied ends in "采集：没有麦克风权限" but NotDetermined says that permission has not been asked for yet.
TEST(VoiceRouteCheck, TryingOneNodeSaysWhatItWouldDoWithoutListening)
{
    struct Case {
        const char *name;
        QString node;
        Facts facts;
        QString status;
    };
    const auto micOff = [](DeskSettings &s) { s.micEnabled = false; };
    // In {{}, DeskAuth::Authorized, DeskAuth::Denied} the second state is the speech permission,
    // so that row refuses recognition and not capture.
    const Case cases[] = {
        {"capture with the microphone off", "采集", {micOff}, "采集：" + VoiceCascade::captureClosed},
        {"capture through the phone", "采集", {routes("phone", "computer", "computer", "computer")},
         "采集试一下：手机麦克风还没有送到电脑，电脑不会改用自己的麦克风。"},
        {"capture refused", "采集", {{}, DeskAuth::Denied}, "采集：没有麦克风权限"},
        {"capture restricted", "采集", {{}, DeskAuth::Restricted}, "采集：没有麦克风权限"},
        {"capture not asked yet", "采集", {{}, DeskAuth::NotDetermined}, "采集试一下：还没询问麦克风权限。这次没有开始录音。"},
        {"capture allowed", "采集", {}, "采集试一下：电脑麦克风权限已开。这次没有开始录音。"},
        {"capture unknown", "采集", {{}, DeskAuth::Unknown}, "采集试一下：麦克风状态未知。这次没有开始录音。"},
        {"recognition unset", "识别", {routes("computer", "none", "computer", "computer")},
         "识别：" + VoiceCascade::captureNoRecognizer},
        {"recognition on the phone", "识别", {routes("phone", "phone", "computer", "computer")},
         "识别：" + VoiceCascade::phoneASRRefuse},
        {"recognition in the cloud", "识别", {routes("computer", "cloud", "computer", "computer")},
         "识别：云端听写已停用，请改用电脑听写或手机听写。"},
        {"recognition ready", "识别", {}, "识别试一下：电脑系统听写可用。这次没有开始听。"},
        {"recognition without a recogniser", "识别", {{}, DeskAuth::Authorized, DeskAuth::Authorized, false},
         "识别：" + VoiceCascade::captureNoRecognizer},
        {"recognition not allowed", "识别", {{}, DeskAuth::Authorized, DeskAuth::Denied},
         "识别：" + VoiceCascade::captureNoRecognizer},
        {"the hub", "问答", {}, "问答试一下：zu调度在。这次不听，也不读。"},
        {"synthesis with reading off", "合成", {[](DeskSettings &s) { s.speakerEnabled = false; }},
         "合成：" + VoiceCascade::playbackClosed},
        {"synthesis on the computer", "合成", {}, "合成试一下：电脑系统朗读可用。点测试朗读才会出声。"},
        {"playback with reading off", "播出", {[](DeskSettings &s) { s.speakerEnabled = false; }},
         "播出：" + VoiceCascade::playbackClosed},
        {"playback while the cloud reads", "播出", {routes("computer", "computer", "cloud", "computer")},
         "播出试一下：电脑喇叭。当前朗读不是电脑朗读，这次不改用电脑出声。"},
        {"playback muted", "播出", {[](DeskSettings &s) { s.muted = true; }},
         ReadAloud::mutedLine},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto desk = deskWith(c.facts);
        // A copy is needed: now() returns a reference to the live settings, and holding that would
        // compare them with themselves at the end.
        const DeskSettings before = desk->now();
        desk->route->probeVoiceNode(c.node);
        EXPECT_EQ(desk->status(), c.status);
        EXPECT_TRUE(desk->voice->texts.isEmpty()) << "nothing is read";
        EXPECT_TRUE(desk->phone.isEmpty());
        EXPECT_EQ(desk->now(), before) << "a try changes no setting";
    }
}

// Here the probe does make a reading, and the routes in force choose who gets it. With synthesis
// "cloud" and playback "phone", the desk's voice gets nothing, the phone is handed
// phoneSpeakerText and the status becomes phoneHearLine. A name that is no node reads nothing and
// leaves the status alone.
TEST(VoiceRouteCheck, TryingTheSoundingNodesPlaysOnTheRouteInForce)
{
    struct Case {
        const char *name;
        QString node;
        Edit settings;
        QStringList desk;  // what this computer read
        QStringList phone; // what the phone was handed
        QString status;    // empty: unchanged
    };
    const Case cases[] = {
        {"playback on the computer", "播出", {}, {"扬声器测试"}, {}, ReadAloud::readingLine},
        {"playback on the phone", "播出", routes("computer", "computer", "cloud", "phone"), {}, {VoiceRoute::phoneSpeakerText},
         VoiceRoute::phoneHearLine},
        {"synthesis on the phone", "合成", routes("computer", "computer", "phone", "phone"), {}, {VoiceRoute::phoneReadText},
         VoiceRoute::phoneHearLine},
        {"an unknown node", "喇叭", {}, {}, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RouteDesk desk;
        if (c.settings)
            desk.settings(c.settings);
        const QStringList before = routeNames(desk.now());
        // Kept for rows with an empty status, where the line from before the probe is the expected
        // one.
        const QString statusBefore = desk.status();
        desk.route->probeVoiceNode(c.node);
        EXPECT_EQ(desk.voice->texts, c.desk);
        QStringList handed;
        for (const auto &h : desk.phone)
            handed.append(h.text);
        EXPECT_EQ(handed, c.phone);
        EXPECT_EQ(desk.status(), c.status.isEmpty() ? statusBefore : c.status);
        EXPECT_EQ(routeNames(desk.now()), before) << "a hear test puts back what it switched";
        // While this holds a value, a save writes the stored path instead of the live one, so it
        // must be empty once the test reading is over.
        EXPECT_FALSE(desk.session->speech().hearTestDiskRoutes.has_value());
    }
}

// Either phone route turns the self-test into a reading on the phone. Synthesis "cloud" with
// playback "phone" hands over phoneSpeakerText, and synthesis "phone" with playback "computer"
// hands over phoneReadText. With neither on the phone, the result is pipelinePassed or a line that
// starts with the node that fails, and nothing is handed over.
TEST(VoiceRouteCheck, TheSelfTestJudgesTheChainOrPlaysOnThePhone)
{
    struct Case {
        const char *name;
        Facts facts;
        QString status;
        // Rows that leave this out expect that the phone is handed nothing.
        QStringList phone = {};
    };
    const Case cases[] = {
        {"everything on the computer", {}, VoiceCascade::pipelinePassed},
        {"the cloud reads", {routes("computer", "computer", "cloud", "computer")}, VoiceCascade::pipelinePassed},
        {"capture through the phone has no uplink", {routes("phone", "computer", "computer", "computer"), DeskAuth::Authorized,
                                                     DeskAuth::Authorized, true, true},
         "采集：手机麦克风还没有送到电脑"},
        {"no microphone permission", {{}, DeskAuth::Denied}, "采集：" + VoiceCascade::captureNoMic},
        {"no recogniser", {{}, DeskAuth::Authorized, DeskAuth::Authorized, false}, "识别：" + VoiceCascade::captureNoRecognizer},
        {"the phone's speaker plays the test", {routes("computer", "computer", "cloud", "phone")}, VoiceRoute::phoneHearLine,
         {VoiceRoute::phoneSpeakerText}},
        {"the phone's voice plays the test", {routes("computer", "computer", "phone", "computer")}, VoiceRoute::phoneHearLine,
         {VoiceRoute::phoneReadText}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto desk = deskWith(c.facts);
        desk->route->probeVoicePipeline();
        EXPECT_EQ(desk->status(), c.status);
        QStringList handed;
        for (const auto &h : desk->phone)
            handed.append(h.text);
        EXPECT_EQ(handed, c.phone);
    }
}

// The order of the lines is fixed: the phone's microphone, speaker and speech service, then the
// computer's microphone, speaker, recognition and reading, and last the dictation routes.
TEST(VoiceRouteCheck, TheVoiceReportHasEightLines)
{
    struct Case {
        const char *name;
        Facts facts;
        QStringList report;
    };
    // The recognition line reads "系统听写未就绪" for two different causes: the second row has permission
    // but no recogniser, the third has a recogniser but no permission.
    const Case cases[] = {
        {"a linked phone and everything on", {{}, DeskAuth::Authorized, DeskAuth::Authorized, true, true},
         {"手机麦克风：控制已连，声音还没有送上来", "手机扬声器：控制已连，朗读命令可下发，本机不代播",
          "手机语音服务：控制在，识别的字还回不来", "电脑麦克风：权限已开", "电脑扬声器：系统默认输出",
          "电脑语音识别：电脑系统听写", "电脑朗读：电脑系统朗读（普通话）",
          "听写路线：电脑听写 / 手机听写（产品不提供云端识别）"}},
        {"no phone, both switches off", {[](DeskSettings &s) {
                                             // The microphone is still authorized in this row, yet
                                             // its line says "已关闭": the switch decides before the
                                             // permission does.
                                             s.micEnabled = false;
                                             s.speakerEnabled = false;
                                         }, DeskAuth::Authorized, DeskAuth::Authorized, false},
         {"手机麦克风：未发现手机麦克风上行", "手机扬声器：未发现。朗读留在手机，电脑不播", "手机语音服务：未连上",
          "电脑麦克风：已关闭", "电脑扬声器：已关闭", "电脑语音识别：系统听写未就绪",
          "电脑朗读：电脑系统朗读（普通话）", "听写路线：电脑听写 / 手机听写（产品不提供云端识别）"}},
        {"the microphone not allowed", {{}, DeskAuth::Denied, DeskAuth::Denied},
         {"手机麦克风：未发现手机麦克风上行", "手机扬声器：未发现。朗读留在手机，电脑不播", "手机语音服务：未连上",
          "电脑麦克风：未授权或还没检测", "电脑扬声器：系统默认输出", "电脑语音识别：系统听写未就绪",
          "电脑朗读：电脑系统朗读（普通话）", "听写路线：电脑听写 / 手机听写（产品不提供云端识别）"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto desk = deskWith(c.facts);
        desk->route->runVoiceFullCheck();
        // The report is a single string. Splitting it compares line by line, so a missing, extra
        // or misplaced line fails the row.
        EXPECT_EQ(desk->session->voice()->voiceCheckReport().split(u'\n'), c.report);
        EXPECT_EQ(desk->status(), "语音全项是本机软检，没有真手机出声。");
    }
}

// A refresh recommends and reports, but saved choices stay as they are. A listed microphone is not
// enough to be recommended: "USB 麦克风" with the speech permission denied still gives an empty mic=
// in the trace. With no computer microphone, a linked phone is recommended in its place.
TEST(VoiceRouteCheck, DevicesAndTheRecommendationNeverChangeTheSettings)
{
    struct Case {
        const char *name;
        QStringList devices; // as the sound server names them
        Facts facts;
        QString status;
        QString line;
        QString trace;
    };
    // Follows the ordinary recommendation after one space, and is expected only in the row whose
    // route is locked.
    const QString lockedTail = u' ' + PhoneSpeechFallback::routeLockedCaption;
    const Case cases[] = {
        {"no microphone, no phone", {}, {},
         "已刷新设备和语音包。没有发现电脑麦克风。默认输出：系统默认输出。", "推荐：没有可用的麦克风、电脑扬声器。已保存的选择不变。",
         "status voice recommend mic= speaker=computer saved_mic=computer saved_speaker=computer kept_mic= "
         "kept_speaker=computer unchanged=1"},
        {"no microphone, a linked phone", {" "}, {{}, DeskAuth::Authorized, DeskAuth::Authorized, true, true},
         "已刷新设备和语音包。没有发现电脑麦克风。默认输出：系统默认输出。", "推荐：手机麦克风、电脑扬声器。已保存的选择不变。",
         "status voice recommend mic=phone speaker=computer saved_mic=computer saved_speaker=computer kept_mic=phone "
         "kept_speaker=computer unchanged=1"},
        {"two microphones", {"A", "B"}, {},
         "已刷新设备和语音包。电脑麦克风 2 个：A、B。默认输出：系统默认输出。", "推荐：电脑麦克风、电脑扬声器。已保存的选择不变。",
         "status voice recommend mic=computer speaker=computer saved_mic=computer saved_speaker=computer "
         "kept_mic=computer kept_speaker=computer unchanged=1"},
        {"a microphone the desk may not use", {"USB 麦克风"}, {{}, DeskAuth::Authorized, DeskAuth::Denied},
         "已刷新设备和语音包。电脑麦克风 1 个：USB 麦克风。默认输出：系统默认输出。",
         "推荐：没有可用的麦克风、电脑扬声器。已保存的选择不变。",
         "status voice recommend mic= speaker=computer saved_mic=computer saved_speaker=computer kept_mic= "
         "kept_speaker=computer unchanged=1"},
        {"a locked phone route", {"A"}, {[](DeskSettings &s) {
                                             // Saved routes that differ from the recommendation:
                                             // the line still recommends the computer, while the
                                             // trace keeps saved_mic=phone and saved_speaker=phone
                                             // and has locked=1 in place of the kept_ fields.
                                             s.audioInput = "phone";
                                             s.speakerRoute = "phone";
                                             s.audioRouteLocked = true;
                                         }},
         "已刷新设备和语音包。电脑麦克风 1 个：A。默认输出：系统默认输出。",
         "推荐：电脑麦克风、电脑扬声器。已保存的选择不变。" + lockedTail,
         "status voice recommend locked=1 mic=computer speaker=computer saved_mic=phone saved_speaker=phone unchanged=1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto desk = deskWith(c.facts);
        // Replaces the desk's default list before the refresh asks for it. The names pass through
        // inputNamesOf, so the device called " " counts as no microphone.
        desk->inputs = SpeechCatalog::inputNamesOf(c.devices);
        const DeskSettings before = desk->now();
        desk->route->refreshVoiceDevices();
        EXPECT_EQ(desk->status(), c.status);
        EXPECT_EQ(desk->session->voice()->voiceRecommendLine(), c.line);
        // Comparing with a list of one also proves that a refresh leaves a single recommendation
        // in the trace.
        EXPECT_EQ(desk->trace("voice recommend"), QStringList{c.trace});
        EXPECT_EQ(desk->now(), before);
    }
}

// Dictation looks at the recognition route before the microphone route. With both on the phone the
// answer is notComputer; with recognition on the computer and the microphone on the phone it is
// phoneInputRefuse.
TEST(VoiceRouteCheck, TheVoiceCardTestsEachSetOneLine)
{
    struct Case {
        const char *name;
        // The method the row calls, so that one loop covers the computer's tests and the phone's.
        void (VoiceRoute::*test)();
        Facts facts;
        QString status;
    };
    const QString notComputer = "电脑系统听写在。当前识别不是电脑听写，这次没有改开电脑麦克风。";
    const Case cases[] = {
        {"mic refused", &VoiceRoute::testComputerMic, {{}, DeskAuth::Denied}, "没有麦克风权限"},
        {"mic restricted", &VoiceRoute::testComputerMic, {{}, DeskAuth::Restricted}, "没有麦克风权限"},
        {"mic not asked", &VoiceRoute::testComputerMic, {{}, DeskAuth::NotDetermined},
         "测试麦克风：还没询问麦克风权限。这次没有开始录音。"},
        {"mic allowed", &VoiceRoute::testComputerMic, {}, "测试麦克风：电脑麦克风权限已开。这次没有开始录音。"},
        {"mic unknown", &VoiceRoute::testComputerMic, {{}, DeskAuth::Unknown}, "测试麦克风：麦克风状态未知。这次没有开始录音。"},
        {"dictation while the phone recognises", &VoiceRoute::testComputerDictation,
         {routes("phone", "phone", "computer", "computer")}, notComputer},
        {"dictation unset, not ready", &VoiceRoute::testComputerDictation,
         {routes("computer", "", "computer", "computer"), DeskAuth::Authorized, DeskAuth::Authorized, false},
         VoiceCascade::captureNoRecognizer},
        {"dictation in the cloud", &VoiceRoute::testComputerDictation, {routes("computer", "cloud", "computer", "computer")},
         notComputer},
        {"dictation with the phone's microphone", &VoiceRoute::testComputerDictation,
         {routes("phone", "computer", "computer", "computer")}, VoiceCascade::phoneInputRefuse},
        {"dictation ready", &VoiceRoute::testComputerDictation, {}, "测试识别：电脑系统听写可用。这次没有开始听。"},
        {"dictation not allowed", &VoiceRoute::testComputerDictation, {{}, DeskAuth::Authorized, DeskAuth::Restricted},
         VoiceCascade::captureNoRecognizer},
        {"phone mic linked", &VoiceRoute::testPhoneMic, {{}, DeskAuth::Authorized, DeskAuth::Authorized, true, true},
         "手机阵列麦克风：控制已连，声音还没有送上来，电脑不会改用自己的麦克风。"},
        {"phone mic alone", &VoiceRoute::testPhoneMic, {}, "手机阵列麦克风：还没连上。电脑不会改用自己的麦克风。"},
        {"phone recognition", &VoiceRoute::testPhoneASR, {}, "手机原生语音识别 (ASR)：" + VoiceCascade::phoneASRRefuse},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto desk = deskWith(c.facts);
        (desk->route->*c.test)();
        EXPECT_EQ(desk->status(), c.status);
    }
}

// The permission is judged before the recogniser: Restricted without a recogniser is "未授权", not
// "未就绪". A permission not asked for yet counts as not ready, even with a recogniser present.
TEST(VoiceRouteCheck, TheLabBadgeFollowsTheDictation)
{
    struct Case {
        const char *name;
        DeskAuth speech;
        bool recognizer;
        QString badge;
    };
    const Case cases[] = {
        {"ready", DeskAuth::Authorized, true, "已就绪"},
        {"denied", DeskAuth::Denied, true, "未授权"},
        {"restricted", DeskAuth::Restricted, false, "未授权"},
        {"no recogniser", DeskAuth::Authorized, false, "未就绪"},
        {"not asked", DeskAuth::NotDetermined, true, "未就绪"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The microphone stays authorized throughout, so the badge can differ only by the speech
        // permission and the recogniser.
        auto desk = deskWith({{}, DeskAuth::Authorized, c.speech, c.recognizer});
        EXPECT_EQ(desk->route->labSpeechBadge(), c.badge);
    }
    // Without the listening side's answer there is no recogniser.
    RouteDesk desk;
    // This desk has the speech permission and its recognizer flag is true, so the empty function
    // alone makes dictation not ready.
    desk.route->setRecognizerAvailable({});
    EXPECT_FALSE(desk.route->macDictationReady());
}
