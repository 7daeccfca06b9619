#include "QtSpeechEngines.h"

#include "Support/LiveProof.h"
#include "Voice/SpeechChunks.h"
#include "Voice/SpeechRates.h"
#include "Voice/SpeechService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTextToSpeech>
#include <QTimer>

#include <memory>

namespace {

// Sends one call through send and waits for its answer within limit: none when it did not come
// in time, or when the engine was released meanwhile (current is what a release cancels).
QCoro::Task<std::optional<bool>> within(std::optional<SpeechWait<bool>> &current,
                                        const std::function<void(const SpeechWait<bool> &)> &send,
                                        std::chrono::milliseconds limit)
{
    SpeechWait<bool> wait;
    current = wait;
    send(wait);
    co_return co_await wait.until(limit);
}

// When a call was sent to the service, and how much of the desk's own speech time was used then.
struct ServiceClock {
    QElapsedTimer sent;
    std::chrono::milliseconds ownAtSend{0};
    bool traced = false; // that the desk's time was added on past the limit
};

void lookAtServiceTime(const SpeechWait<bool> &wait, std::chrono::milliseconds limit,
                       const std::shared_ptr<ServiceClock> &clock)
{
    const auto own = SpeechService::ownTime() - clock->ownAtSend;
    const std::chrono::milliseconds elapsed(clock->sent.elapsed());
    const auto left = limit - elapsed + own;
    if (left <= std::chrono::milliseconds(0)) {
        wait.cancel();
        return;
    }
    if (elapsed >= limit && !std::exchange(clock->traced, true))
        LiveProof::appendLocked(QStringLiteral("status speak service open own ms=%1 after=%2\n").arg(own.count()).arg(elapsed.count()));
    QTimer::singleShot(std::min(left, std::chrono::milliseconds(500)), QCoreApplication::instance(), [wait, limit, clock] {
        if (!wait.isOver())
            lookAtServiceTime(wait, limit, clock);
    });
}

// Cancels wait once the service has kept it waiting for limit from now: the time the desk's own
// speech threads run or wait for a processor meanwhile (reading the listing the service sent,
// parsing its 13,000 voices on a busy machine) is the desk's, and is added on. Looked at every
// half second at most, so that little of a thread that ends meanwhile goes uncounted.
void cancelAfterServiceTime(const SpeechWait<bool> &wait, std::chrono::milliseconds limit)
{
    auto clock = std::make_shared<ServiceClock>();
    clock->ownAtSend = SpeechService::ownTime();
    clock->sent.start();
    lookAtServiceTime(wait, limit, clock);
}

// How both engines open the speech service at a start: the start's result when it ends there
// (the service busy or silent, a newer attempt, no Chinese voice), none when it may read.
// Opening lists every voice of the service, which takes seconds on a busy machine: one that has
// not opened by limits.open is asked a short question, and only one that answers it is waited
// for on, up to limits.listing more of the service's own time.
QCoro::Task<std::optional<SpeechStart>> openService(SpeechService &service, int slot,
                                                    std::optional<SpeechWait<bool>> &waiting,
                                                    const QtSpeechEngines::Limits &limits,
                                                    const std::function<bool()> &current,
                                                    const std::function<SpeechStart(const char *)> &giveUp)
{
    if (service.busy())
        co_return giveUp("busy");
    SpeechWait<bool> wait;
    waiting = wait;
    service.open(slot, wait);
    cancelAfterServiceTime(wait, limits.open + limits.listing);
    QTimer::singleShot(limits.open, QCoreApplication::instance(), [wait, ask = limits.call] {
        if (wait.isOver())
            return;
        SpeechWork::pool().start([wait, ask] {
            const bool answers = SpeechService::answers(ask);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [wait, answers] {
                    if (wait.isOver())
                        return;
                    LiveProof::appendLocked(QStringLiteral("status speak service slow to open answers=%1\n").arg(int(answers)));
                    if (!answers)
                        wait.cancel();
                },
                Qt::QueuedConnection);
        });
    });
    // Ended by the service's answer, the short question or the time above; the reader's own
    // limit for the start holds whatever the desk's threads do.
    const auto opened = co_await wait.until(std::chrono::hours(1));
    if (!current())
        co_return SpeechStart::Failed;
    if (!opened)
        co_return giveUp("open");
    if (!*opened)
        co_return SpeechStart::NoChineseVoice;
    co_return std::nullopt;
}

// A try at reading left out, as it would have ended past the pupil's due time.
void tracePastDue(const QString &engine, const char *step, const SpeechDue &due)
{
    LiveProof::appendLocked(QStringLiteral("status speak past due engine=%1 step=%2 after=%3 due=%4\n")
                                .arg(engine, QLatin1String(step), QString::number(due.afterMs()),
                                     QString::number(due.within.count())));
}

} // namespace

namespace QtSpeechEngines {

QStringList streamNames()
{
    return {QStringLiteral("speech-dispatcher"), QStringLiteral("sd_")};
}

void reselect(const Speaker &speaker)
{
    if (speaker)
        SpeechWork::pool().start([speaker] { (void)speaker(); });
}

} // namespace QtSpeechEngines

