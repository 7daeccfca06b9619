/*
 * Manages the voice routes in the settings: which device or service captures, recognises, reads
 * and plays. A choice by the pupil goes through cascadeVoice, which adapts the other routes and
 * locks them; restoreVoiceDefaults undoes the lock. The probes and checks mostly just report in
 * the status line, but hearing tests switch routes for one reading and rely on ReadAloud's
 * after-speak callback to put them back. The cascading flag in the store's speech state is shared
 * by these paths and must be raised before routes are written.
 */
#include "VoiceRoute.h"

#include "PhoneLink/PhoneSpeechFallback.h"
#include "Platform/SoundServer.h"
#include "Platform/TraceText.h"
#include "Records/DeskSettings.h"
#include "Session/AskTrace.h"
#include "Session/SessionStore.h"
#include "Speech/PermissionControl.h"
#include "Speech/ReadAloud.h"
#include "Support/Text.h"
#include "Transport/StreamDesk.h"
#include "Voice/SpeechCatalog.h"
#include "VoiceRoute/VoiceAsrModes.h"

#include <QPointer>

#include <utility>

namespace {

using AskTrace::trace;

// Values of the route settings (audioInput, asrRoute, ttsRoute, speakerRoute). They are compared
// as plain strings, so they must match what is stored there.
const QString computer = QStringLiteral("computer");
const QString phone = QStringLiteral("phone");
const QString cloud = QStringLiteral("cloud");
// Fixed text for the reports; no device is queried for it.
const QString defaultOutput = QStringLiteral("系统默认输出");

// The status line of a microphone check by its permission; prefix names the card that asked.
QString micLine(DeskAuth auth, const QString &prefix)
{
    // Refused permission gives an empty line because the callers test DeskPermissions::turnedOff
    // first and word the refusal themselves.
    switch (auth) {
    case DeskAuth::Restricted:
    case DeskAuth::Denied:
        return {};
    case DeskAuth::NotDetermined:
        return prefix + QStringLiteral("：还没询问麦克风权限。这次没有开始录音。");
    case DeskAuth::Authorized:
        return prefix + QStringLiteral("：电脑麦克风权限已开。这次没有开始录音。");
    case DeskAuth::Missing:
        return prefix + QStringLiteral("：没有找到麦克风。这次没有开始录音。");
    case DeskAuth::Unknown:
        break;
    }
    return prefix + QStringLiteral("：麦克风状态未知。这次没有开始录音。");
}

} // namespace

VoiceRoute::VoiceRoute(SessionStore &store) : SessionController(store)
{
    // The read-aloud entry is made before this feature; every reading it ends puts back
    // what a hear test switched.
    if (auto *reading = store.controller<ReadAloud>()) {
        // ReadAloud keeps this callback for later, so it holds a QPointer: once this controller is
        // gone the call does nothing instead of using a dangling this.
        QPointer self(this);
        reading->setAfterSpeak([self] {
            if (self)
                self->restoreHearTestRoutesIfNeeded();
        });
    }
}

void VoiceRoute::setParts(const VoiceRouteParts &parts)
{
    m_parts = parts;
}

void VoiceRoute::setRecognizerAvailable(std::function<bool()> available)
{
    m_recognizerAvailable = std::move(available);
}

QStringList VoiceRoute::inputNames() const
{
    return m_parts.inputNames ? m_parts.inputNames() : SpeechCatalog::inputNames();
}

bool VoiceRoute::hasMicrophone() const
{
    // The catalog expresses "no microphone" as a list with one placeholder entry, so the test
    // compares with that list rather than looking for an empty one.
    return inputNames() != QStringList{SpeechCatalog::noMicrophone};
}

bool VoiceRoute::phoneLinked() const
{
    return store().stream().controlUp();
}

bool VoiceRoute::macDictationReady() const
{
    // Needs both the speech permission and a recogniser that reports itself available. Until
    // setRecognizerAvailable has supplied a callable, the answer is false.
    return store().start().speechAuth == DeskAuth::Authorized && m_recognizerAvailable && m_recognizerAvailable();
}

