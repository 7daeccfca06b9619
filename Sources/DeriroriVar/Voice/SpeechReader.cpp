#include "SpeechReader.h"

#include "Support/LiveProof.h"
#include "Support/MainThread.h"
#include "Support/Text.h"
#include "Voice/EspeakEngines.h"
#include "Voice/HubVoiceList.h"
#include "Voice/QtSpeechEngines.h"
#include "Voice/SpeakerOutput.h"
#include "Voice/SpeechRates.h"
#include "Voice/SpeechVoices.h"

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
        static const QStringList automatic = SpeechVoices::automaticCandidates(SpeechVoices::listing());
        return SpeechVoices::candidates(automatic, chosen ? chosen() : QString());
    };
    const auto speaker = [&output] { return output.ensureBuiltInStillSelected(QtSpeechEngines::streamNames()); };
    std::vector<std::unique_ptr<SpeechEngine>> engines;
    engines.push_back(std::make_unique<EspeakFileEngine>(voices, speaker));
    engines.push_back(std::make_unique<QtWholeSpeechEngine>(speaker));
    engines.push_back(std::make_unique<QtChunkSpeechEngine>(speaker));
    engines.push_back(std::make_unique<EspeakEngine>(voices, speaker));
    return engines;
}

int SpeechReader::stallLimitMs(const QString &text, double multiplier)
{
    // Far beyond any engine's real pace (about 4 characters a second at the normal rate),
    // so only a reading that will never end reaches it.
    const double perChar = 600.0 / SpeechRates::normalized(multiplier);
    return int(std::min<double>(30'000 + perChar * double(Text::graphemeCount(text)), 30 * 60 * 1000));
}

void SpeechReader::releaseAll()
{
    ++m_generation;
    m_current = nullptr;
    if (auto waiting = std::exchange(m_waiting, std::nullopt))
        waiting->cancel();
    for (const auto &engine : m_engines)
        engine->release();
}

QCoro::Task<SpeechStart> SpeechReader::speak(QString text, double multiplier)
{
    const QString trimmed = Text::trimmed(text);
    releaseAll();
    const quint64 reading = ++m_reading;
    m_pendingFinish.reset();
    m_finishSent = false;
    m_lastChunkCount = 0;
    m_engineName.clear();
    m_gaveUp = false;
    m_unheard = false;
    m_starting = false;
    if (trimmed.isEmpty())
        co_return SpeechStart::Failed;

    m_starting = true;
    QPointer self(this);
    std::map<QString, SpeechStart> answers;
    for (const auto &owned : m_engines) {
        SpeechEngine *engine = owned.get();
        const quint64 generation = ++m_generation;
        m_pendingFinish.reset();
        m_finishSent = false;
        SpeechWait<SpeechStart> wait;
        m_waiting = wait;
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
        if (!given) {
            LiveProof::appendLocked(QStringLiteral("status speak give-up engine=%1 ms=%2\n")
                                        .arg(engine->name(), QString::number(engine->startLimit().count())));
            m_gaveUp = true;
        } else if (engine->gaveUp()) {
            m_gaveUp = true;
        }
        if (engine->unheard())
            m_unheard = true;
        const SpeechStart answer = given.value_or(SpeechStart::Failed);
        answers[engine->name()] = answer;
        if (answer != SpeechStart::Started) {
            engine->release();
            continue;
        }
        m_starting = false;
        m_unheard = false; // an engine before this one may have found no output; this one plays
        m_current = engine;
        m_engineName = engine->name();
        m_lastChunkCount = engine->chunkCount();
        m_schedule(stallLimitMs(trimmed, multiplier), this, [self, generation] {
            if (!self || generation != self->m_generation || self->m_finishSent)
                return;
            LiveProof::appendLocked(QStringLiteral("status speak stall engine=%1\n").arg(self->m_engineName));
            if (self->m_current)
                self->m_current->release();
            self->reportFinish(generation, false);
        });
        co_return SpeechStart::Started;
    }

    m_starting = false;
    ++m_generation; // a failed attempt that reports late is not this reading's finish
    m_pendingFinish.reset();
    const auto answer = [&answers](const char *name) {
        const auto it = answers.find(QLatin1String(name));
        return it == answers.end() ? SpeechStart::Failed : it->second;
    };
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
        if (!self)
            co_return {};
        if (ready)
            co_return m_engines[i]->name();
    }
    co_return {};
}

void SpeechReader::stop()
{
    ++m_reading;
    m_starting = false;
    m_pendingFinish.reset();
    releaseAll();
}

bool SpeechReader::isSpeaking() const
{
    return m_starting || std::any_of(m_engines.cbegin(), m_engines.cend(), [](const auto &e) { return e->isSpeaking(); });
}

void SpeechReader::setOnFinish(OnFinish handler)
{
    m_onFinish = std::move(handler);
    if (m_onFinish && m_pendingFinish) {
        const bool ok = *m_pendingFinish;
        m_pendingFinish.reset();
        m_onFinish(ok);
    }
}

void SpeechReader::reportFinish(quint64 generation, bool ok)
{
    if (QThread::currentThread() != thread()) {
        postTo(this, [this, generation, ok] { reportFinish(generation, ok); });
        return;
    }
    // One finish per reading: a second report, or one from a reading that was replaced or
    // stopped, is dropped.
    if (generation != m_generation || m_finishSent)
        return;
    m_finishSent = true;
    if (!ok && m_current && m_current->unheard())
        m_unheard = true;
    m_pendingFinish = ok;
    if (m_onFinish) {
        m_pendingFinish.reset();
        const OnFinish handler = m_onFinish; // the handler may set a new one or speak again
        handler(ok);
    }
}

QList<CapabilityItem> SpeechReader::hubVoiceItems()
{
    static HubVoiceList list([] { return SpeechVoices::hubItems(SpeechVoices::listing()); });
    return list.items();
}
