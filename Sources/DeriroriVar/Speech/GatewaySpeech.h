#pragma once
#include "Clients/CapabilityRoute.h"
#include "Session/SessionController.h"

#include <QSemaphore>
#include <QString>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

class ClipPlayer;
class SpeechReader;

// What the cloud voice reaches besides the store; tests put their own waits in.
struct GatewaySpeechParts {
    // Whether the desk's own Chinese voice is installed; empty: the installed voices say.
    std::function<bool()> localReady;
    // The cue's waits: at most limit for the semaphore; true when it was released.
    std::function<bool(QSemaphore &semaphore, std::chrono::milliseconds limit)> wait;
    // Holds the cue while its clip plays.
    std::function<void(std::chrono::milliseconds)> sleep;
    // The throw-away desk voice of a cue; empty: the desk's own engines.
    std::function<std::unique_ptr<SpeechReader>()> cueReader;
};

// Reading aloud with a cloud voice: the whole text becomes one WAV clip from the speech
// endpoint the catalogue resolves (or, with the catalogue off, the gateway with the weekly
// key), played on the computer's own speaker. Also the spoken cues of lesson pages, which the
// page server's thread waits for. Main thread, but for speakForAnimationCue.
class GatewaySpeech : public SessionController {
    Q_OBJECT
public:
    explicit GatewaySpeech(SessionStore &store);
    ~GatewaySpeech() override; // ends every cue still waiting

    void setParts(GatewaySpeechParts parts);

    // Returns at once; the reading's state and the status line tell how it went.
    void start(const QString &text, double rate, const std::optional<QUuid> &messageID, bool forceSystem);
    // Speech requests of start() whose answer has not been taken in yet.
    [[nodiscard]] int requestsUnderWay() const { return m_underWay; }
    [[nodiscard]] bool clipPlaying() const;
    // Stops the clip playing, if any.
    void stopClip();
    // Blocks until the cue was spoken, failed or waited long enough; true when speech
    // started. Never on the main thread, which does the work.
    bool speakForAnimationCue(const QString &text);

    static constexpr std::chrono::milliseconds cueFetchLimit{65000};
    static constexpr std::chrono::milliseconds cuePlayLimit{60000};
    static constexpr std::chrono::milliseconds cuePlayFloor{200};
    static constexpr std::chrono::milliseconds cueLocalLimit{30000};
    static constexpr int speechTimeoutMs = 60000;
    // A line of the system voice standing in for the desk's own reading, which failed for why:
    // ("朗读没有回应", "系统朗读播放中") -> "系统朗读播放中（电脑朗读没有回应）".
    [[nodiscard]] static QString standingIn(const QString &line, const QString &why);
    // Its failure, with the gateway's words when it gave any: ("朗读没有回应", "") ->
    // "播放失败：这台电脑没有把这句话读出来。朗读没有回应。系统朗读也没有读出来。"
    [[nodiscard]] static QString failedStandingIn(const QString &why, const QString &detail);
    inline static const QString noKeyLine = QStringLiteral("当前未获得 API Key");

    struct Cue; // one cue's state, shared between the page thread and the main thread

private:
    struct CueRoute {
        QString item;
        bool cloud = false;
        std::optional<CapabilityRoute::Endpoint> endpoint;
    };
    // why: why the desk's own reading failed when this one stands in for it; empty otherwise.
    QCoro::Task<> startTask(QString text, double rate, std::optional<QUuid> messageID, bool forceSystem, QString why);
    QCoro::Task<> startDirect(QString text, double rate, std::optional<QUuid> messageID);
    // The catalogue's endpoint for speech output; none when the desk's own voice is wanted.
    QCoro::Task<std::optional<CapabilityRoute::Endpoint>> catalogueEndpoint(bool *local);
    QCoro::Task<CueRoute> cueRoute();
    QCoro::Task<> cueFetch(std::shared_ptr<Cue> cue, QString text, CapabilityRoute::Endpoint endpoint);
    void cueLocal(const std::shared_ptr<Cue> &cue, const QString &text, const QString &item);
    void failed(const QString &line);
    // False when the clip is not playable, no output takes it, or a stop or a newer clip came
    // while the sound server was asked for the speaker (off the main thread).
    QCoro::Task<bool> play(QByteArray clip);
    // A read-aloud clip now plays under token, its status line saying line.
    void playing(const QUuid &token, const QString &line);
    void clipEnded();
    [[nodiscard]] bool localReady() const;
    struct CueDesk;
    static bool speakCue(const std::shared_ptr<CueDesk> &desk, const QString &text);

    GatewaySpeechParts m_parts;
    int m_underWay = 0;
    std::unique_ptr<ClipPlayer> m_player;
    // The read-aloud whose clip plays: its token and status line; none while a cue's clip
    // plays or nothing does.
    std::optional<std::pair<QUuid, QString>> m_reading;
    quint64 m_clipSerial = 0; // one per clip asked for and per stop
    std::vector<std::unique_ptr<SpeechReader>> m_cueReaders;
    std::shared_ptr<CueDesk> m_cueDesk; // what the page thread may reach
};
