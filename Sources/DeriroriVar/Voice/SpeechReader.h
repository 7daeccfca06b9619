#pragma once
#include "Services/CapabilityItem.h"
#include "Voice/SoundLook.h"
#include "Voice/SpeechEngine.h"
#include "Voice/SpeechStart.h"
#include "Voice/SpeechWait.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SpeakerOutput;

// The desk's own speech output: reads one Chinese text aloud with the first of its engines
// that starts and tells its owner exactly once when that reading has ended. A new speak or a
// stop silences the reading without a finish. Used on the main thread, which it never holds.
class SpeechReader : public QObject {
    Q_OBJECT
public:
    using OnFinish = std::function<void(bool ranToEnd)>;
    // Calls fn after ms on the main thread unless context is gone; a test passes its own.
    using Schedule = std::function<void(int ms, QObject *context, std::function<void()> fn)>;
    // The catalogue item chosen for speech output ("local:avspeech:cmn"), or empty.
    using ChosenVoice = std::function<QString()>;

    // How the reader tells a reading that went out from one nobody heard; unset, it takes the
    // engines' word.
    struct Hearing {
        // The least a reading of text at multiplier takes: one told as read to its end sooner
        // read nothing.
        std::function<qint64(const QString &text, double multiplier)> shortestMs;
        // Whether the named engine's sound goes out to a speaker that sounds. Blocking: run on
        // the speech road's workers.
        std::function<SoundLook::Verdict(const QString &engine)> look;
        // Nothing on this computer can sound: no sound server and no sound card. A reading then
        // fails at once, whatever engine would take it. Never waits.
        std::function<bool()> nowhere;
    };
    // The looks at the sound server after a reading started, in ms from its start: a muted
    // speaker fails it at the first, a stream that goes nowhere at both.
    static constexpr int firstLookMs = 1500;
    static constexpr int secondLookMs = 3500;
    // The pupil hears within 5 s of the ask whether the reading plays: the engines begin no
    // further try that would end past this. A service that opens late still gets its one try.
    static constexpr std::chrono::milliseconds answerWithin{4000};

    // engines in the order tried; schedule unset: a real timer.
    explicit SpeechReader(std::vector<std::unique_ptr<SpeechEngine>> engines, Schedule schedule = {},
                          QObject *parent = nullptr);
    ~SpeechReader() override;

    // The desk's engines on this computer, in their order: "sayfile" (espeak-ng into a WAV
    // file, played with Qt Multimedia), "nsspeech" (Qt TextToSpeech, whole text), "avspeech"
    // (Qt TextToSpeech, 22-character chunks), "say" (espeak-ng playing itself). Sound goes to
    // the built-in speaker that output finds.
    [[nodiscard]] static std::vector<std::unique_ptr<SpeechEngine>> desktopEngines(SpeakerOutput &output,
                                                                                   ChosenVoice chosen = {});
    // A reader of the desk's engines that judges what it reads by the desk's hearing.
    [[nodiscard]] static std::unique_ptr<SpeechReader> desktop(SpeakerOutput &output, ChosenVoice chosen = {});
    // The sound server's streams, and about 30 ms a letter or digit at the normal rate (several
    // times faster than any voice reads); nowhere while the server is gone and no card plays.
    [[nodiscard]] static Hearing desktopHearing();
    void setHearing(Hearing hearing) { m_hearing = std::move(hearing); }
    // 30 ms for each letter or digit of text, divided by the rate; blanks and marks count nothing.
    [[nodiscard]] static qint64 shortestMs(const QString &text, double multiplier);

    // Stops whatever was read (no finish for it) and starts text; multiplier is the
    // read-aloud rate, 1.0 the normal speed. Never holds the main thread: each engine's start
    // waits elsewhere, and one that passes its limit is given up and released. A speak or stop
    // that comes meanwhile makes this one answer failed at once.
    QCoro::Task<SpeechStart> speak(QString text, double multiplier);
    // Readies the engines in their order, off the main thread, until one says it could read:
    // the first reading then finds the tool's voices, the speaker or the speech service's voice
    // already there. Gives that engine's name, empty when none could.
    QCoro::Task<QString> prepare();
    // Silences at once, without waiting for any engine or service.
    void stop();
    // Also true while a start is under way.
    [[nodiscard]] bool isSpeaking() const;
    // The last speak gave an engine up because a tool or the speech service did not answer.
    [[nodiscard]] bool gaveUp() const { return m_gaveUp; }
    // The last speak, or the reading it started, could not be heard; unheardWhy says why.
    [[nodiscard]] bool unheard() const { return m_unheard != Unheard::No; }
    [[nodiscard]] Unheard unheardWhy() const { return m_unheard; }
    // A look at the sound server found the current reading going out to a speaker that sounds.
    [[nodiscard]] bool wasHeard() const { return m_heard; }
    // A finish that came while no handler was set is handed to the next one set, once.
    void setOnFinish(OnFinish handler);
    // The engine that started the last reading; empty when none did.
    [[nodiscard]] QString engine() const { return m_engineName; }
    [[nodiscard]] int lastChunkCount() const { return m_lastChunkCount; }

    // The desk's Chinese voices for the capability catalogue. Never blocks: the first call
    // starts loading them in the background and answers an empty list.
    [[nodiscard]] static QList<CapabilityItem> hubVoiceItems();
    // Longest a reading may run without finishing before it counts as failed.
    [[nodiscard]] static int stallLimitMs(const QString &text, double multiplier);

Q_SIGNALS:
    // A look found the current reading's sound going out to a speaker that sounds.
    void heard();

private:
    void releaseAll();
    void reportFinish(quint64 generation, bool ok);
    void lookAt(quint64 generation);
    void judge(quint64 generation, SoundLook::Verdict verdict);

    std::vector<std::unique_ptr<SpeechEngine>> m_engines;
    Schedule m_schedule;
    SpeechEngine *m_current = nullptr;
    QString m_engineName;
    int m_lastChunkCount = 0;
    quint64 m_generation = 0; // one per engine attempt; older finishes are dropped
    quint64 m_reading = 0;    // one per speak and stop: a start that outlived its speak ends
    bool m_starting = false;
    bool m_gaveUp = false;
    Unheard m_unheard = Unheard::No;
    Hearing m_hearing;
    QElapsedTimer m_begun;   // since the current engine was asked to start
    qint64 m_shortestMs = 0; // what the reading under way takes at least
    QString m_trying;        // the engine asked to start
    bool m_heard = false;
    int m_doubts = 0; // looks that found its sound going nowhere
    std::optional<SpeechWait<SpeechStart>> m_waiting; // the engine start under way
    bool m_finishSent = false;
    std::optional<bool> m_pendingFinish;
    OnFinish m_onFinish;
};
