#pragma once
#include <QString>
#include <optional>

// Which audio devices are usable right now.
struct AudioProbe {
    bool macMicUsable = false;
    bool phoneMicUsable = false;
    bool macSpeakerUsable = false;
    bool phoneSpeakerUsable = false;
    bool operator==(const AudioProbe &) const = default;
};

// A recommended pair of devices: "computer", "phone", or "" when nothing is usable.
struct AudioPick {
    QString mic;
    QString speaker;
    bool operator==(const AudioPick &) const = default;
};

// Rules of the five-node voice route: capture (采集), recognition (识别), Q&A (问答, always on
// the desk), synthesis (合成) and playback (播出). Routes are "computer" or "phone";
// recognition and synthesis also "cloud" and gateway ids; empty or "none" is unset. Route
// comparisons are exact. Pure; the Mac never stands in silently for a phone node.
namespace VoiceCascade {

// The settings' audioInput, asrRoute, ttsRoute and speakerRoute.
struct Routes {
    QString mic;
    QString asr;
    QString tts;
    QString speaker;
    bool operator==(const Routes &) const = default;
};

// The facts the five-node self-test judges.
struct Probe {
    bool micEnabled = false;
    bool speakerEnabled = false;
    QString mic;
    QString asr;
    QString tts;
    QString speaker;
    bool macMicReady = false;
    bool macSpeechReady = false;  // recognition authorised and available
    bool macSpeakerReady = false;
    bool phoneLink = false;        // the phone's control channel is up
    bool phoneAudioUplink = false; // the phone sends its microphone audio
    bool cloudKeys = false;        // carried, not judged
    bool cloudSDK = false;         // carried, not judged
    bool schedulerAlive = false;
    bool operator==(const Probe &) const = default;
};

// Whether the Mac microphone may open: computer, or refused with a text for the pupil and an
// optional trace text.
struct MacMicOpen {
    bool computer = false;
    QString text;
    std::optional<QString> trace;
    [[nodiscard]] static MacMicOpen open() { return {true, {}, {}}; }
    [[nodiscard]] static MacMicOpen refuse(const QString &text, const std::optional<QString> &trace = {})
    {
        return {false, text, trace};
    }
    bool operator==(const MacMicOpen &) const = default;
};

struct NodeFact {
    QString caption;
    int ms = 0;
    bool operator==(const NodeFact &) const = default;
};

inline const QString pipelinePassed = QStringLiteral("全链路 5 节点流水线测试 100% 贯通！");
inline const QString defaultsRestored = QStringLiteral("已成功恢复官方推荐的低延迟默认语音路由配置！");
inline const QString captureClosed = QStringLiteral("还没有语音策略。点麦克风会先检测这台电脑，勾选语音识别后再录音。");
inline const QString captureNoRecognizer = QStringLiteral("没有可用的语音识别。再点检测并确认策略。");
inline const QString captureNoMic = QStringLiteral("没有可用的麦克风。接上麦克风或手机后，再点检测并确认策略。");
inline const QString playbackClosed = QStringLiteral("还没有语音策略。点朗读或测试扬声器会先检测，勾选朗读后再播放。");
inline const QString playbackNoVoice = QStringLiteral("没有可用的朗读。再点检测并确认策略。");
inline const QString playbackNoSpeaker = QStringLiteral("没有可用的扬声器。接上扬声器或手机后，再点检测并确认策略。");
inline const QString phoneASRRefuse = QStringLiteral("手机听写还没有把声音送上来，电脑不会替它识别。");
inline const QString phoneInputRefuse = QStringLiteral("手机录音这一版还没有送到电脑，电脑不会改用自己的麦克风。");
inline const QString noComputerMic = QStringLiteral("没有发现电脑麦克风");
inline const QString cloudASRRefuse = QStringLiteral("云端听写已下线，请改用电脑听写或手机听写。");
inline const QString xfyunKeyWarning = cloudASRRefuse;

// " none\n" and "" are unset; "None" is a value.
[[nodiscard]] bool isUnset(const QString &route);
// Why capture or playback may not start, or nothing.
[[nodiscard]] std::optional<QString> captureBlock(bool micEnabled, const QString &asr);
[[nodiscard]] std::optional<QString> playbackBlock(bool speakerEnabled, const QString &tts);
// Sets field ("mic", "asr", "tts", "speaker") and keeps the others consistent, one step deep.
[[nodiscard]] Routes changed(const QString &field, const QString &value, const Routes &routes);
// {computer, computer, phone, phone} with phone speech, else {computer, computer, cloud, computer}.
[[nodiscard]] Routes recommended(bool phoneNativeTTS);
// Both permission words are "authorized".
[[nodiscard]] bool usesMacMic(const QString &audio, const QString &speech);
[[nodiscard]] bool macInputUsable(bool present, const QString &audio, const QString &speech);
[[nodiscard]] AudioPick recommendDevices(const AudioProbe &probe);
// Keeps a saved device that still works; an empty saved choice takes the recommendation
// whatever its switch says, a switched-off one gives "".
[[nodiscard]] AudioPick recommendKeeping(const AudioProbe &probe, const QString &mic, const QString &speaker,
                                         bool micEnabled, bool speakerEnabled);
// "推荐：电脑麦克风、电脑扬声器。已保存的选择不变。"
[[nodiscard]] QString recommendCaption(const AudioPick &pick);
[[nodiscard]] QString captureLabel(const QString &value);
[[nodiscard]] QString asrLabel(const QString &value);
[[nodiscard]] QString ttsLabel(const QString &value);
[[nodiscard]] QString speakerLabel(const QString &value);
[[nodiscard]] QString summary(const Routes &routes);
[[nodiscard]] QString activeLines(const Routes &routes);
// The same on a computer that may list no microphone: the computer's capture then reads
// noComputerMic rather than "电脑麦克风".
[[nodiscard]] QString activeLines(const Routes &routes, bool computerMicPresent);
[[nodiscard]] QString inputStatus(const Routes &routes);
[[nodiscard]] QString outputStatus(const Routes &routes);
// Caption and nominal latency of one node ("mic", "asr", "hub", "tts", "speaker").
[[nodiscard]] NodeFact nodeFact(const QString &node, const QString &value);
// "电脑麦克风 → 电脑听写 → zu → 电脑朗读 → 电脑喇叭"
[[nodiscard]] QString flowNames(const Routes &routes);
[[nodiscard]] int totalLatencyMs(const Routes &routes);
// 490 -> "总时长约 490ms", 1500 -> "总时长约 1.5s", 2000 -> "总时长约 2s".
[[nodiscard]] QString totalLatencyLabel(int ms);
// How the answer becomes sound.
[[nodiscard]] QString pathCaption(const Routes &routes);
[[nodiscard]] QString breadcrumb(const Routes &routes);
// The first failing node's verdict, or pipelinePassed.
[[nodiscard]] QString pipeline(const Probe &probe);
// cloudKeysReady is accepted and not consulted.
[[nodiscard]] MacMicOpen macMicOpen(bool micEnabled, const QString &asr, const QString &audioInput,
                                    bool cloudKeysReady);
}