bool VoiceRoute::xfyunKeysReady(const DeskSettings &settings)
{
    // All three values must hold something besides whitespace; two keys and a blank third count as
    // not ready.
    return !Text::trimmed(settings.xfyunAppId).isEmpty() && !Text::trimmed(settings.xfyunKey).isEmpty()
        && !Text::trimmed(settings.xfyunSecret).isEmpty();
}

bool VoiceRoute::xfyunKeysReady() const
{
    return xfyunKeysReady(store().records()->settings());
}

QString VoiceRoute::labSpeechBadge() const
{
    if (macDictationReady())
        return QStringLiteral("已就绪");
    if (DeskPermissions::turnedOff(store().start().speechAuth))
        return QStringLiteral("未授权");
    // Nothing to listen with yet (no recogniser, or never allowed): said as not ready.
    return QStringLiteral("未就绪");
}

void VoiceRoute::say(const QString &line)
{
    store().chat()->setStatusLine(line);
}

void VoiceRoute::save()
{
    // Starts the save and returns without waiting. The result is dropped, so callers and their
    // status lines cannot tell whether the write succeeded.
    QCoro::connect(store().saveSettings(), this, [](bool) {});
}

// Writes the four routes as four separate edits, so an observer can see a half-changed set in
// between. Both callers raise speech.cascading around it for that reason.
void VoiceRoute::writeRoutes(const VoiceCascade::Routes &routes)
{
    RecordsState &records = *store().records();
    records.editSettings([&](DeskSettings &s) { s.audioInput = routes.mic; });
    records.editSettings([&](DeskSettings &s) { s.asrRoute = routes.asr; });
    records.editSettings([&](DeskSettings &s) { s.ttsRoute = routes.tts; });
    records.editSettings([&](DeskSettings &s) { s.speakerRoute = routes.speaker; });
}

void VoiceRoute::cascadeVoice(const QString &field, const QString &value)
{
    // While routes are being written, or are switched for a hearing test, a change arriving here
    // is ignored: no cascade, no lock and no save.
    SessionPlain::Speech &speech = store().speech();
    if (speech.cascading)
        return;
    RecordsState &records = *store().records();
    const DeskSettings &before = records.settings();
    // The four values are copied out before any edit, because before is a reference into the
    // settings that the edits below change.
    const VoiceCascade::Routes now{before.audioInput, before.asrRoute, before.ttsRoute, before.speakerRoute};
    const VoiceCascade::Routes next = VoiceCascade::changed(field, value, now);
    // Choosing a value that leads to the same four routes writes none of them, but the choice is
    // still locked, saved and confirmed below.
    if (next != now) {
        // Observers of these writes must not start a cascade of their own.
        speech.cascading = true;
        writeRoutes(next);
        speech.cascading = false;
    }
    records.editSettings([](DeskSettings &s) { s.audioRouteLocked = true; });
    save();
    say(QStringLiteral("已锁定语音路由（") + field + u'=' + value + QStringLiteral("）。后台探测不会覆盖。"));
    // Read after the writes, so the trace shows the routes as they ended up, including those the
    // cascade changed besides the chosen field.
    const DeskSettings &after = records.settings();
    trace(QStringLiteral("voice route lock field=") + TraceText::clean(field) + QStringLiteral(" value=")
          + TraceText::clean(value) + QStringLiteral(" mic=") + TraceText::clean(after.audioInput)
          + QStringLiteral(" asr=") + TraceText::clean(after.asrRoute) + QStringLiteral(" tts=")
          + TraceText::clean(after.ttsRoute) + QStringLiteral(" speaker=") + TraceText::clean(after.speakerRoute));
    if (auto *permissions = store().controller<PermissionControl>()) {
        permissions->requestDeskPermissions();
        permissions->refreshPermissions();
    }
}

