#include "QtSpeechEngines.h"

#include "Support/LiveProof.h"
#include "Voice/SpeechChunks.h"
#include "Voice/SpeechRates.h"
#include "Voice/SpeechVoices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextToSpeech>

namespace {

// The speech service says it started a moment after being asked: give it three short turns
// of the event loop, as long as a reading may keep the desk waiting.
bool waitUntilSpeaking(QTextToSpeech *synth, const std::function<bool()> &started)
{
    QElapsedTimer waited;
    waited.start();
    while (!started() && synth->state() != QTextToSpeech::Speaking && waited.elapsed() < 150)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return started() || synth->state() == QTextToSpeech::Speaking;
}

void dropSynth(QTextToSpeech *&synth, QObject *owner)
{
    if (!synth)
        return;
    QTextToSpeech *old = std::exchange(synth, nullptr);
    old->disconnect(owner);
    old->stop();
    old->deleteLater();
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
    if (synth->state() == QTextToSpeech::Error) {
        delete synth;
        return nullptr;
    }
    QList<SpeechVoices::SynthVoice> locales;
    const QList<QLocale> available = synth->availableLocales();
    for (const QLocale &l : available)
        locales.append({l.name(), l.name()});
    const int locale = SpeechVoices::chineseSynthVoice(locales);
    if (locale < 0) {
        delete synth;
        return nullptr;
    }
    synth->setLocale(available.at(locale));
    QList<SpeechVoices::SynthVoice> voices;
    const QList<QVoice> listed = synth->availableVoices();
    for (const QVoice &v : listed)
        voices.append({v.name(), v.locale().name()});
    const int voice = SpeechVoices::chineseSynthVoice(voices);
    if (voice < 0) {
        delete synth;
        return nullptr;
    }
    synth->setVoice(listed.at(voice));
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
    m_synth = QtSpeechEngines::makeChineseSynth(this);
    if (!m_synth)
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
            // Still speaking after being told to stop: the reader says busy and keeps it.
            if (m_synth->state() == QTextToSpeech::Speaking)
                return SpeechStart::Busy;
            dropSynth(m_synth, this);
            return SpeechStart::Failed;
        }
    }
    return SpeechStart::Started;
}

void QtWholeSpeechEngine::release()
{
    m_finish = {};
    dropSynth(m_synth, this);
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
    m_synth = QtSpeechEngines::makeChineseSynth(this);
    if (!m_synth)
        return SpeechStart::NoChineseVoice;
    m_chunks = SpeechChunks::speakChunks(text);
    if (m_chunks.isEmpty()) {
        dropSynth(m_synth, this);
        return SpeechStart::Failed;
    }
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
    dropSynth(m_synth, this);
    m_chunks.clear();
    m_progress = ChunkProgress();
    m_chunk = -1;
}

bool QtChunkSpeechEngine::isSpeaking() const
{
    return (m_synth && m_synth->state() == QTextToSpeech::Speaking) || m_progress.pending() > 0;
}
