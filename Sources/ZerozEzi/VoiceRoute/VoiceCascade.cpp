/*
 * Decides which device or service handles each step of a voice round, and words the outcome.
 * changed() applies the coupling between neighbouring nodes, and recommended() runs through it.
 * The label functions and nodeFact() turn single values into text and nominal delays, which
 * flowNames(), totalLatencyMs() and breadcrumb() combine. pipeline() and macMicOpen() test their
 * conditions in sequence and return at the first failure, so the order of their tests decides
 * which message appears. Nothing is remembered between calls.
 */
#include "VoiceRoute/VoiceCascade.h"

#include "Support/Text.h"
#include "Voice/VoiceModelTab.h"

#include <QStringList>

namespace VoiceCascade {

namespace {

const QString phone = QStringLiteral("phone");
const QString computer = QStringLiteral("computer");
const QString cloud = QStringLiteral("cloud");
const QString notChosen = QStringLiteral("还没选择");

bool isDevice(const QString &route)
{
    return route == phone || route == computer;
}

QString deviceLabel(const QString &value, const QString &phoneText, const QString &computerText)
{
    if (value == phone)
        return phoneText;
    if (value == computer)
        return computerText;
    return notChosen;
}

// Saved choice kept while it still works; see recommendKeeping.
QString keep(const QString &saved, bool enabled, bool macUsable, bool phoneUsable)
{
    // The computer wins when both devices work; with neither, the fallback is empty.
    const QString fallback = macUsable ? computer : phoneUsable ? phone : QString();
    const QString t = Text::trimmed(saved);
    // Must come before the switch test: a first run with nothing saved gets a recommendation even
    // while the switch is off.
    if (t.isEmpty())
        return fallback;
    if (!enabled)
        return {};
    // A saved "phone" that no longer works gives "computer" if that is usable. A saved value that
    // names neither device also ends at the fallback.
    if ((t == computer && macUsable) || (t == phone && phoneUsable))
        return t;
    return fallback;
}

} // namespace

bool isUnset(const QString &route)
{
    // The trim serves this test only: " computer " counts as set here, yet deviceLabel compares
    // exactly and shows it as not chosen.
    const QString t = Text::trimmed(route);
    return t.isEmpty() || t == QLatin1String("none");
}

std::optional<QString> captureBlock(bool micEnabled, const QString &asr)
{
    // The switch is reported ahead of a missing recogniser. Only an unset route blocks here;
    // whether the chosen recogniser is ready is judged in pipeline().
    if (!micEnabled)
        return captureClosed;
    if (isUnset(asr))
        return captureNoRecognizer;
    return std::nullopt;
}

std::optional<QString> playbackBlock(bool speakerEnabled, const QString &tts)
{
    if (!speakerEnabled)
        return playbackClosed;
    if (isUnset(tts))
        return playbackNoVoice;
    return std::nullopt;
}

Routes changed(const QString &field, const QString &value, const Routes &routes)
{
    // Neighbours are set directly on the copy, not by calling changed() again, so a forced change
    // sets off no further rule. An unknown field returns the routes as they came, and value is
    // stored unchecked.
    Routes r = routes;
    if (field == u"mic") {
        r.mic = value;
        // A computer microphone is not left paired with phone recognition. Picking the phone
        // microphone leaves the recogniser alone, since computer recognition is not tied to it
        // here.
        if (value == computer && r.asr == phone)
            r.asr = computer;
    } else if (field == u"asr") {
        r.asr = value;
        // The same pair reached from the other side: here the microphone gives way, because the
        // field just picked keeps its value.
        if (value == phone)
            r.mic = phone;
    } else if (field == u"tts") {
        r.tts = value;
        // A gateway id matches neither branch, so the speaker stays where it was.
        if (value == phone)
            r.speaker = phone;
        else if (value == computer || value == cloud)
            r.speaker = computer;
    } else if (field == u"speaker") {
        r.speaker = value;
        if (value == computer && r.tts == phone)
            r.tts = cloud;
        else if (value == phone && (r.tts == computer || r.tts == cloud))
            r.tts = phone;
    }
    return r;
}

Routes recommended(bool phoneNativeTTS)
{
    const QString tts = phoneNativeTTS ? phone : cloud;
    // The starting value names the computer as speaker; the tts rule in changed() is what moves it
    // to the phone when tts is phone.
    return changed(QStringLiteral("tts"), tts, {computer, computer, tts, computer});
}

bool usesMacMic(const QString &audio, const QString &speech)
{
    return audio == u"authorized" && speech == u"authorized";
}

bool macInputUsable(bool present, const QString &audio, const QString &speech)
{
    return present && usesMacMic(audio, speech);
}

AudioPick recommendDevices(const AudioProbe &probe)
{
    // Empty choices make keep() return its fallback before it reads the switches, so the two false
    // values have no effect.
    return recommendKeeping(probe, {}, {}, false, false);
}

AudioPick recommendKeeping(const AudioProbe &probe, const QString &mic, const QString &speaker, bool micEnabled,
                           bool speakerEnabled)
{
    return {keep(mic, micEnabled, probe.macMicUsable, probe.phoneMicUsable),
            keep(speaker, speakerEnabled, probe.macSpeakerUsable, probe.phoneSpeakerUsable)};
}

QString recommendCaption(const AudioPick &pick)
{
    const QString mic = pick.mic == computer ? QStringLiteral("电脑麦克风")
        : pick.mic == phone                  ? QStringLiteral("手机麦克风")
                                             : QStringLiteral("没有可用的麦克风");
    const QString speaker = pick.speaker == computer ? QStringLiteral("电脑扬声器")
        : pick.speaker == phone                      ? QStringLiteral("手机扬声器")
                                                     : QStringLiteral("没有可用的扬声器");
    return QStringLiteral("推荐：") + mic + u'、' + speaker + QStringLiteral("。已保存的选择不变。");
}

QString captureLabel(const QString &value)
{
    return deviceLabel(value, QStringLiteral("手机麦克风"), QStringLiteral("电脑麦克风"));
}

QString asrLabel(const QString &value)
{
    if (isDevice(value))
        return deviceLabel(value, QStringLiteral("手机听写"), QStringLiteral("电脑听写"));
    if (value == cloud)
        return QStringLiteral("云端听写已下线");
    if (VoiceModelTab::isR2T2(value))
        return QStringLiteral("子曰 R2T2 流式（网易）");
    return notChosen;
}

QString ttsLabel(const QString &value)
{
    if (isDevice(value))
        return deviceLabel(value, QStringLiteral("手机朗读"), QStringLiteral("电脑朗读"));
    if (value == cloud)
        return QStringLiteral("已删除（改用系统朗读）");
    if (VoiceModelTab::isZaruz(value))
        return QStringLiteral("VerorEzari（系统网关）");
    return notChosen;
}

QString speakerLabel(const QString &value)
{
    return deviceLabel(value, QStringLiteral("手机喇叭"), QStringLiteral("电脑喇叭"));
}

QString summary(const Routes &r)
{
    return QStringLiteral("麦克风　") + captureLabel(r.mic) + QStringLiteral("\n听写　") + asrLabel(r.asr)
        + QStringLiteral("\n朗读　") + ttsLabel(r.tts) + QStringLiteral("\n播出　") + speakerLabel(r.speaker);
}

QString activeLines(const Routes &r)
{
    return activeLines(r, true);
}

QString activeLines(const Routes &r, bool computerMicPresent)
{
    const QString capture = r.mic == computer && !computerMicPresent ? noComputerMic : captureLabel(r.mic);
    return QStringLiteral("🎤 当前生效输入: ") + capture + QStringLiteral(" ➔ 识别: ") + asrLabel(r.asr)
        + QStringLiteral("\n🔊 当前生效输出: 朗读: ") + ttsLabel(r.tts) + QStringLiteral(" ➔ ") + speakerLabel(r.speaker);
}

QString inputStatus(const Routes &r)
{
    return QStringLiteral("当前输入：") + captureLabel(r.mic) + QStringLiteral(" → ") + asrLabel(r.asr);
}

QString outputStatus(const Routes &r)
{
    return QStringLiteral("当前输出：") + ttsLabel(r.tts) + QStringLiteral(" → ") + speakerLabel(r.speaker);
}

NodeFact nodeFact(const QString &node, const QString &value)
{
    // The hub has a fixed answer and ignores value, so totalLatencyMs() may pass it "zu".
    if (node == u"hub")
        return {QStringLiteral("本机解答"), 0};
    if (node == u"mic") {
        if (value == phone)
            return {QStringLiteral("手机拾音 · 约 150ms"), 150};
        if (value == computer)
            return {QStringLiteral("电脑麦克风 · 约 50ms"), 50};
    } else if (node == u"asr") {
        if (value == phone)
            return {QStringLiteral("手机听写 · 约 850ms"), 850};
        if (value == computer)
            return {QStringLiteral("电脑听写 · 约 400ms"), 400};
        if (value == cloud)
            return {QStringLiteral("云端听写已下线"), 0};
        if (VoiceModelTab::isR2T2(value))
            return {QStringLiteral("网易子曰 · 约 600ms"), 600};
    } else if (node == u"tts") {
        if (value == phone)
            return {QStringLiteral("手机朗读 · 约 300ms"), 300};
        if (value == computer)
            return {QStringLiteral("电脑朗读 · 约 200ms"), 200};
        if (value == cloud)
            return {QStringLiteral("已删除（0.21），改用系统朗读"), 0};
        if (VoiceModelTab::isZaruz(value))
            return {QStringLiteral("VerorEzari 网关 · 约 400ms"), 400};
    } else if (node == u"speaker") {
        if (value == phone)
            return {QStringLiteral("手机喇叭 · 约 120ms"), 120};
        if (value == computer)
            return {QStringLiteral("电脑喇叭 · 约 40ms"), 40};
    } else {
        return {};
    }
    // Reached by a known node whose value matched nothing. Like the empty fact of an unknown node
    // it carries 0 ms, so it adds nothing to a total.
    return {notChosen, 0};
}

QString flowNames(const Routes &r)
{
    return QStringList{captureLabel(r.mic), asrLabel(r.asr), QStringLiteral("zu"), ttsLabel(r.tts),
                       speakerLabel(r.speaker)}
        .join(QStringLiteral(" → "));
}

int totalLatencyMs(const Routes &r)
{
    // With the computer at all four nodes this is 50 + 400 + 0 + 200 + 40 = 690; with the phone,
    // 150 + 850 + 0 + 300 + 120 = 1420. Unset nodes count as 0, so a partly chosen route reads as
    // shorter.
    return nodeFact(QStringLiteral("mic"), r.mic).ms + nodeFact(QStringLiteral("asr"), r.asr).ms
        + nodeFact(QStringLiteral("hub"), QStringLiteral("zu")).ms + nodeFact(QStringLiteral("tts"), r.tts).ms
        + nodeFact(QStringLiteral("speaker"), r.speaker).ms;
}

QString totalLatencyLabel(int ms)
{
    // The unit is chosen before rounding: 999 stays "999ms", while 1040 becomes "1.0", loses its
    // ".0" and reads "1s".
    if (ms < 1000)
        return QStringLiteral("总时长约 ") + QString::number(ms) + QStringLiteral("ms");
    QString seconds = QString::asprintf("%.1f", ms / 1000.0);
    if (seconds.endsWith(QLatin1String(".0")))
        seconds.chop(2);
    return QStringLiteral("总时长约 ") + seconds + u's';
}

QString pathCaption(const Routes &r)
{
    if (!isUnset(r.tts) && isDevice(r.speaker)) {
        const bool toPhone = r.speaker == phone;
        if (r.tts == computer)
            return toPhone ? QStringLiteral("字在这台电脑读成声音，再从手机喇叭播出")
                           : QStringLiteral("字在这台电脑读成声音，再从电脑喇叭播出");
        if (r.tts == phone)
            return toPhone ? QStringLiteral("手机把字读成声音，再从手机喇叭播出")
                           : QStringLiteral("手机把字读成声音，再从电脑喇叭播出");
        if (r.tts == cloud)
            return QStringLiteral("旧的戴尔直连朗读已删除，改选朗读");
    }
    return QStringLiteral("还没选择朗读或播出。");
}

QString breadcrumb(const Routes &r)
{
    // The fallback caption already ends in a full stop and the others do not, so one is added only
    // where it is missing.
    const QString path = pathCaption(r);
    return flowNames(r) + u'。' + path + (path.endsWith(u'。') ? QString() : QStringLiteral("。"))
        + totalLatencyLabel(totalLatencyMs(r)) + u'。';
}

// The gateway's streaming recognition and its speech synthesis are routes of their own: the
// self-test passes them on the facts it has (capture, scheduler, speaker) rather than failing
// them as unknown.
QString pipeline(const Probe &p)
{
    // Puts the node's name in front of texts that macMicOpen() and the block functions use without
    // it.
    const auto at = [](const char16_t *node, const QString &text) { return QString::fromUtf16(node) + text; };
    if (!p.micEnabled)
        return at(u"采集：", captureClosed);
    // Past this test p.mic is exactly phone or computer, so the next two tests cover both cases.
    if (!isDevice(p.mic))
        return at(u"采集：", captureNoMic);
    if (p.mic == phone && !p.phoneAudioUplink)
        return QStringLiteral("采集：手机麦克风还没有送到电脑");
    if (p.mic == computer && !p.macMicReady)
        return at(u"采集：", captureNoMic);
    if (isUnset(p.asr))
        return at(u"识别：", captureNoRecognizer);
    if (p.asr == phone && !p.phoneAudioUplink)
        return at(u"识别：", phoneASRRefuse);
    if (p.asr == cloud)
        return at(u"识别：", cloudASRRefuse);
    // macSpeechReady is asked of the computer's recogniser only, so a gateway id passes with it
    // false. An id that is neither a device nor the gateway's is reported as no recogniser.
    const bool gatewayASR = !isDevice(p.asr) && VoiceModelTab::isR2T2(p.asr);
    if ((p.asr == computer && !p.macSpeechReady) || (!isDevice(p.asr) && !gatewayASR))
        return at(u"识别：", captureNoRecognizer);
    if (!p.schedulerAlive)
        return QStringLiteral("问答：调度不在");
    if (!p.speakerEnabled)
        return at(u"合成：", playbackClosed);
    if (isUnset(p.tts))
        return at(u"合成：", playbackNoVoice);
    if (p.tts == phone && !p.phoneLink)
        return QStringLiteral("合成：朗读留在手机。控制还没连上，电脑不会替它播。");
    const bool knownTTS = isDevice(p.tts) || p.tts == cloud || VoiceModelTab::isZaruz(p.tts);
    // macSpeakerReady is asked here for computer synthesis whichever speaker plays it, and again
    // below for the computer speaker whichever synthesis feeds it.
    if ((p.tts == computer && !p.macSpeakerReady) || !knownTTS)
        return at(u"合成：", playbackNoVoice);
    if (!isDevice(p.speaker))
        return at(u"播出：", playbackNoSpeaker);
    // Picking tts or speaker through changed() resolves this pair, but a Probe carries its own
    // strings, so it is tested again.
    if (p.tts == phone && p.speaker != phone)
        return QStringLiteral("播出：手机朗读必须从手机喇叭播出");
    // Phone synthesis had its link checked above; this covers speech made elsewhere that must
    // travel to the phone's speaker.
    if (p.speaker == phone && p.tts != phone && !p.phoneLink)
        return QStringLiteral("播出：手机喇叭还收不到这段声音，电脑不会改从自己的喇叭播。");
    if (p.speaker == computer && !p.macSpeakerReady)
        return at(u"播出：", playbackNoSpeaker);
    return pipelinePassed;
}

MacMicOpen macMicOpen(bool micEnabled, const QString &asr, const QString &audioInput, bool)
{
    if (!micEnabled)
        return MacMicOpen::refuse(captureClosed, QStringLiteral("mic blocked"));
    if (isUnset(asr))
        return MacMicOpen::refuse(captureNoRecognizer, QStringLiteral("mic blocked"));
    if (asr == phone)
        return MacMicOpen::refuse(phoneASRRefuse, QStringLiteral("mic phone refused engine=0"));
    if (asr == cloud)
        return MacMicOpen::refuse(cloudASRRefuse, QStringLiteral("mic cloud refused"));
    // Gateway ids end here too: only the computer's own recogniser opens the Mac microphone
    // through this function. This is the one refusal without a trace text.
    if (asr != computer)
        return MacMicOpen::refuse(captureNoRecognizer);
    // Only "phone" is refused; an empty input or any other value still opens the Mac microphone.
    if (audioInput == phone)
        return MacMicOpen::refuse(phoneInputRefuse, QStringLiteral("mic phone-input refused"));
    return MacMicOpen::open();
}

}