QtWholeSpeechEngine::QtWholeSpeechEngine(QtSpeechEngines::Speaker speaker, QtSpeechEngines::Limits limits)
    : m_speaker(std::move(speaker)), m_limits(limits), m_service(SpeechService::shared()), m_slot(m_service.newSlot())
{
    connect(&m_service, &SpeechService::stateChanged, this, &QtWholeSpeechEngine::onState);
}

QtWholeSpeechEngine::~QtWholeSpeechEngine()
{
    release();
    m_service.close(m_slot);
}

std::chrono::milliseconds QtWholeSpeechEngine::startLimit() const
{
    // Opening, two tries at reading, and the stop after them; the steps have their own limits.
    return m_limits.open + m_limits.listing + 3 * m_limits.call + 2 * m_limits.started + std::chrono::seconds(1);
}

QCoro::Task<SpeechStart> QtWholeSpeechEngine::start(const QString &text, double multiplier, Finish finish)
{
    const QString reading = text; // the caller's text is not kept across the waits
    release();
    const quint64 attempt = m_attempts.begin();
    QPointer self(this);
    const std::function<bool()> current = [&self, attempt] { return self && self->m_attempts.current(attempt); };
    const std::function<SpeechStart(const char *)> giveUp = [this](const char *step) {
        return m_attempts.giveUp(name(), step);
    };
    const std::optional<SpeechStart> ended = co_await openService(m_service, m_slot, m_waiting, m_limits, current, giveUp);
    if (ended)
        co_return *ended;
    const int slot = m_slot;
    SpeechService &service = m_service;

    m_finish = std::move(finish);
    m_spoke = false;
    bool tried = false;
    // Once more at the normal rate, as a rate the voice refuses can keep it silent. The service
    // gets its first try however late it opened (a busy machine lists its voices for seconds);
    // the second only when its wait for the start ends before the pupil's due time.
    for (const double rate : {SpeechRates::synthesizerRate(multiplier), 0.0}) {
        if (std::exchange(tried, true) && due().endsPast(m_limits.started)) {
            tracePastDue(name(), "again", due());
            break;
        }
        if (m_said)
            service.stop(slot); // the first try, before the second
        const quint64 serial = ++m_serial;
        m_said = true;
        const auto asked = co_await within(
            m_waiting, [&service, slot, serial, &reading, rate](const SpeechWait<bool> &w) { service.say(slot, serial, reading, rate, w); },
            m_limits.call);
        if (!current())
            co_return SpeechStart::Failed;
        if (!asked) {
            release();
            co_return giveUp("say");
        }
        if (!m_spoke)
            (void)co_await within(m_waiting, [](const SpeechWait<bool> &) {}, m_limits.started);
        if (!current())
            co_return SpeechStart::Failed;
        if (m_spoke)
            co_return SpeechStart::Started;
    }
    m_finish = {};
    ++m_serial; // what the stop brings about is not this reading's
    m_said = false;
    const auto stillSpeaking = co_await within(m_waiting, [&service, slot](const SpeechWait<bool> &w) { service.stop(slot, w); },
                                               m_limits.call);
    if (!current())
        co_return SpeechStart::Failed;
    if (!stillSpeaking)
        co_return giveUp("stop");
    // Still speaking after being told to stop: the reader says busy. A service that took both
    // tries and began neither does not answer.
    co_return *stillSpeaking ? SpeechStart::Busy : giveUp("begin");
}

QCoro::Task<bool> QtWholeSpeechEngine::prepare()
{
    if (m_service.busy())
        co_return false;
    SpeechWait<bool> wait;
    m_service.warm(m_slot, wait);
    // A service that never answers is left to the start's own limits and short question. As
    // there, the desk's own time reading the listing is not the service's.
    cancelAfterServiceTime(wait, m_limits.open + m_limits.listing);
    const auto opened = co_await wait.until(std::chrono::hours(1));
    co_return opened.value_or(false);
}

void QtWholeSpeechEngine::onState(int slot, quint64 serial, int state)
{
    if (slot != m_slot || serial != m_serial)
        return;
    m_speaking = state == QTextToSpeech::Speaking;
    if (state == QTextToSpeech::Speaking) {
        m_spoke = true;
        QtSpeechEngines::reselect(m_speaker);
        if (m_waiting)
            m_waiting->give(true);
        return;
    }
    if ((state == QTextToSpeech::Ready && m_spoke) || state == QTextToSpeech::Error) {
        const Finish finish = std::exchange(m_finish, {});
        if (finish)
            finish(state == QTextToSpeech::Ready);
    }
}

void QtWholeSpeechEngine::release()
{
    m_attempts.end();
    m_finish = {};
    if (auto waiting = std::exchange(m_waiting, std::nullopt))
        waiting->cancel();
    ++m_serial;
    m_speaking = false;
    if (std::exchange(m_said, false))
        m_service.stop(m_slot);
}

bool QtWholeSpeechEngine::isSpeaking() const
{
    return m_speaking;
}

