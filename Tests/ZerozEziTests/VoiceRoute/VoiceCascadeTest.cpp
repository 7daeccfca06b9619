/*
 * Pins how a voice route is edited, recommended, described and judged. A route is four strings in
 * the order mic, asr, tts, speaker; changed() keeps them consistent after an edit, the label
 * functions turn them into Chinese texts and latencies, pipeline() returns a verdict on a whole
 * probe, and macMicOpen() decides on opening the computer's microphone. The tests compare complete
 * texts, so wording counts as behaviour here. The printers at the top make failed comparisons
 * readable, and ready() supplies the probe that the pipeline cases then damage.
 */
#include "VoiceRoute/VoiceCascade.h"

#include "Support/Printers.h"

#include <gtest/gtest.h>

#include <functional>

namespace VoiceCascade {
// GoogleTest finds PrintTo by argument-dependent lookup, so this overload has to stay in the
// namespace of Routes; moved elsewhere, failures would no longer be printed through it.
void PrintTo(const Routes &r, std::ostream *os)
{
    *os << '{' << r.mic.toStdString() << ", " << r.asr.toStdString() << ", " << r.tts.toStdString() << ", "
        << r.speaker.toStdString() << '}';
}
// An absent trace is printed in words because it counts as different from an empty one, and a
// mismatch between the two would otherwise look like equal values.
void PrintTo(const MacMicOpen &m, std::ostream *os)
{
    *os << (m.computer ? "computer" : "refuse ") << m.text.toStdString() << " / "
        << (m.trace ? m.trace->toStdString() : std::string("(no trace)"));
}
}
// Stands outside the VoiceCascade block, unlike the two printers above, since lookup follows the
// namespace of the argument's type.
void PrintTo(const AudioPick &p, std::ostream *os) { *os << '{' << p.mic.toStdString() << ", " << p.speaker.toStdString() << '}'; }

using namespace VoiceCascade;

namespace {
const QString gatewayASR = QStringLiteral("asr-confucius-r2t2");
const QString gatewayTTS = QStringLiteral("@system");

// Arguments follow the order of the signal path: mic, asr, tts, speaker. The two device names go
// through fromLatin1, so they must stay plain ASCII, while asr and tts are passed on as they are.
Routes routes(const char *mic, const QString &asr, const QString &tts, const char *speaker)
{
    return {QString::fromLatin1(mic), asr, tts, QString::fromLatin1(speaker)};
}

// Every fact in favour: a Mac that can listen and speak, a linked phone that sends audio.
Probe ready(const Routes &r)
{
    Probe p;
    p.micEnabled = p.speakerEnabled = true;
    // The route is copied into the probe field by field, so a case picks the route and the facts
    // independently of each other.
    p.mic = r.mic;
    p.asr = r.asr;
    p.tts = r.tts;
    p.speaker = r.speaker;
    p.macMicReady = p.macSpeechReady = p.macSpeakerReady = true;
    p.phoneLink = p.phoneAudioUplink = p.schedulerAlive = true;
    return p;
}
}

TEST(VoiceCascade, UnsetAndBlocks)
{
    EXPECT_TRUE(isUnset(QString()));
    // Surrounding blanks are ignored but case is not: " none\n" counts as unset, "None" counts as
    // a chosen value.
    EXPECT_TRUE(isUnset(QStringLiteral(" none\n")));
    EXPECT_FALSE(isUnset(QStringLiteral("None")));
    EXPECT_FALSE(isUnset(QStringLiteral("phone")));
    EXPECT_EQ(captureBlock(false, QStringLiteral("computer")), captureClosed);
    EXPECT_EQ(captureBlock(true, QStringLiteral(" none ")), captureNoRecognizer);
    EXPECT_EQ(captureBlock(true, QStringLiteral("phone")), std::nullopt);
    // Both reasons apply here, switch off and nothing chosen, and the closed switch has to win.
    // captureBlock puts its switch first too.
    EXPECT_EQ(playbackBlock(false, QString()), playbackClosed);
    EXPECT_EQ(playbackBlock(true, QString()), playbackNoVoice);
    EXPECT_EQ(playbackBlock(true, gatewayTTS), std::nullopt);
    // Two names for one message: whoever rewords one must keep the other equal.
    EXPECT_EQ(xfyunKeyWarning, cloudASRRefuse);
}

