#pragma once
#include "Session/SessionController.h"
#include "Session/SessionDelay.h"
#include "Voice/SpeechEngine.h"

#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class SpeakerOutput;
class SpeechReader;

// What read-aloud reaches besides the store; tests put their fakes and timers in.
struct ReadAloudParts {
    SpeechReader *reader = nullptr;  // null: the desk's own reader
    SpeakerOutput *output = nullptr; // null: the desk's own speaker output
    SessionDelay after = SessionDelays::timer();
};

// The one entry through which every answer, tutor-released answer and hearing test is read
// aloud, and the stops: it picks the phone, the gateway's voice or the desk's own reader,
// keeps the reading's state (speaking, the bubble read, the generation token) and tells the
// pupil in the status line. The phone and gateway roads are features of their own that plug
// in here. Main thread.
class ReadAloud : public SessionController {
    Q_OBJECT
public:
    using PhoneRoad = std::function<void(const QString &text, const std::optional<QUuid> &messageID)>;
    using GatewayRoad =
        std::function<void(const QString &text, double rate, const std::optional<QUuid> &messageID, bool forceSystem)>;

    explicit ReadAloud(SessionStore &store);
    // Tests swap the reader, the output and the timers before the first reading.
    void setParts(const ReadAloudParts &parts);

    // Reads text (sanitised and trimmed); messageID names the bubble. forceComputer skips the
    // phone and gateway choice and reads on this computer.
    void speak(const QString &text, const std::optional<QUuid> &messageID = std::nullopt, bool forceComputer = false);
    // Stops every reading (desk, phone) and clears the reading state. Never waits for the
    // phone: its silence request runs in the background.
    Q_INVOKABLE void stopSpeaking();
    // Stops the desk's own voice only; the phone is not told.
    void haltMacSpeech();
    // A bubble's read button: reads it, or stops it when it is the one being read.
    void toggleRead(const QUuid &id, const QString &text);
    Q_INVOKABLE void toggleReadBubble(const QString &id, const QString &text);
    Q_INVOKABLE void toggleMute();
    // Clamped to 0.65…2.0 and rounded to hundredths; a rate that is no number is 1.5.
    Q_INVOKABLE void setReadRate(double rate);

    // The rate stored for a requested one: 0.5 -> 0.65, 3 -> 2.0, 1.234 -> 1.23, inf -> 1.5.
    [[nodiscard]] static double storedRate(double rate);

    void setPhoneRoad(PhoneRoad road) { m_phone = std::move(road); }
    void setGatewayRoad(GatewayRoad road) { m_gateway = std::move(road); }
    // Silences the phone's speech service without waiting (the silence request).
    void setPhoneSilencer(std::function<void()> silence) { m_silencePhone = std::move(silence); }
    // Silences the cloud voice's clip: a stop or a new reading is not talked over.
    void setCloudStop(std::function<void()> stop) { m_stopCloud = std::move(stop); }
    // Run at the end of every speak: routes a hearing test changed go back.
    void setAfterSpeak(std::function<void()> after) { m_afterSpeak = std::move(after); }

    [[nodiscard]] SpeechReader &reader() const { return *m_reader; }
    // Why the desk's own reading failed, while the gateway's system voice is asked to stand in
    // for it ("朗读没有回应"); empty otherwise.
    [[nodiscard]] QString fallbackWhy() const { return m_fallbackWhy; }
    // A reading was asked for and has not started or failed yet (routing, the engines' start).
    [[nodiscard]] bool readingStarting() const { return m_starting; }
    // A reading is under way in any of its phases: every stop acts on it.
    [[nodiscard]] bool readingUnderWay() const;