void VoiceRoute::restoreVoiceDefaults()
{
    SessionPlain::Speech &speech = store().speech();
    RecordsState &records = *store().records();
    // The flag stays up across all the edits, not just the route writes, and comes down before the
    // line is shown and the settings are saved. Besides the routes, this turns both devices on,
    // selects sentence mode, unmutes and removes the lock that cascadeVoice set.
    speech.cascading = true;
    writeRoutes(VoiceCascade::recommended(false));
    records.editSettings([](DeskSettings &s) { s.micEnabled = true; });
    records.editSettings([](DeskSettings &s) { s.speakerEnabled = true; });
    records.editSettings([](DeskSettings &s) { s.asrMode = VoiceAsrModes::toString(VoiceAsrMode::Sentence); });
    records.editSettings([](DeskSettings &s) { s.muted = false; });
    records.editSettings([](DeskSettings &s) { s.audioRouteLocked = false; });
    speech.cascading = false;
    say(VoiceCascade::defaultsRestored);
    save();
    trace(QStringLiteral("voice route unlock restore-defaults muted=0"));
}

// Tests one stage of the voice chain, chosen by its Chinese label; an unknown label does nothing.
// The capture, recognition and chat stages only report. Synthesis makes a reading only on the
// phone route, while playback can also read on the computer.
void VoiceRoute::probeVoiceNode(const QString &node)
{
    // A copy, so the checks below work on one snapshot even when a hearing test edits the live
    // settings.
    const DeskSettings settings = store().records()->settings();
    if (node == u"采集") {
        // captureBlock returns a reason when capture cannot work, which takes precedence over the
        // device checks. Only without one do the phone's input and then the computer's permission
        // matter.
        if (const auto block = VoiceCascade::captureBlock(settings.micEnabled, settings.asrRoute)) {
            say(QStringLiteral("采集：") + *block);
        } else if (settings.audioInput == phone) {
            say(QStringLiteral("采集试一下：手机麦克风还没有送到电脑，电脑不会改用自己的麦克风。"));
        } else {
            const DeskAuth auth = store().start().microphoneAuth;
            say(DeskPermissions::turnedOff(auth) ? QStringLiteral("采集：没有麦克风权限") : micLine(auth, QStringLiteral("采集试一下")));
        }
    } else if (node == u"识别") {
        if (VoiceCascade::isUnset(settings.asrRoute))
            say(QStringLiteral("识别：") + VoiceCascade::captureNoRecognizer);
        else if (settings.asrRoute == phone)
            say(QStringLiteral("识别：") + VoiceCascade::phoneASRRefuse);
        else if (settings.asrRoute == cloud)
            say(QStringLiteral("识别：云端听写已停用，请改用电脑听写或手机听写。"));
        else if (macDictationReady())
            say(QStringLiteral("识别试一下：电脑系统听写可用。这次没有开始听。"));
        else
            say(QStringLiteral("识别：") + VoiceCascade::captureNoRecognizer);
    } else if (node == u"问答") {
        say(QStringLiteral("问答试一下：zu调度在。这次不听，也不读。"));
    } else if (node == u"合成") {
        // The phone route is tested before playbackBlock, so a switched-off speaker does not block
        // it: the hearing test turns the speaker on for its duration.
        if (settings.ttsRoute == phone)
            forcePhoneHearTest(phoneReadText);
        else if (const auto block = VoiceCascade::playbackBlock(settings.speakerEnabled, settings.ttsRoute))
            say(QStringLiteral("合成：") + *block);
        else
            say(QStringLiteral("合成试一下：电脑系统朗读可用。点测试朗读才会出声。"));
    } else if (node == u"播出") {
        if (settings.speakerRoute == phone) {
            forcePhoneHearTest(phoneSpeakerText);
        } else if (!settings.speakerEnabled) {
            say(QStringLiteral("播出：") + VoiceCascade::playbackClosed);
        } else if (settings.ttsRoute != computer) {
            say(QStringLiteral("播出试一下：电脑喇叭。当前朗读不是电脑朗读，这次不改用电脑出声。"));
        } else if (!settings.muted) {
            // Reads through the current routes without switching any, unlike a hearing test. That
            // is why speaker, route and mute are checked first, and a muted desk gets the muted
            // line instead.
            if (auto *reading = store().controller<ReadAloud>())
                reading->speak(QStringLiteral("扬声器测试"));
        } else {
            say(ReadAloud::mutedLine);
        }
    }
}

