#pragma once
#include "Companion/CompanionVoice.h"
#include "Companion/RecordGate.h"
#include "Companion/VoicePool.h"
#include "Log/StudyProcessLogStore.h"
#include "Rules/StudyTalkArchive.h"
#include "Watch/StudyProcessWatch.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A cropped page photo and its fingerprint.
struct StudyShot {
    quint64 fingerprint = 0;
    QByteArray jpeg;
};

// How an engine draws lots, names the hour and runs slow work; the defaults suit the desk.
struct StudyProcessEngineOptions {
    // Uniform in [0, 1); a coin is a draw below 0.5.
    std::function<double()> random;
    CompanionVoice::Next voiceNext;
    VoicePool::Next poolNext;
    // The zone of the hour of day in the companion's greetings.
    QTimeZone zone = QTimeZone::systemTimeZone();
    // Where page photos are read; the desk's waiting pool by default.
    std::function<void(std::function<void()> job)> background;
    StudyProcessLogOptions log;
};

// Turns the desk's state, handed over twice a second, into the study record and the
// companion's lines: hand spans, kept pages, dwells, questions, study runs, greetings and
// milestone encouragements. Knows nothing of cameras, models or windows: the caller gives it
// a photo function per tick, and may give it a page reader and a model-line function.
//
// Made through create() and held by shared_ptr: a page read or a model line that comes back
// after the engine is gone is dropped.
class StudyProcessEngine : public std::enable_shared_from_this<StudyProcessEngine> {
public:
    // Reads a page photo's text; runs off the caller's thread without the engine lock.
    using PageText = std::function<QString(const QByteArray &jpeg)>;
    // Asks the model for one line; done (any thread, once) gets the reply or nothing.
    using Coach = std::function<void(const QString &system, const QString &user,
                                     std::function<void(std::optional<QString>)> done)>;
    // Runs a job off the calling thread.
    using Runner = std::function<void(std::function<void()> job)>;

    using Options = StudyProcessEngineOptions;

    struct Tick {
        double now = 0;
        bool enabled = false;  // the desk wants recording
        bool idle = false;     // not answering, listening, speaking or streaming
        int handCount = 0;
        bool hasPaper = false; // a desk picture exists
        std::function<std::optional<StudyShot>()> warp;
        QList<StudyTalkTurn> turns;
        // One entry per tracked hand, true when it points; absent skips questions and runs.
        std::optional<QList<bool>> pointing;
    };

    struct Hud {
        bool recording = false;
        QString ticker;
        bool operator==(const Hud &) const = default;
    };

    static std::shared_ptr<StudyProcessEngine> create(const QString &root, Options options = {});
    ~StudyProcessEngine();
    StudyProcessEngine(const StudyProcessEngine &) = delete;
    StudyProcessEngine &operator=(const StudyProcessEngine &) = delete;

    void tick(const Tick &tick);
    [[nodiscard]] Hud hud(double now) const;
    // The stored events' public forms plus the open hand span, oldest first.
    [[nodiscard]] QList<QJsonObject> publicEvents() const;
    [[nodiscard]] QList<QJsonObject> talkRecords() const;

    void setCoach(Coach coach);
    void setPageText(PageText pageText);

    [[nodiscard]] StudyProcessLogStore &log() { return m_log; }
    [[nodiscard]] const StudyProcessLogStore &log() const { return m_log; }
    [[nodiscard]] VoicePool &pool() { return m_pool; }
    [[nodiscard]] bool enabled() const;
    [[nodiscard]] QString subject() const;
    [[nodiscard]] bool recording() const;

    // The counters of the current (or last) run.
    struct Run {
        std::optional<double> start;
        int pages = 0;
        int questions = 0;
        int dwell = 0;
        int words = 0;
        bool operator==(const Run &) const = default;
    };
    [[nodiscard]] Run run() const;

    // "手在画面里 12 秒": seconds rounded half to even.
    [[nodiscard]] static QString handsText(double seconds, bool live);
    // The words of a page's text joined by single blanks, cut to 40 characters and "…".
    [[nodiscard]] static QString snippet(const QString &text);

private:
    StudyProcessEngine(const QString &root, Options options);

    // Work that must not run under the lock, gathered during a tick and started after it.
    struct Later {
        std::vector<std::function<void()>> jobs;
    };

    CompanionVoice::Ctx ctx() const;
    bool say(const QString &line, double duration, double gap);
    bool talkAndGate(bool idle, int handCount, CompanionSignal signal, Later &later);
    void stopRun();
    void encourage(const QString &kind, Later &later);
    void countQuestions(const QList<StudyTalkTurn> &turns);
    void samplePage(bool idle, bool hasPaper, const std::function<std::optional<StudyShot>()> &warp, Later &later);
    void markDwell();
    void readPage(const QByteArray &jpeg, const QString &eventID, Later &later);
    void addHands(const StudyProcessWatch::HandTransition &closed);
    bool coin() const;

    Options m_options;
    StudyProcessLogStore m_log;
    VoicePool m_pool;

    mutable std::mutex m_lock;
    StudyProcessWatch m_watch;
    StudyTalkArchive m_talks;
    // The turns being laid out off the tick's thread, and which laying out is the last asked.
    std::optional<QList<StudyTalkTurn>> m_laying;
    quint64 m_layings = 0;
    // The turns last counted for questions.
    QList<StudyTalkTurn> m_counted;
    RecordGate m_gate;
    CompanionVoice m_voice;
    bool m_enabled = false;
    double m_now = 0;
    Coach m_coach;
    PageText m_pageText;
    QString m_subject;
    QString m_said;
    double m_saidUntil = 0;
    double m_lastSayAt = -1e9;
    double m_lastHandSeen = -1e9;
    Run m_run;
    QSet<QString> m_milestones;
    double m_lastMilestoneAt = -1e9;
    double m_lastCoachAt = -1e9;
    bool m_coaching = false;
    QSet<QString> m_askedTurns;
};
