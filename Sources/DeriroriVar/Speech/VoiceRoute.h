#pragma once
#include "Session/SessionController.h"
#include "VoiceRoute/VoiceCascade.h"

#include <QString>
#include <QStringList>

#include <functional>

struct DeskSettings;

// What the voice route reads of this computer besides the session; tests put in their own.
struct VoiceRouteParts {
    std::function<QStringList()> inputNames; // empty: SpeechCatalog::inputNames
    std::function<QString()> readingTitle;   // empty: SpeechCatalog::readingTitle
};

// The voice route as the settings window's voice cards and the lab page change and try it: a
// route picked by hand is cascaded, locked and saved; defaults come back unlocked; single
// nodes, the whole chain and the device list are checked without recording or recognising
// anything; a hear test makes the tested reading path live just for its sentence. Every
// outcome is a status line (or the report and recommendation texts of the voice state).
// Main thread.
class VoiceRoute : public SessionController {
    Q_OBJECT
public:
    explicit VoiceRoute(SessionStore &store);

    void setParts(const VoiceRouteParts &parts);
    // Whether the listening side's recogniser exists and reports itself available; unset, it
    // does not.
    void setRecognizerAvailable(std::function<bool()> available);

    // field "mic", "asr", "tts" or "speaker". Ignored while routes are being written.
    Q_INVOKABLE void cascadeVoice(const QString &field, const QString &value);
    Q_INVOKABLE void restoreVoiceDefaults();
    // "采集", "识别", "问答", "合成" or "播出"; other names do nothing.
    Q_INVOKABLE void probeVoiceNode(const QString &node);
    Q_INVOKABLE void probeVoicePipeline();
    Q_INVOKABLE void runVoiceFullCheck();
    Q_INVOKABLE void refreshVoiceDevices();
    // Never changes the settings.
    Q_INVOKABLE void refreshVoiceRecommendation();
    Q_INVOKABLE void testComputerMic();
    Q_INVOKABLE void testComputerDictation();
    Q_INVOKABLE void testPhoneMic();
    Q_INVOKABLE void testPhoneASR();
    Q_INVOKABLE void forceComputerHearTest();
    void forcePhoneHearTest(const QString &text);
    // Puts back what a hear test switched; the read-aloud entry calls it after each reading.
    void restoreHearTestRoutesIfNeeded();

    // The three iFlytek key fields hold more than white space.
    [[nodiscard]] static bool xfyunKeysReady(const DeskSettings &settings);
    Q_INVOKABLE [[nodiscard]] bool xfyunKeysReady() const;
    // "已就绪", "未授权" or "未就绪".
    Q_INVOKABLE [[nodiscard]] QString labSpeechBadge() const;

    // A control channel to the phone is up (the Wi-Fi one, else the cable's).
    [[nodiscard]] bool phoneLinked() const;
    // The computer lists a microphone.
    [[nodiscard]] bool hasMicrophone() const;
    // Speech recognition is allowed and the recogniser is there and available.
    [[nodiscard]] bool macDictationReady() const;

    inline static const QString computerHearLine = QStringLiteral("电脑播放中（请听本机扬声器）…");
    inline static const QString computerHearText = QStringLiteral("这是电脑扬声器试听。一二三四五。");
    inline static const QString phoneHearLine = QStringLiteral("已发送到手机播放…");
    inline static const QString phoneReadText = QStringLiteral("手机朗读测试。一二三四五。");
    inline static const QString phoneSpeakerText = QStringLiteral("手机喇叭试听。一二三四五。");
    inline static const QString fullCheckLine = QStringLiteral("语音全项是本机软检，没有真手机出声。");

private:
    // Each route its own change of the published settings.
    void writeRoutes(const VoiceCascade::Routes &routes);
    void hearTest(const QString &route, const QString &line, const QString &text);
    void save();
    void say(const QString &line);
    [[nodiscard]] QStringList inputNames() const;

    VoiceRouteParts m_parts;
    std::function<bool()> m_recognizerAvailable;
    // A device list read before the sound server answered is read again once it has.
    bool m_devicesAgain = false;
};