TEST(VoiceCascade, ChangedKeepsRoutesConsistentOneStepDeep)
{
    // One row is one edit: field gets value, starting from the routes in from, and to is the whole
    // result, so an unwanted side effect on another field fails as well.
    struct Case { const char *name; const char *field; QString value; Routes from; Routes to; };
    // Phone dictation and the phone mic go together: choosing the computer mic turns asr "phone"
    // into "computer", and choosing asr "phone" moves the mic to the phone. Phone reading is tied
    // to the phone speaker likewise; moving the speaker to the computer turns tts "phone" into
    // "cloud". Gateway reading survives either speaker. The correction stops after one field: asr
    // "computer" leaves a phone mic where it is.
    const Case cases[] = {
        {"mic computer pulls phone dictation back", "mic", "computer", routes("phone", "phone", "phone", "phone"),
         routes("computer", "computer", "phone", "phone")},
        {"mic phone leaves dictation", "mic", "phone", routes("computer", "computer", "phone", "phone"),
         routes("phone", "computer", "phone", "phone")},
        {"asr phone takes the phone mic", "asr", "phone", routes("computer", "computer", "cloud", "computer"),
         routes("phone", "phone", "cloud", "computer")},
        {"asr computer leaves the mic", "asr", "computer", routes("phone", "phone", "cloud", "computer"),
         routes("phone", "computer", "cloud", "computer")},
        {"tts phone plays on the phone", "tts", "phone", routes("computer", "computer", "computer", "computer"),
         routes("computer", "computer", "phone", "phone")},
        {"tts cloud plays on the computer", "tts", "cloud", routes("computer", "computer", "phone", "phone"),
         routes("computer", "computer", "cloud", "computer")},
        {"tts gateway leaves the speaker", "tts", gatewayTTS, routes("computer", "computer", "phone", "phone"),
         routes("computer", "computer", gatewayTTS, "phone")},
        {"speaker computer retires phone reading", "speaker", "computer", routes("computer", "computer", "phone", "phone"),
         routes("computer", "computer", "cloud", "computer")},
        {"speaker phone takes phone reading", "speaker", "phone", routes("computer", "computer", "cloud", "computer"),
         routes("computer", "computer", "phone", "phone")},
        {"gateway reading stays on speaker phone", "speaker", "phone", routes("computer", "computer", gatewayTTS, "computer"),
         routes("computer", "computer", gatewayTTS, "phone")},
        {"gateway reading stays on speaker computer", "speaker", "computer", routes("computer", "computer", gatewayTTS, "phone"),
         routes("computer", "computer", gatewayTTS, "computer")},
        {"unknown field", "volume", "phone", routes("computer", "computer", "cloud", "computer"),
         routes("computer", "computer", "cloud", "computer")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An unknown field such as "volume" must hand the routes back untouched, even though the
        // value "phone" would be valid elsewhere.
        EXPECT_EQ(changed(QString::fromLatin1(c.field), c.value, c.from), c.to);
    }
    // The flag changes the output half alone: reading and speaker are both phone with true, cloud
    // and computer with false, while input stays on the computer.
    EXPECT_EQ(recommended(true), routes("computer", "computer", "phone", "phone"));
    EXPECT_EQ(recommended(false), routes("computer", "computer", "cloud", "computer"));
}

TEST(VoiceCascade, DeviceRecommendations)
{
    // The initialiser is positional: computer mic, phone mic, computer speaker, phone speaker.
    // Reordering the members of AudioProbe would silently change what these probes mean.
    const AudioProbe macOnly{true, false, true, false};
    const AudioProbe phoneOnly{false, true, false, true};
    const AudioProbe nothing{};
    EXPECT_EQ(recommendDevices(macOnly), (AudioPick{"computer", "computer"}));
    // Each side is picked by itself. With both mics usable the computer wins; with the computer's
    // speaker missing, output goes to the phone, giving computer and phone.
    EXPECT_EQ(recommendDevices({true, true, false, true}), (AudioPick{"computer", "phone"}));
    EXPECT_EQ(recommendDevices(nothing), (AudioPick{"", ""}));

    struct Case { const char *name; AudioProbe probe; QString mic; QString speaker; bool micOn; bool speakerOn; AudioPick pick; };
    // A blank saved value gets a recommendation even with its switch off, but a saved value with
    // the switch off gives an empty pick. With the switch on, a usable saved device is kept after
    // trimming, so " phone " stays "phone" although the computer is usable too. An unusable or
    // unknown one, such as "usb", takes the same fallback as a fresh recommendation.
    const Case cases[] = {
        {"empty saved mic, switch off, still recommends", macOnly, " ", "computer", false, true, {"computer", "computer"}},
        {"saved computer without a Mac mic falls to the phone", phoneOnly, "computer", "computer", true, true, {"phone", "phone"}},
        {"saved computer with nothing usable", nothing, "computer", "phone", true, true, {"", ""}},
        {"switched off", macOnly, "computer", "computer", false, false, {"", ""}},
        {"saved phone kept while usable", AudioProbe{true, true, true, true}, "phone", " phone ", true, true, {"phone", "phone"}},
        {"odd saved value takes the fallback", macOnly, "usb", "hdmi", true, true, {"computer", "computer"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recommendKeeping(c.probe, c.mic, c.speaker, c.micOn, c.speakerOn), c.pick);
    }
    EXPECT_EQ(recommendCaption({"computer", "computer"}), QStringLiteral("推荐：电脑麦克风、电脑扬声器。已保存的选择不变。"));
    // An empty side of the pick is put into words as no usable device, without affecting the other
    // side.
    EXPECT_EQ(recommendCaption({"", "phone"}), QStringLiteral("推荐：没有可用的麦克风、手机扬声器。已保存的选择不变。"));
    EXPECT_EQ(recommendCaption({"phone", ""}), QStringLiteral("推荐：手机麦克风、没有可用的扬声器。已保存的选择不变。"));
    EXPECT_TRUE(usesMacMic(QStringLiteral("authorized"), QStringLiteral("authorized")));
    // Both statuses must be "authorized"; one "denied" is enough to rule the computer's mic out.
    EXPECT_FALSE(usesMacMic(QStringLiteral("authorized"), QStringLiteral("denied")));
    // Two granted statuses are not enough for macInputUsable: its first argument must be true as
    // well.
    EXPECT_FALSE(macInputUsable(false, QStringLiteral("authorized"), QStringLiteral("authorized")));
    EXPECT_TRUE(macInputUsable(true, QStringLiteral("authorized"), QStringLiteral("authorized")));
}

TEST(VoiceCascade, LabelsAndCaptions)
{
    EXPECT_EQ(asrLabel(QStringLiteral("cloud")), QStringLiteral("云端听写已下线"));
    EXPECT_EQ(asrLabel(QStringLiteral(" Confucius-R2T2 ")), QStringLiteral("子曰 R2T2 流式（网易）"));
    // Plain route values are matched untrimmed here, so " phone" reads as not chosen, while the
    // gateway id in the line above is found despite its blanks and capitals.
    EXPECT_EQ(asrLabel(QStringLiteral(" phone")), QStringLiteral("还没选择"));
    EXPECT_EQ(ttsLabel(QStringLiteral("System")), QStringLiteral("VerorEzari（系统网关）"));
    // A recogniser id means nothing to the reading label, so it falls to the "not chosen" text
    // instead of borrowing the recogniser's name.
    EXPECT_EQ(ttsLabel(gatewayASR), QStringLiteral("还没选择"));
    EXPECT_EQ(captureLabel(QStringLiteral("none")), QStringLiteral("还没选择"));
    EXPECT_EQ(speakerLabel(QStringLiteral("cloud")), QStringLiteral("还没选择"));

    const Routes mac = routes("computer", "computer", "computer", "phone");
    EXPECT_EQ(summary(mac), QStringLiteral("麦克风　电脑麦克风\n听写　电脑听写\n朗读　电脑朗读\n播出　手机喇叭"));
    EXPECT_EQ(activeLines(mac),
              QStringLiteral("🎤 当前生效输入: 电脑麦克风 ➔ 识别: 电脑听写\n🔊 当前生效输出: 朗读: 电脑朗读 ➔ 手机喇叭"));
    EXPECT_EQ(inputStatus(mac), QStringLiteral("当前输入：电脑麦克风 → 电脑听写"));
    EXPECT_EQ(outputStatus(mac), QStringLiteral("当前输出：电脑朗读 → 手机喇叭"));
    // The total is the sum of the nodes: 50 for the computer mic, 400 for computer dictation, 200
    // for computer reading and 120 for the phone speaker make 770.
    EXPECT_EQ(breadcrumb(mac), QStringLiteral("电脑麦克风 → 电脑听写 → zu → 电脑朗读 → 手机喇叭。"
                                             "字在这台电脑读成声音，再从手机喇叭播出。总时长约 770ms。"));

    // "cloud" is a retired reading value that must still be described. It is named as deleted and
    // adds 0 to the total, so 50 + 400 + 0 + 40 gives 490.
    const Routes old = routes("computer", "computer", "cloud", "computer");
    EXPECT_EQ(totalLatencyMs(old), 490);
    EXPECT_EQ(flowNames(old), QStringLiteral("电脑麦克风 → 电脑听写 → zu → 已删除（改用系统朗读） → 电脑喇叭"));
    EXPECT_TRUE(breadcrumb(old).endsWith(QStringLiteral("旧的戴尔直连朗读已删除，改选朗读。总时长约 490ms。")));

    const Routes phones = routes("phone", "phone", "phone", "phone");
    EXPECT_EQ(totalLatencyMs(phones), 1420);
    EXPECT_EQ(totalLatencyLabel(totalLatencyMs(phones)), QStringLiteral("总时长约 1.4s"));
    EXPECT_EQ(pathCaption(phones), QStringLiteral("手机把字读成声音，再从手机喇叭播出"));
    // The caption has two independent halves: tts decides where the text becomes sound, the
    // speaker where it is heard. Phone reading with the computer speaker is therefore still
    // described, although pipeline() rejects that pair.
    EXPECT_EQ(pathCaption(routes("phone", "phone", "phone", "computer")), QStringLiteral("手机把字读成声音，再从电脑喇叭播出"));
    EXPECT_EQ(pathCaption(routes("phone", "phone", "computer", "computer")),
              QStringLiteral("字在这台电脑读成声音，再从电脑喇叭播出"));

    // A caption that already ends with "。" gets no second one.
    const Routes gateway = routes("computer", gatewayASR, gatewayTTS, "computer");
    // Written as a sum in route order, mic, recognition, reading and speaker, so a changed
    // estimate shows at once which term to adjust.
    EXPECT_EQ(totalLatencyMs(gateway), 50 + 600 + 400 + 40);
    EXPECT_EQ(breadcrumb(gateway), QStringLiteral("电脑麦克风 → 子曰 R2T2 流式（网易） → zu → VerorEzari（系统网关） → 电脑喇叭。"
                                                 "还没选择朗读或播出。总时长约 1.1s。"));
    // An unset reading or an unset speaker is enough for this caption, and blanks around "none" do
    // not hide it.
    EXPECT_EQ(pathCaption(routes("computer", "computer", " none", "computer")), QStringLiteral("还没选择朗读或播出。"));
    EXPECT_EQ(pathCaption(routes("computer", "computer", "computer", "none")), QStringLiteral("还没选择朗读或播出。"));

    // Seconds start at exactly 1000. They carry one decimal, dropped when it is zero: 999 stays
    // "999ms", 1000 is "1s", 1500 is "1.5s", and the 1420 above becomes "1.4s".
    EXPECT_EQ(totalLatencyLabel(999), QStringLiteral("总时长约 999ms"));
    EXPECT_EQ(totalLatencyLabel(1000), QStringLiteral("总时长约 1s"));
    EXPECT_EQ(totalLatencyLabel(1500), QStringLiteral("总时长约 1.5s"));
    EXPECT_EQ(totalLatencyLabel(2000), QStringLiteral("总时长约 2s"));
}

TEST(VoiceCascade, NodeFacts)
{
    struct Case { const char *node; QString value; NodeFact fact; };
    // A known node with an unknown value says "not chosen" and costs 0; an unknown node gives an
    // empty text, and since node names are case-sensitive "Mic" is one of those. The hub ignores
    // its value altogether. A recogniser like "whisper-1" is not taken for a gateway id merely
    // because it looks like a model name.
    const Case cases[] = {
        {"mic", "phone", {"手机拾音 · 约 150ms", 150}},
        {"mic", "computer", {"电脑麦克风 · 约 50ms", 50}},
        {"mic", "cloud", {"还没选择", 0}},
        {"asr", "cloud", {"云端听写已下线", 0}},
        {"asr", "netease-asr", {"网易子曰 · 约 600ms", 600}},
        {"asr", "whisper-1", {"还没选择", 0}},
        {"hub", "anything", {"本机解答", 0}},
        {"hub", "", {"本机解答", 0}},
        {"tts", "cloud", {"已删除（0.21），改用系统朗读", 0}},
        {"tts", "gateway", {"VerorEzari 网关 · 约 400ms", 400}},
        {"tts", "computer", {"电脑朗读 · 约 200ms", 200}},
        {"speaker", "phone", {"手机喇叭 · 约 120ms", 120}},
        {"speaker", "@system", {"还没选择", 0}},
        {"Mic", "phone", {"", 0}},
        {"display", "computer", {"", 0}},
    };
    for (const auto &c : cases) {
        // These rows have no name, so node and value together identify the failing one.
        SCOPED_TRACE(std::string(c.node) + " " + c.value.toStdString());
        EXPECT_EQ(nodeFact(QString::fromLatin1(c.node), c.value), c.fact);
    }
}

TEST(VoiceCascade, Pipeline)
{
    // change edits the probe that ready() built, and verdict is either pipelinePassed or the name
    // of the failing stage followed by its reason.
    struct Case { const char *name; Routes r; std::function<void(Probe &)> change; QString verdict; };
    // Rows that test the route alone still need a callable, because calling an empty std::function
    // throws.
    const auto same = [](Probe &) {};
    const Routes mac = routes("computer", "computer", "computer", "computer");
    // Stages are judged in the order capture, recognition, answering, synthesis, playback, and the
    // first failure is the verdict. The same missing fact can thus surface at different stages:
    // without phone uplink, a phone mic fails at capture, but phone dictation behind a computer
    // mic fails at recognition. A silent computer speaker stops computer reading at synthesis,
    // whereas cloud and gateway reading pass that stage and fail at playback.
    const Case cases[] = {
        {"all computer", mac, same, pipelinePassed},
        {"all phone", routes("phone", "phone", "phone", "phone"), same, pipelinePassed},
        {"mic off", mac, [](Probe &p) { p.micEnabled = false; }, "采集：" + captureClosed},
        {"no mic chosen", routes("none", "computer", "computer", "computer"), same, "采集：" + captureNoMic},
        {"phone mic without uplink", routes("phone", "computer", "computer", "computer"),
         [](Probe &p) { p.phoneAudioUplink = false; }, "采集：手机麦克风还没有送到电脑"},
        {"Mac mic not ready", mac, [](Probe &p) { p.macMicReady = false; }, "采集：" + captureNoMic},
        {"no recogniser", routes("computer", " none", "computer", "computer"), same, "识别：" + captureNoRecognizer},
        {"phone dictation without uplink, Mac mic", routes("computer", "phone", "computer", "computer"),
         [](Probe &p) { p.phoneAudioUplink = false; }, "识别：" + phoneASRRefuse},
        {"cloud dictation", routes("computer", "cloud", "computer", "computer"), same, "识别：" + cloudASRRefuse},
        {"Mac speech not ready", mac, [](Probe &p) { p.macSpeechReady = false; }, "识别：" + captureNoRecognizer},
        {"unknown recogniser", routes("computer", "whisper-1", "computer", "computer"), same, "识别：" + captureNoRecognizer},
        {"scheduler gone", mac, [](Probe &p) { p.schedulerAlive = false; }, "问答：调度不在"},
        {"read-aloud off", mac, [](Probe &p) { p.speakerEnabled = false; }, "合成：" + playbackClosed},
        {"no reading", routes("computer", "computer", "", "computer"), same, "合成：" + playbackNoVoice},
        {"phone reading without link", routes("computer", "computer", "phone", "phone"),
         [](Probe &p) { p.phoneLink = false; }, "合成：朗读留在手机。控制还没连上，电脑不会替它播。"},
        {"Mac cannot play", mac, [](Probe &p) { p.macSpeakerReady = false; }, "合成：" + playbackNoVoice},
        {"unknown reading", routes("computer", "computer", "espeak", "computer"), same, "合成：" + playbackNoVoice},
        {"old cloud reading passes synthesis", routes("computer", "computer", "cloud", "computer"), same, pipelinePassed},
        {"no speaker", routes("computer", "computer", "cloud", ""), same, "播出：" + playbackNoSpeaker},
        {"phone reading on the Mac speaker", routes("computer", "computer", "phone", "computer"), same,
         "播出：手机朗读必须从手机喇叭播出"},
        {"Mac reading to an unlinked phone", routes("computer", "computer", "computer", "phone"),
         [](Probe &p) { p.phoneLink = false; }, "播出：手机喇叭还收不到这段声音，电脑不会改从自己的喇叭播。"},
        {"cloud reading, Mac speaker silent", routes("computer", "computer", "cloud", "computer"),
         [](Probe &p) { p.macSpeakerReady = false; }, "播出：" + playbackNoSpeaker},
        {"the capture node is judged before the rest", routes("none", "none", "none", "none"),
         [](Probe &p) { p.schedulerAlive = false; }, "采集：" + captureNoMic},
        // Gateway routes are valid routes: recognition without Mac speech, synthesis on any speaker.
        {"gateway recognition", routes("computer", gatewayASR, "computer", "computer"), same, pipelinePassed},
        {"gateway recognition needs no Mac speech", routes("computer", gatewayASR, "computer", "computer"),
         [](Probe &p) { p.macSpeechReady = false; }, pipelinePassed},
        {"gateway recognition still needs a mic", routes("computer", gatewayASR, "computer", "computer"),
         [](Probe &p) { p.macMicReady = false; }, "采集：" + captureNoMic},
        {"gateway synthesis", routes("computer", "computer", gatewayTTS, "computer"), same, pipelinePassed},
        {"gateway synthesis still needs a speaker", routes("computer", "computer", gatewayTTS, "computer"),
         [](Probe &p) { p.macSpeakerReady = false; }, "播出：" + playbackNoSpeaker},
        {"gateway synthesis to an unlinked phone", routes("computer", "computer", gatewayTTS, "phone"),
         [](Probe &p) { p.phoneLink = false; }, "播出：手机喇叭还收不到这段声音，电脑不会改从自己的喇叭播。"},
        {"both gateway routes", routes("computer", gatewayASR, gatewayTTS, "computer"), same, pipelinePassed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The probe is rebuilt for each row, so a fact switched off in one cannot leak into the
        // next.
        Probe p = ready(c.r);
        c.change(p);
        EXPECT_EQ(pipeline(p), c.verdict);
    }
}

TEST(VoiceCascade, MacMicOpen)
{
    struct Case { const char *name; bool micOn; QString asr; QString input; MacMicOpen answer; };
    // The switch comes first, then the recogniser, then the input device. Refusals carry a trace
    // text except for the gateway id, which is refused here without one although pipeline()
    // accepts it as a recogniser. An empty input does not block opening; "phone" does.
    const Case cases[] = {
        {"switch off", false, "computer", "computer", MacMicOpen::refuse(captureClosed, QStringLiteral("mic blocked"))},
        {"no recogniser", true, "none", "computer", MacMicOpen::refuse(captureNoRecognizer, QStringLiteral("mic blocked"))},
        {"phone dictation", true, "phone", "computer",
         MacMicOpen::refuse(phoneASRRefuse, QStringLiteral("mic phone refused engine=0"))},
        {"cloud dictation", true, "cloud", "computer", MacMicOpen::refuse(cloudASRRefuse, QStringLiteral("mic cloud refused"))},
        {"gateway id without trace", true, gatewayASR, "computer", MacMicOpen::refuse(captureNoRecognizer)},
        {"phone input", true, "computer", "phone",
         MacMicOpen::refuse(phoneInputRefuse, QStringLiteral("mic phone-input refused"))},
        {"open", true, "computer", "", MacMicOpen::open()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(macMicOpen(c.micOn, c.asr, c.input, true), c.answer);
        // Asked again with the last argument flipped: the answer must not depend on it in any of
        // these rows.
        EXPECT_EQ(macMicOpen(c.micOn, c.asr, c.input, false), c.answer);
    }
    // A refusal without a trace differs from one with an empty trace, so the optional must not be
    // collapsed into a plain string.
    EXPECT_NE(MacMicOpen::refuse(captureNoRecognizer), MacMicOpen::refuse(captureNoRecognizer, QString()));
}
