#include "QtSpeechEngines.h"

#include "Support/LiveProof.h"
#include "Voice/SpeechChunks.h"
#include "Voice/SpeechRates.h"
#include "Voice/SpeechVoices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextToSpeech>

namespace {

// The speech service says it started about 0.2 s after being asked; a reading that has not
// started within a second will not.
constexpr int startWaitMs = 1000;

bool waitUntilSpeaking(QTextToSpeech *synth, const std::function<bool()> &started)
{
    QElapsedTimer waited;
    waited.start();
    while (!started() && synth->state() != QTextToSpeech::Speaking && waited.elapsed() < startWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return started() || synth->state() == QTextToSpeech::Speaking;
}

struct ChineseVoice {
    QLocale locale;
    QVoice voice;
};

// Listing the service's voices takes seconds (espeak-ng's Mandarin sits among thousands under
// the "C" locale), so the choice is made once per process, on the main thread.
std::optional<ChineseVoice> chineseVoice(QTextToSpeech *synth)
{
    static std::optional<std::optional<ChineseVoice>> cache;
    if (cache)
        return *cache;
    QList<SpeechVoices::SynthVoice> listed;
    QList<ChineseVoice> found;
    const QList<QLocale> locales = synth->availableLocales();
    for (const QLocale &locale : locales) {
        const QString code = locale.name().section(u'_', 0, 0);
        if (!code.startsWith(u"zh") && code != u"yue" && code != u"cmn" && code != u"hak" && locale != QLocale::c())
            continue;
        synth->setLocale(locale);
        const QList<QVoice> voices = synth->availableVoices();
        for (const QVoice &v : voices) {
            if (v.name().contains(u'+')) // "Chinese (Mandarin…)+Annie": the same voice, retouched
                continue;
            listed.append({v.name(), SpeechVoices::synthLocaleOf(v.name(), locale.name())});
            found.append({locale, v});
        }
    }
    const int pick = SpeechVoices::chineseSynthVoice(listed);
    cache = pick < 0 ? std::nullopt : std::optional(found.at(pick));
    return *cache;
}

void silence(QTextToSpeech *synth, QObject *owner)
{
    if (!synth)
        return;
    synth->disconnect(owner);
    synth->stop();
}

} // namespace

namespace QtSpeechEngines {

QStringList streamNames()
{
    return {QStringLiteral("speech-dispatcher"), QStringLiteral("sd_")};
}

QTextToSpeech *makeChineseSynth(QObject *parent)
{
    if (!QTextToSpeech::availableEngines().contains(QStringLiteral("speechd")))
        return nullptr;
    auto *synth = new QTextToSpeech(QStringLiteral("speechd"), parent);
    const auto voice = synth->state() == QTextToSpeech::Error ? std::nullopt : chineseVoice(synth);
    if (!voice) {
        delete synth;
        return nullptr;
    }
    synth->setLocale(voice->locale);
    synth->setVoice(voice->voice);
    return synth;
}

// One synthesizer per engine, kept between readings: connecting to the service and binding
// the voice are slow. A synthesizer in error is made anew.
QTextToSpeech *ready(QTextToSpeech *&synth, QObject *owner)
{
    if (synth && synth->state() == QTextToSpeech::Error) {
        delete synth;
        synth = nullptr;
    }
    if (!synth)
        synth = makeChineseSynth(owner);
    return synth;
}

} // namespace QtSpeechEngines

QtWholeSpeechEngine::QtWholeSpeechEngine(QtSpeechEngines::Speaker speaker) : m_speaker(std::move(speaker)) {}

QtWholeSpeechEngine::~QtWholeSpeechEngine()
{
    release();
}

SpeechStart QtWholeSpeechEngine::start(const QString &text, double multiplier, Finish finish)
{
    release();
    if (!QtSpeechEngines::ready(m_synth, this))
        return SpeechStart::NoChineseVoice;
    m_finish = std::move(finish);
    m_spoke = false;
    connect(m_synth, &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State state) {
        if (state == QTextToSpeech::Speaking) {
            m_spoke = true;
            if (m_speaker)
                m_speaker();
            return;
        }
        if ((state == QTextToSpeech::Ready && m_spoke) || state == QTextToSpeech::Error) {
            const Finish finish = std::exchange(m_finish, {});
            if (finish)
                finish(state == QTextToSpeech::Ready);
        }
    });
    m_synth->setVolume(1.0);
    m_synth->setRate(SpeechRates::synthesizerRate(multiplier));
    m_synth->say(text);
    if (!waitUntilSpeaking(m_synth, [this] { return m_spoke; })) {
        // Once more at the normal rate, as a rate the voice refuses can keep it silent.
        m_synth->stop();
        m_synth->setRate(0.0);
        m_synth->say(text);
        if (!waitUntilSpeaking(m_synth, [this] { return m_spoke; })) {
            m_synth->disconnect(this);
            m_synth->stop();
            m_finish = {};
            // Still speaking after being told to stop: the reader says busy.
            return m_synth->state() == QTextToSpeech::Speaking ? SpeechStart::Busy : SpeechStart::Failed;
        }
    }
    return SpeechStart::Started;
}

void QtWholeSpeechEngine::release()
{
    m_finish = {};
    silence(m_synth, this);
}

bool QtWholeSpeechEngine::isSpeaking() const
{
    return m_synth && m_synth->state() == QTextToSpeech::Speaking;
}

QtChunkSpeechEngine::QtChunkSpeechEngine(QtSpeechEngines::Speaker speaker, Clock clock)
    : m_speaker(std::move(speaker)), m_clock(std::move(clock))
{
}

QtChunkSpeechEngine::~QtChunkSpeechEngine()
{
    release();
}

SpeechStart QtChunkSpeechEngine::start(const QString &text, double multiplier, Finish finish)
{
    release();
    if (!QtSpeechEngines::ready(m_synth, this))
        return SpeechStart::NoChineseVoice;
    m_chunks = SpeechChunks::speakChunks(text);
    if (m_chunks.isEmpty())
        return SpeechStart::Failed;
    m_progress = ChunkProgress(m_chunks);
    m_finish = std::move(finish);
    connect(m_synth, &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State state) { onState(state); });
    m_synth->setVolume(1.0);
    m_synth->setRate(SpeechRates::synthesizerRate(multiplier));
    if (m_speaker)
        m_speaker();
    m_chunk = 0;
    m_synth->say(m_chunks.first());
    if (!waitUntilSpeaking(m_synth, [this] { return m_progress.didStart(); })) {
        release();
        return SpeechStart::Failed;
    }
    return SpeechStart::Started;
}

void QtChunkSpeechEngine::onState(int state)
{
    if (state == QTextToSpeech::Speaking) {
        LiveProof::appendLocked(m_progress.started(m_chunk, m_clock.elapsedMs()));
        if (m_speaker)
            m_speaker();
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
    if (m_speaker)
        m_speaker();
    if (m_chunk + 1 < m_chunks.size())
        m_synth->say(m_chunks.at(++m_chunk));
}

void QtChunkSpeechEngine::release()
{
    m_finish = {};
    silence(m_synth, this);
    m_chunks.clear();
    m_progress = ChunkProgress();
    m_chunk = -1;
}

bool QtChunkSpeechEngine::isSpeaking() const
{
    return (m_synth && m_synth->state() == QTextToSpeech::Speaking) || m_progress.pending() > 0;
}