QtChunkSpeechEngine::QtChunkSpeechEngine(QtSpeechEngines::Speaker speaker, Clock clock, QtSpeechEngines::Limits limits)
    : m_speaker(std::move(speaker))
    , m_clock(std::move(clock))
    , m_limits(limits)
    , m_service(SpeechService::shared())
    , m_slot(m_service.newSlot())
{
    connect(&m_service, &SpeechService::stateChanged, this, &QtChunkSpeechEngine::onState);
}

QtChunkSpeechEngine::~QtChunkSpeechEngine()
{
    release();
    m_service.close(m_slot);
}

std::chrono::milliseconds QtChunkSpeechEngine::startLimit() const
{
    return m_limits.open + m_limits.listing + m_limits.call + m_limits.started + std::chrono::seconds(1);
}

QCoro::Task<SpeechStart> QtChunkSpeechEngine::start(const QString &text, double multiplier, Finish finish)
{
    const QString reading = text; // the caller's text is not kept across the waits
    release();
    const quint64 attempt = m_attempts.begin();
    QPointer self(this);
    const std::function<bool()> current = [&self, attempt] { return self && self->m_attempts.current(attempt); };
    const std::function<SpeechStart(const char *)> giveUp = [this](const char *step) {
        return m_attempts.giveUp(name(), step);
    };
    const std::optional<SpeechStart> ended = co_await openService(m_service, m_slot, m_waiting, m_limits, current, giveUp);
    if (ended)
        co_return *ended;
    const int slot = m_slot;
    SpeechService &service = m_service;
    const QStringList chunks = SpeechChunks::speakChunks(reading);
    if (chunks.isEmpty())
        co_return SpeechStart::Failed;
    // Tried after the whole text was taken and not begun: the same service, not waited on again
    // past the pupil's due time.
    if (due().endsPast(m_limits.started)) {
        tracePastDue(name(), "read", due());
        co_return SpeechStart::Failed;
    }
    m_chunks = chunks;
    m_progress = ChunkProgress(m_chunks);
    m_finish = std::move(finish);
    m_rate = SpeechRates::synthesizerRate(multiplier);
    QtSpeechEngines::reselect(m_speaker);
    m_chunk = 0;
    const quint64 serial = ++m_serial;
    m_said = true;
    const QString first = m_chunks.first();
    const double rate = m_rate;
    const auto asked = co_await within(
        m_waiting, [&service, slot, serial, &first, rate](const SpeechWait<bool> &w) { service.say(slot, serial, first, rate, w); },
        m_limits.call);
    if (!current())
        co_return SpeechStart::Failed;
    if (!asked) {
        release();
        co_return giveUp("say");
    }
    if (!m_progress.didStart())
        (void)co_await within(m_waiting, [](const SpeechWait<bool> &) {}, m_limits.started);
    if (!current())
        co_return SpeechStart::Failed;
    if (!m_progress.didStart()) {
        release();
        co_return giveUp("begin"); // took the chunk and never began it
    }
    co_return SpeechStart::Started;
}

void QtChunkSpeechEngine::sayChunk()
{
    const quint64 serial = ++m_serial;
    m_said = true;
    m_service.say(m_slot, serial, m_chunks.at(m_chunk), m_rate, SpeechWait<bool>());
}

void QtChunkSpeechEngine::onState(int slot, quint64 serial, int state)
{
    if (slot != m_slot || serial != m_serial || m_chunk < 0)
        return;
    m_speaking = state == QTextToSpeech::Speaking;
    if (state == QTextToSpeech::Speaking) {
        LiveProof::appendLocked(m_progress.started(m_chunk, m_clock.elapsedMs()));
        QtSpeechEngines::reselect(m_speaker);
        if (m_waiting)
            m_waiting->give(true);
        return;
    }
    if (state == QTextToSpeech::Error) {
        LiveProof::appendLocked(m_progress.cancelled(m_chunk));
        const Finish finish = std::exchange(m_finish, {});
        if (finish)
            finish(false);
        return;
    }
    if (state != QTextToSpeech::Ready || !m_progress.didStart())
        return;
    const ChunkProgress::Finished done = m_progress.finished(m_chunk, m_clock.elapsedMs());
    LiveProof::appendLocked(done.trace);
    if (done.readingDone) {
        const Finish finish = std::exchange(m_finish, {});
        if (finish)
            finish(true);
        return;
    }
    QtSpeechEngines::reselect(m_speaker);
    if (m_chunk + 1 < m_chunks.size()) {
        ++m_chunk;
        sayChunk();
    }
}

void QtChunkSpeechEngine::release()
{
    m_attempts.end();
    m_finish = {};
    if (auto waiting = std::exchange(m_waiting, std::nullopt))
        waiting->cancel();
    ++m_serial;
    m_speaking = false;
    if (std::exchange(m_said, false))
        m_service.stop(m_slot);
    m_chunks.clear();
    m_progress = ChunkProgress();
    m_chunk = -1;
}

bool QtChunkSpeechEngine::isSpeaking() const
{
    return m_speaking || m_progress.pending() > 0;
}
