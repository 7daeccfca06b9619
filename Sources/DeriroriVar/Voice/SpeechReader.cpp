/*
 * Reads a text aloud by asking speech engines one after another until one starts, then follows
 * that reading until it finishes, stalls or is found unheard. Each engine attempt takes a new
 * generation number and each speak or stop a new reading number. Finishes, the stall timer and the
 * looks at the sound server carry their generation and do nothing once it is out of date. Those
 * endings meet in reportFinish, which calls the owner's handler or keeps the result until one is
 * set.
 */
#include "SpeechReader.h"

#include "Platform/SoundServer.h"
#include "Support/LiveProof.h"
#include "Support/MainThread.h"
#include "Support/Text.h"
#include "Voice/EspeakEngines.h"
#include "Voice/HubVoiceList.h"
#include "Voice/QtSpeechEngines.h"
#include "Voice/SpeakerOutput.h"
#include "Voice/SpeechRates.h"
#include "Voice/SpeechVoices.h"
#include "Voice/SpeechWait.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

#include <map>

SpeechReader::SpeechReader(std::vector<std::unique_ptr<SpeechEngine>> engines, Schedule schedule, QObject *parent)
    : QObject(parent), m_engines(std::move(engines)), m_schedule(std::move(schedule))
{
    if (!m_schedule)
        m_schedule = [](int ms, QObject *context, std::function<void()> fn) { QTimer::singleShot(ms, context, std::move(fn)); };
}

SpeechReader::~SpeechReader()
{
    releaseAll();
}

std::vector<std::unique_ptr<SpeechEngine>> SpeechReader::desktopEngines(SpeakerOutput &output, ChosenVoice chosen)
{
    // The voice order is read once per process: the listing is a child process.
    const auto voices = [chosen = std::move(chosen)] {
        // Only the automatic order is kept; chosen() is asked again on each call, so a newly
        // chosen voice counts without a restart.
        static const QStringList automatic = SpeechVoices::automaticCandidates(SpeechVoices::listing());
        return SpeechVoices::candidates(automatic, chosen ? chosen() : QString());
    };
    // Holds output by reference, so output must outlive the engines made here.
    const auto speaker = [&output] { return output.ensureBuiltInStillSelected(QtSpeechEngines::streamNames()); };
    std::vector<std::unique_ptr<SpeechEngine>> engines;
    engines.push_back(std::make_unique<EspeakFileEngine>(voices, speaker));
    engines.push_back(std::make_unique<QtWholeSpeechEngine>(speaker));
    engines.push_back(std::make_unique<QtChunkSpeechEngine>(speaker));
    engines.push_back(std::make_unique<EspeakEngine>(voices, speaker));
    return engines;
}

std::unique_ptr<SpeechReader> SpeechReader::desktop(SpeakerOutput &output, ChosenVoice chosen)
{
    auto reader = std::make_unique<SpeechReader>(desktopEngines(output, std::move(chosen)));
    reader->setHearing(desktopHearing());
    return reader;
}

SpeechReader::Hearing SpeechReader::desktopHearing()
{
    Hearing hearing;
    hearing.shortestMs = [](const QString &text, double multiplier) { return shortestMs(text, multiplier); };
    hearing.look = [](const QString &engine) { return SoundLook::look(engine); };
    hearing.nowhere = [] { return SoundServer::nothingSounds(); };
    return hearing;
}

qint64 SpeechReader::shortestMs(const QString &text, double multiplier)
{
    // Blanks, marks and emoji may be read as nothing; letters and digits never are.
    qint64 spoken = 0;
    // Goes by whole code points: a rare Chinese character stored as a surrogate pair still counts
    // as one letter.
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetterOrNumber(c))
            ++spoken;
    }
    // Four Chinese characters and a comma give 120 ms at a normalized rate of 1.0 and 60 ms at
    // 2.0. Text of marks alone gives 0, which turns off the too-short check in reportFinish.
    return qint64(double(spoken) * 30.0 / SpeechRates::normalized(multiplier));
}