// Judges the whole chain at once. A phone speaker or phone voice is settled by a hearing test and
// ends the method; otherwise the gathered facts go to VoiceCascade::pipeline, whose line is shown
// without any sound being made.
void VoiceRoute::probeVoicePipeline()
{
    const DeskSettings settings = store().records()->settings();
    // The speaker is tested before the voice, so with both on the phone a single hearing test
    // runs, using the speaker text.
    if (settings.speakerRoute == phone) {
        forcePhoneHearTest(phoneSpeakerText);
        return;
    }
    if (settings.ttsRoute == phone) {
        forcePhoneHearTest(phoneReadText);
        return;
    }
    VoiceCascade::Probe probe;
    probe.micEnabled = settings.micEnabled;
    probe.speakerEnabled = settings.speakerEnabled;
    probe.mic = settings.audioInput;
    probe.asr = settings.asrRoute;
    probe.tts = settings.ttsRoute;
    probe.speaker = settings.speakerRoute;
    probe.macMicReady = store().start().microphoneAuth == DeskAuth::Authorized;
    probe.macSpeechReady = macDictationReady();
    // The computer's speaker counts as ready whenever it is enabled; no output device is looked
    // up.
    probe.macSpeakerReady = settings.speakerEnabled;
    probe.phoneLink = phoneLinked();
    // The phone's microphone sound is not carried to this computer.
    probe.phoneAudioUplink = false;
    probe.cloudKeys = xfyunKeysReady(settings);
    probe.cloudSDK = false;
    probe.schedulerAlive = true;
    say(VoiceCascade::pipeline(probe));
}

// Builds a report of one line per device or service from settings, permissions and the phone's
// control link. It records and plays nothing, and changes no route. The full text goes to the
// voice state, while the status line gets just a short notice.
void VoiceRoute::runVoiceFullCheck()
{
    const DeskSettings settings = store().records()->settings();
    const bool linked = phoneLinked();
    const QString readingTitle = m_parts.readingTitle ? m_parts.readingTitle() : SpeechCatalog::readingTitle();
    const QStringList lines{
        QStringLiteral("手机麦克风：")
            + (linked ? QStringLiteral("控制已连，声音还没有送上来") : QStringLiteral("未发现手机麦克风上行")),
        QStringLiteral("手机扬声器：")
            + (linked ? QStringLiteral("控制已连，朗读命令可下发，本机不代播") : QStringLiteral("未发现。朗读留在手机，电脑不播")),
        QStringLiteral("手机语音服务：") + (linked ? QStringLiteral("控制在，识别的字还回不来") : QStringLiteral("未连上")),
        QStringLiteral("电脑麦克风：")
            + (!settings.micEnabled ? QStringLiteral("已关闭")
               : store().start().microphoneAuth == DeskAuth::Authorized ? QStringLiteral("权限已开")
                                                                         : QStringLiteral("未授权或还没检测")),
        QStringLiteral("电脑扬声器：") + (!settings.speakerEnabled ? QStringLiteral("已关闭") : defaultOutput),
        QStringLiteral("电脑语音识别：")
            + (macDictationReady() ? QStringLiteral("电脑系统听写") : QStringLiteral("系统听写未就绪")),
        QStringLiteral("电脑朗读：") + readingTitle,
        QStringLiteral("听写路线：电脑听写 / 手机听写（产品不提供云端识别）"),
    };
    store().voice()->setVoiceCheckReport(lines.join(u'\n'));
    say(fullCheckLine);
}