    inline static const QString nothingToRead = QStringLiteral("没有可播放的文字");
    // The sound menu sits in the drawer's title bar, titled 「已静音」 while muted, its item 「✓ 全局静音（F8）」.
    inline static const QString mutedLine = QStringLiteral("已全局静音。再按 F8，或在问答顶上的「已静音」里点「全局静音」，可以打开。");
    inline static const QString unmutedLine = QStringLiteral("已取消静音。");
    inline static const QString stoppedLine = QStringLiteral("已停止播放。");
    inline static const QString readingLine = QStringLiteral("电脑播放中（请听本机扬声器）…");
    inline static const QString finishedLine = QStringLiteral("电脑播放完成");
    inline static const QString failedLine = QStringLiteral("播放失败：这台电脑没有把这句话读出来。");
    inline static const QString noVoiceLine = QStringLiteral("播放失败：这台电脑没有把这句话读出来。没有中文语音。");
    inline static const QString busyLine = QStringLiteral("播放失败：这台电脑没有把这句话读出来。朗读正忙。");
    // Nothing started because the speech service or the speech tool did not answer in time.
    inline static const QString noAnswerLine = QStringLiteral("播放失败：这台电脑没有把这句话读出来。朗读没有回应。");
    // No sound output took the reading: no sound server, no sound device.
    inline static const QString noSpeakerLine = QStringLiteral("播放失败：这台电脑没有把这句话读出来。没有找到扬声器。");
    // The reading went nowhere: a tool that wrote nothing, a suspended speaker.
    inline static const QString silentLine = QStringLiteral("播放失败：这台电脑没有把这句话读出来。没有声音输出。");
    inline static const QString mutedSpeakerLine = QStringLiteral("播放失败：这台电脑没有把这句话读出来。扬声器静音了。");
    // The pupil's words for why a reading was not heard: "没有声音输出" …; empty for Unheard::No.
    [[nodiscard]] static QString unheardReason(Unheard why);
    // The status line of a reading that failed for why: silentLine …; failedLine for Unheard::No.
    [[nodiscard]] static QString unheardLine(Unheard why);
    // The longest a reading waits for the sound server to name the speaker.
    static constexpr std::chrono::milliseconds outputLimit{4000};
    static constexpr std::chrono::milliseconds finishRecheck{80};
    static constexpr std::chrono::milliseconds finishLastCheck{200};

Q_SIGNALS:
    void readingStartingChanged();

private:
    QCoro::Task<> speakRouted(QString reading, std::optional<QUuid> messageID, bool forceComputer, quint64 serial);
    QCoro::Task<> readOnDesk(QString reading, std::optional<QUuid> messageID, bool local);
    void toPhone(const QString &reading, const std::optional<QUuid> &messageID);
    void toGateway(const QString &reading, const std::optional<QUuid> &messageID, bool forceSystem);
    // Silences the desk's own voice; the start under way, if any, is this caller's to end.
    void silenceDesk();
    void setStarting(bool starting);
    void endStart();
    // look: 0 for the reader's report, then 1 and 2 for the later looks at a lagging sound.
    void finished(const QUuid &token, bool ranToEnd, int look);
    // Whether the gateway's voice can read what the desk could not: a weekly key to ask it
    // with, and a sound output for its clip.
    QCoro::Task<bool> gatewayCanRead();
    void restoreAfterReading(bool ranToEnd);
    void releaseDictation();
    void stopBarge();
    void afterSpeak();
    // Once the settings say every answer is read on this computer: the reader gets ready
    // before the first answer comes.
    void prepareIfReading();

    ReadAloudParts m_parts;
    SpeechReader *m_reader;
    SpeakerOutput *m_output;
    PhoneRoad m_phone;
    GatewayRoad m_gateway;
    std::function<void()> m_silencePhone;
    std::function<void()> m_afterSpeak;
    std::function<void()> m_stopCloud;
    quint64 m_serial = 0; // one per speak, stop and halt: a routing wait that outlived it is dropped
    quint64 m_start = 0;  // one per speak and stop: a start that ended after a newer one began is not it
    bool m_starting = false;
    std::optional<QUuid> m_startingID; // the bubble of the reading that is starting
    bool m_prepared = false;
    QString m_fallbackWhy;
};