int SpeechReader::stallLimitMs(const QString &text, double multiplier)
{
    // Far beyond any engine's real pace (about 4 characters a second at the normal rate),
    // so only a reading that will never end reaches it.
    const double perChar = 600.0 / SpeechRates::normalized(multiplier);
    // At a normalized rate of 1.0, 100 characters may take 30 + 60 = 90 s; from 2950 characters on
    // the half-hour cap holds.
    return int(std::min<double>(30'000 + perChar * double(Text::graphemeCount(text)), 30 * 60 * 1000));
}

void SpeechReader::releaseAll()
{
    // Moved on before any engine is released, so a finish reported because of the release is
    // already out of date.
    ++m_generation;
    m_current = nullptr;
    if (auto waiting = std::exchange(m_waiting, std::nullopt))
        waiting->cancel();
    // Releases all engines, not just m_current: one that is still starting has not become
    // m_current yet.
    for (const auto &engine : m_engines)
        engine->release();
}

QCoro::Task<SpeechStart> SpeechReader::speak(QString text, double multiplier)
{
    const QString trimmed = Text::trimmed(text);
    releaseAll();
    // An older speak still waiting compares its own number with this one when it resumes, and
    // answers Failed.
    const quint64 reading = ++m_reading;
    m_pendingFinish.reset();
    m_finishSent = false;
    m_lastChunkCount = 0;
    m_engineName.clear();
    m_gaveUp = false;
    m_unheard = Unheard::No;
    m_heard = false;
    m_doubts = 0;
    // A replaced start may have left this true; without the reset the early returns below would
    // leave isSpeaking() true.
    m_starting = false;
    if (trimmed.isEmpty())
        co_return SpeechStart::Failed;
    // A speech service would take the reading and play it into nothing.
    if (m_hearing.nowhere && m_hearing.nowhere()) {
        LiveProof::appendLocked(QStringLiteral("status speak no sound output engine=none\n"));
        m_unheard = Unheard::NoOutput;
        co_return SpeechStart::Failed;
    }

    m_starting = true;
    // One clock for the whole list: time spent on an early engine is gone for the later ones.
    SpeechDue due;
    due.asked.start();
    due.within = answerWithin;
    for (const auto &engine : m_engines)
        engine->setDue(due);
    // The coroutine and the engines' callbacks can outlive the reader, so they test this pointer
    // before touching a member.
    QPointer self(this);
    std::map<QString, SpeechStart> answers;
    for (const auto &owned : m_engines) {
        SpeechEngine *engine = owned.get();
        const quint64 generation = ++m_generation;
        // Cleared before the engine is asked, because a short reading can report its finish before
        // its start has been answered.
        m_pendingFinish.reset();
        m_finishSent = false;
        SpeechWait<SpeechStart> wait;
        // Kept in a member so that releaseAll can cancel the wait from outside this coroutine.
        m_waiting = wait;
        m_trying = engine->name();
        m_shortestMs = m_hearing.shortestMs ? m_hearing.shortestMs(trimmed, multiplier) : 0;
        // Runs from before the start, so start-up time counts as reading time and a slow engine is
        // not taken for one that ended too soon.
        m_begun.start();
        QCoro::connect(engine->start(trimmed, multiplier,
                                     [self, generation](bool ok) {
                                         if (self)
                                             self->reportFinish(generation, ok);
                                     }),
                       this, [wait](SpeechStart answer) { wait.give(answer); });
        const std::optional<SpeechStart> given = co_await wait.until(engine->startLimit());
        if (!self || reading != m_reading) // stopped, or a newer reading took over
            co_return SpeechStart::Failed;
        m_waiting.reset();
        // A stop or a newer speak has returned above, so no answer here means that the engine
        // passed its start limit.
        if (!given) {
            LiveProof::appendLocked(QStringLiteral("status speak give-up engine=%1 ms=%2\n")
                                        .arg(engine->name(), QString::number(engine->startLimit().count())));
            m_gaveUp = true;
        } else if (engine->gaveUp()) {
            m_gaveUp = true;
        }
        // Only a real reason is taken over, so a later engine without one does not wipe out what
        // an earlier one found.
        if (engine->unheard() != Unheard::No)
            m_unheard = engine->unheard();
        const SpeechStart answer = given.value_or(SpeechStart::Failed);
        answers[engine->name()] = answer;
        if (answer != SpeechStart::Started) {
            // An engine given up on could otherwise still begin to sound while the next one is
            // being tried.
            engine->release();
            continue;
        }
        m_starting = false;
        // An engine before this one may have found no output; this one plays, unless it ended
        // already and was found unheard.
        if (!m_finishSent)
            m_unheard = Unheard::No;
        m_current = engine;
        m_engineName = engine->name();
        m_lastChunkCount = engine->chunkCount();
        // This timer is not cancelled when the reading ends; it finds the finish sent or the
        // generation moved on and does nothing.
        m_schedule(stallLimitMs(trimmed, multiplier), this, [self, generation] {
            if (!self || generation != self->m_generation || self->m_finishSent)
                return;
            LiveProof::appendLocked(QStringLiteral("status speak stall engine=%1\n").arg(self->m_engineName));
            self->m_gaveUp = true;
            if (self->m_current)
                self->m_current->release();
            self->reportFinish(generation, false);
        });
        if (m_hearing.look && !m_finishSent) {
            for (const int ms : {firstLookMs, secondLookMs})
                m_schedule(ms, this, [self, generation] {
                    if (self)
                        self->lookAt(generation);
                });
        }
        co_return SpeechStart::Started;
    }

    m_starting = false;
    ++m_generation; // a failed attempt that reports late is not this reading's finish
    m_pendingFinish.reset();
    const auto answer = [&answers](const char *name) {
        const auto it = answers.find(QLatin1String(name));
        return it == answers.end() ? SpeechStart::Failed : it->second;
    };
    // Only these two engines shape the final answer. With NoChineseVoice from "avspeech", Busy
    // from "nsspeech" gives Busy, while Failed from it gives Failed.
    const SpeechStart av = answer("avspeech"), ns = answer("nsspeech");
    if (av == SpeechStart::Busy)
        co_return SpeechStart::Busy;
    if (av == SpeechStart::NoChineseVoice && ns == SpeechStart::NoChineseVoice)
        co_return SpeechStart::NoChineseVoice;
    co_return ns == SpeechStart::Busy ? SpeechStart::Busy : SpeechStart::Failed;
}

QCoro::Task<QString> SpeechReader::prepare()
{
    QPointer self(this);
    for (std::size_t i = 0; i < m_engines.size(); ++i) {
        const bool ready = co_await m_engines[i]->prepare();
        // The reader may be gone after the wait, so this comes before m_engines is touched again.
        if (!self)
            co_return {};
        if (ready)
            co_return m_engines[i]->name();
    }
    co_return {};
}

void SpeechReader::stop()
{
    // Raised before releaseAll cancels the wait, so a speak that resumes from it sees that it was
    // stopped.
    ++m_reading;
    m_starting = false;
    // A finish nobody has collected must not reach a handler set after the stop.
    m_pendingFinish.reset();
    releaseAll();
}

bool SpeechReader::isSpeaking() const
{
    // m_starting covers the time between two tries, when no engine may be speaking.
    return m_starting || std::any_of(m_engines.cbegin(), m_engines.cend(), [](const auto &e) { return e->isSpeaking(); });
}

void SpeechReader::setOnFinish(OnFinish handler)
{
    m_onFinish = std::move(handler);
    if (m_onFinish && m_pendingFinish) {
        const bool ok = *m_pendingFinish;
        // Cleared before the call, so a handler that sets another handler does not hand on the
        // same finish twice.
        m_pendingFinish.reset();
        m_onFinish(ok);
    }
}

void SpeechReader::reportFinish(quint64 generation, bool ok)
{
    // The members below have no lock, so a report from another thread is posted to the reader's
    // own. The generation is checked only there, so a stop made meanwhile still drops it.
    if (QThread::currentThread() != thread()) {
        postTo(this, [this, generation, ok] { reportFinish(generation, ok); });
        return;
    }
    // One finish per reading: a second report, or one from a reading that was replaced or
    // stopped, is dropped.
    if (generation != m_generation || m_finishSent)
        return;
    m_finishSent = true;
    // A reading that ended sooner than its text can be read was heard by nobody, whatever its
    // engine says: a tool that exits at once, a service that ends what it never played.
    if (ok && m_shortestMs > 0 && m_begun.isValid() && m_begun.elapsed() < m_shortestMs) {
        // Names m_trying because a finish can come before speak has set m_engineName.
        LiveProof::appendLocked(QStringLiteral("status speak too short engine=%1 ms=%2 least=%3\n")
                                    .arg(m_trying, QString::number(m_begun.elapsed()), QString::number(m_shortestMs)));
        // With 100 letters at a normalized rate of 1.0 the least is 3000 ms, so a success reported
        // after 200 ms becomes a failure.
        ok = false;
        m_unheard = Unheard::Silent;
    }
    // m_current is null while the start is unanswered; speak then asks the engine for its reason
    // itself.
    if (!ok && m_current && m_current->unheard() != Unheard::No)
        m_unheard = m_current->unheard();
    m_pendingFinish = ok;
    if (m_onFinish) {
        m_pendingFinish.reset();
        const OnFinish handler = m_onFinish; // the handler may set a new one or speak again
        handler(ok);
    }
}

void SpeechReader::lookAt(quint64 generation)
{
    if (generation != m_generation || m_finishSent || m_heard)
        return;
    SpeechWait<SoundLook::Verdict> wait;
    // The worker gets copies and never touches the reader, which may be gone before the look
    // returns.
    const auto look = m_hearing.look;
    const QString engine = m_engineName;
    SpeechWork::start<SoundLook::Verdict>([look, engine] { return look(engine); }, wait);
    // The server's own limit is 2 s; one that has not answered by then tells nothing.
    QCoro::connect(wait.until(std::chrono::milliseconds(3000)), this,
                   [this, generation](const std::optional<SoundLook::Verdict> &verdict) {
                       judge(generation, verdict.value_or(SoundLook::Verdict::Unknown));
                   });
}

void SpeechReader::judge(quint64 generation, SoundLook::Verdict verdict)
{
    // Checked again because things change during the wait: the first look may answer as late as
    // 4500 ms, after the second began at 3500 ms.
    if (generation != m_generation || m_finishSent || m_heard)
        return;
    LiveProof::appendLocked(
        QStringLiteral("status speak look engine=%1 verdict=%2\n").arg(m_engineName, SoundLook::toString(verdict)));
    Unheard why = Unheard::No;
    switch (verdict) {
    case SoundLook::Verdict::Unknown:
        // No server answered the look: the reading fails only where nothing at all can sound.
        if (!m_hearing.nowhere || !m_hearing.nowhere())
            return;
        why = Unheard::NoOutput;
        break;
    case SoundLook::Verdict::Heard:
        m_heard = true;
        Q_EMIT heard();
        return;
    case SoundLook::Verdict::Muted:
        why = Unheard::Muted;
        break;
    // Both verdicts share one count, so one Missing and one Silent end the reading. An Unknown
    // adds nothing, so Unknown followed by Missing lets it go on.
    case SoundLook::Verdict::Missing:
    case SoundLook::Verdict::Silent:
        // A stream may be between two chunks at one look; at two it goes nowhere.
        if (++m_doubts < 2)
            return;
        why = Unheard::Silent;
        break;
    }
    // Set before reportFinish runs the handler, so the handler can already ask unheardWhy().
    m_unheard = why;
    if (m_current)
        m_current->release();
    reportFinish(generation, false);
}

QList<CapabilityItem> SpeechReader::hubVoiceItems()
{
    // Static, so that later calls find what the first one set loading; a new list on each call
    // would start empty again.
    static HubVoiceList list([] { return SpeechVoices::hubItems(SpeechVoices::listing()); });
    return list.items();
}