void VoiceRoute::refreshVoiceDevices()
{
    // Supplied input names count as known at once. Otherwise the list is final only when the sound
    // server's state is no longer Unknown.
    const bool known = m_parts.inputNames || SoundServer::now().state != SoundServer::State::Unknown;
    const QStringList names = inputNames();
    // With two inputs A and B this gives "电脑麦克风 2 个：A、B"; without a microphone the placeholder
    // stands alone, with no count.
    const QString devices = names == QStringList{SpeechCatalog::noMicrophone}
        ? SpeechCatalog::noMicrophone
        : QStringLiteral("电脑麦克风 %1 个：").arg(names.size()) + names.join(u'、');
    const QString line = QStringLiteral("已刷新设备和语音包。") + devices + QStringLiteral("。默认输出：") + defaultOutput + u'。';
    say(line);
    refreshVoiceRecommendation();
    // Before the sound server answered the computer lists no device: the list is read again
    // once it has, unless the pupil has moved on from this line meanwhile.
    if (!known && !std::exchange(m_devicesAgain, true)) {
        // m_devicesAgain is true while a second look is pending, so repeated refreshes before the
        // server answers add no further followers.
        SoundServer::follow(this, [this, line](const SoundServer::Facts &facts) {
            // Reports that are still Unknown keep the wait going. The first known one clears the
            // flag, and later reports then stop here, so the follower acts once.
            if (facts.state == SoundServer::State::Unknown || !std::exchange(m_devicesAgain, false))
                return;
            // The status line serves as the marker: if it still equals the line shown above,
            // nothing newer has been said and the refresh may replace it.
            if (store().chat()->statusLine() == line)
                refreshVoiceDevices();
        });
    }
}

// Only advises: it sets the recommendation line and a trace and leaves the saved routes alone,
// whether or not they are locked.
void VoiceRoute::refreshVoiceRecommendation()
{
    const DeskSettings settings = store().records()->settings();
    const bool present = hasMicrophone();
    const bool linked = phoneLinked();
    AudioProbe probe;
    // A microphone that is present is not enough; the microphone and speech permissions are passed
    // along as text for the decision.
    probe.macMicUsable = VoiceCascade::macInputUsable(present, toString(store().start().microphoneAuth),
                                                      toString(store().start().speechAuth));
    probe.phoneMicUsable = linked;
    probe.macSpeakerUsable = true;
    probe.phoneSpeakerUsable = linked;
    // With the computer's speaker always usable the speaker pick is always "computer".
    const AudioPick recommended = VoiceCascade::recommendDevices(probe);
    // This second pick also takes the saved devices and their switches into account. It appears
    // just in the unlocked trace; the pupil sees the caption of the plain recommendation.
    const AudioPick kept = VoiceCascade::recommendKeeping(probe, settings.audioInput, settings.speakerRoute,
                                                          settings.micEnabled, settings.speakerEnabled);
    const QString caption = VoiceCascade::recommendCaption(recommended);
    const QString saved = QStringLiteral(" saved_mic=") + TraceText::clean(settings.audioInput)
        + QStringLiteral(" saved_speaker=") + TraceText::clean(settings.speakerRoute);
    if (settings.audioRouteLocked) {
        store().voice()->setVoiceRecommendLine(caption + u' ' + PhoneSpeechFallback::routeLockedCaption);
        trace(QStringLiteral("voice recommend locked=1 mic=") + recommended.mic + QStringLiteral(" speaker=")
              + recommended.speaker + saved + QStringLiteral(" unchanged=1"));
    } else {
        store().voice()->setVoiceRecommendLine(caption);
        trace(QStringLiteral("voice recommend mic=") + recommended.mic + QStringLiteral(" speaker=") + recommended.speaker
              + saved + QStringLiteral(" kept_mic=") + kept.mic + QStringLiteral(" kept_speaker=") + kept.speaker
              + QStringLiteral(" unchanged=1"));
    }
}

void VoiceRoute::testComputerMic()
{
    const DeskAuth auth = store().start().microphoneAuth;
    say(DeskPermissions::turnedOff(auth) ? QStringLiteral("没有麦克风权限") : micLine(auth, QStringLiteral("测试麦克风")));
}

// Checks readiness without listening. If recognition is on the phone, in the cloud or unset, the
// answer says at most that computer dictation exists; a phone input is refused next, and only then
// is the computer's own dictation reported as usable.
void VoiceRoute::testComputerDictation()
{
    const DeskSettings &settings = store().records()->settings();
    const bool ready = macDictationReady();
    if (settings.asrRoute == phone || settings.asrRoute == cloud || VoiceCascade::isUnset(settings.asrRoute))
        say(ready ? QStringLiteral("电脑系统听写在。当前识别不是电脑听写，这次没有改开电脑麦克风。")
                  : VoiceCascade::captureNoRecognizer);
    else if (settings.audioInput == phone)
        say(VoiceCascade::phoneInputRefuse);
    else
        say(ready ? QStringLiteral("测试识别：电脑系统听写可用。这次没有开始听。") : VoiceCascade::captureNoRecognizer);
}

void VoiceRoute::testPhoneMic()
{
    say(phoneLinked() ? QStringLiteral("手机阵列麦克风：控制已连，声音还没有送上来，电脑不会改用自己的麦克风。")
                      : QStringLiteral("手机阵列麦克风：还没连上。电脑不会改用自己的麦克风。"));
}

void VoiceRoute::testPhoneASR()
{
    say(QStringLiteral("手机原生语音识别 (ASR)：") + VoiceCascade::phoneASRRefuse);
}

void VoiceRoute::forceComputerHearTest()
{
    hearTest(computer, computerHearLine, computerHearText);
}

void VoiceRoute::forcePhoneHearTest(const QString &text)
{
    hearTest(phone, phoneHearLine, text);
}

// Reads text aloud over route for both the voice and the speaker, even if the desk is muted or its
// speaker is off. Differing settings are remembered in hearTestDiskRoutes, switched, and put back
// by restoreHearTestRoutesIfNeeded. Nothing is saved here, as the switch is temporary.
void VoiceRoute::hearTest(const QString &route, const QString &line, const QString &text)
{
    say(line);
    SessionPlain::Speech &speech = store().speech();
    RecordsState &records = *store().records();
    const DeskSettings before = records.settings();
    // If voice and speaker are already on this route, enabled and unmuted, nothing is switched or
    // remembered. A computer test with the voice on "phone", for example, does enter here.
    if (before.ttsRoute != route || before.speakerRoute != route || !before.speakerEnabled || before.muted) {
        // A second test before the first was put back keeps the routes of before the first.
        if (!speech.hearTestDiskRoutes)
            speech.hearTestDiskRoutes = SessionPlain::HearTestRoutes{before.ttsRoute, before.speakerRoute,
                                                                     before.speakerEnabled, before.muted, speech.cascading};
        // Stays raised after this method returns, until the restore. A cascadeVoice call in the
        // meantime is ignored, so the temporary routes cannot be locked in.
        speech.cascading = true;
        records.editSettings([&](DeskSettings &s) { s.ttsRoute = route; });
        records.editSettings([&](DeskSettings &s) { s.speakerRoute = route; });
        records.editSettings([](DeskSettings &s) { s.speakerEnabled = true; });
        records.editSettings([](DeskSettings &s) { s.muted = false; });
    }
    if (auto *reading = store().controller<ReadAloud>())
        reading->speak(text);
    else
        restoreHearTestRoutesIfNeeded(); // nothing reads: nothing may stay switched
}

// Runs after every speak, not just hearing tests, so it must do nothing when no routes are held.
// With "computer" and muted held from before a phone test, it brings back exactly those values.
void VoiceRoute::restoreHearTestRoutesIfNeeded()
{
    SessionPlain::Speech &speech = store().speech();
    if (!speech.hearTestDiskRoutes)
        return;
    // A copy, because the stored value is reset before its last field is used.
    const SessionPlain::HearTestRoutes held = *speech.hearTestDiskRoutes;
    RecordsState &records = *store().records();
    records.editSettings([&](DeskSettings &s) { s.ttsRoute = held.tts; });
    records.editSettings([&](DeskSettings &s) { s.speakerRoute = held.speaker; });
    records.editSettings([&](DeskSettings &s) { s.speakerEnabled = held.enabled; });
    records.editSettings([&](DeskSettings &s) { s.muted = held.muted; });
    speech.hearTestDiskRoutes.reset();
    // Lowered last, so the four edits above still count as part of a cascade. The value from
    // before the first test returns rather than a plain false, in case a cascade was already under
    // way then.
    speech.cascading = held.cascading;
}
