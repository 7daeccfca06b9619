#include "EspeakEngines.h"

#include "Support/ChildProcess.h"
#include "Support/LiveProof.h"
#include "Voice/SpeechRates.h"
#include "Voice/SpeechVoices.h"

#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QFile>
#include <QProcess>
#include <QUuid>
#include <QtEndian>

#include <algorithm>

namespace {

using std::chrono::milliseconds;

const QString program = QStringLiteral("espeak-ng");
// The first sentence renders in a fraction of a second; a tool that hangs gives the engine up.
constexpr milliseconds renderLimit{60'000};
// The tool's voice listing has a limit of its own (10 s).
constexpr milliseconds listingLimit{12'000};
// Asking the sound server (a 2 s limit for each of its questions).
constexpr milliseconds prepareLimit{8'000};
// A child that has not even started by then will not.
constexpr milliseconds launchLimit{5'000};
// A voice espeak-ng cannot read ends the tool within this with a failure. A busy machine takes
// hundreds of milliseconds to run even a tool that fails at once; one that is still running
// after this is reading.
constexpr milliseconds quickEndLimit{1'000};

// work on the speech road's pool; none after limit or once cancel (set here) is called.
// Callers pass a named function: GCC 12 destroys a lambda made inside a co_await expression
// twice when it captures anything with a destructor, which corrupts the heap.
template <typename T>
QCoro::Task<std::optional<T>> offMain(std::function<void()> &cancel, std::function<T()> work, milliseconds limit)
{
    SpeechWait<T> wait;
    cancel = [wait] { wait.cancel(); };
    SpeechWork::start<T>(std::move(work), wait);
    co_return co_await wait.until(limit);
}

// The tool's voice listing, read off the main thread once per process; false when it did not
// come within its limit.
QCoro::Task<bool> listingRead(std::function<void()> &cancel)
{
    if (SpeechVoices::listingLoaded())
        co_return true;
    const auto read = co_await offMain<bool>(
        cancel,
        [] {
            (void)SpeechVoices::listing();
            return true;
        },
        listingLimit);
    co_return read.has_value();
}

// Ends a child without waiting for it: asked to end, killed a second later (at once when
// now), deleted once it has ended.
void endChild(QProcess *process, bool now = false)
{
    if (!process)
        return;
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    if (now) {
        process->kill();
        return;
    }
    process->terminate();
    QTimer::singleShot(1000, process, [process] { process->kill(); });
}

// The voices of voices() that the tool knows, once its listing was read.
QStringList knownVoices(const EspeakEngines::Voices &voices)
{
    QStringList known;
    for (const QString &voice : voices()) {
        if (SpeechVoices::isListed(voice))
            known.append(voice);
    }
    return known;
}

} // namespace

namespace EspeakEngines {

QStringList arguments(const QString &voice, double multiplier, const QString &text, const QString &wavPath)
{
    QStringList args{QStringLiteral("-v"), voice, QStringLiteral("-s"), QString::number(SpeechRates::wordsPerMinute(multiplier))};
    if (!wavPath.isEmpty())
        args << QStringLiteral("-w") << wavPath;
    args << QStringLiteral("--") << text;
    return args;
}

std::optional<Wave> readWave(const QByteArray &file)
{
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return std::nullopt;
    Wave wave;
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= file.size()) {
        const QByteArray id = file.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(file.constData() + at + 4);
        const qsizetype body = at + 8;
        // espeak-ng writing to a file it cannot seek leaves the sizes at their maximum: the
        // data then runs to the end of the file.
        const qsizetype available = file.size() - body;
        const qsizetype length = std::min<qsizetype>(qsizetype(size), available);
        if (id == "fmt " && length >= 16) {
            const auto *p = reinterpret_cast<const uchar *>(file.constData() + body);
            if (qFromLittleEndian<quint16>(p) != 1) // PCM only
                return std::nullopt;
            wave.channels = qFromLittleEndian<quint16>(p + 2);
            wave.sampleRate = int(qFromLittleEndian<quint32>(p + 4));
            wave.bitsPerSample = qFromLittleEndian<quint16>(p + 14);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat || wave.bitsPerSample != 16 || wave.channels < 1 || wave.sampleRate <= 0)
                return std::nullopt;
            wave.samples = file.mid(body, length);
            return wave;
        }
        at = body + length + (length & 1);
    }
    return std::nullopt;
}

bool audioFailed(const QByteArray &standardError)
{
    const QList<QByteArray> lines = standardError.split('\n');
    return std::any_of(lines.cbegin(), lines.cend(), [](const QByteArray &line) { return line.startsWith("error:"); });
}

} // namespace EspeakEngines

EspeakFileEngine::EspeakFileEngine(EspeakEngines::Voices voices, EspeakEngines::Speaker speaker)
    : m_voices(std::move(voices)), m_speaker(std::move(speaker))
{
    connect(&m_playback, &PulsePlayback::finished, this, &EspeakFileEngine::finishPlayback);
    connect(&m_playback, &PulsePlayback::began, this, [this] {
        if (m_firstSound)
            m_firstSound->give(true);
    });
}

EspeakFileEngine::~EspeakFileEngine()
{
    endChild(m_render.data(), true);
    release();
}

std::chrono::milliseconds EspeakFileEngine::startLimit() const
{
    return listingLimit + renderLimit + prepareLimit;
}

QCoro::Task<bool> EspeakFileEngine::prepare()
{
    QPointer self(this);
    std::function<void()> cancel; // a preparation is never cut short: a start only gains from it
    const bool listed = co_await listingRead(cancel);
    if (!self || !listed || knownVoices(m_voices).isEmpty())
        co_return false;
    const EspeakEngines::Speaker speaker = m_speaker;
    std::function<QString()> findSink = [speaker] { return PulsePlayback::sinkFor(speaker ? speaker() : std::nullopt); };
    const auto sink = co_await offMain<QString>(cancel, std::move(findSink), prepareLimit);
    co_return sink && !sink->isEmpty();
}

QCoro::Task<SpeechStart> EspeakFileEngine::start(const QString &text, double multiplier, Finish finish)
{
    release();
    const quint64 attempt = m_attempts.begin();
    const QString reading = text;
    QPointer self(this);
    const auto current = [&self, attempt] { return self && self->m_attempts.current(attempt); };
    const auto giveUp = [this](const char *step) { return m_attempts.giveUp(name(), step); };
    const bool listed = co_await listingRead(m_cancel);
    if (!current())
        co_return SpeechStart::Failed;
    if (!listed)
        co_return giveUp("voices");
    // The speaker before anything is rendered: a reading with nowhere to play costs nothing.
    const EspeakEngines::Speaker speaker = m_speaker;
    std::function<QString()> findSink = [speaker] { return PulsePlayback::sinkFor(speaker ? speaker() : std::nullopt); };
    const auto sink = co_await offMain<QString>(m_cancel, std::move(findSink), prepareLimit);
    if (!current())
        co_return SpeechStart::Failed;
    if (!sink)
        co_return giveUp("speaker");
    if (sink->isEmpty())
        co_return m_attempts.noOutput(name());

    for (const QString &voice : knownVoices(m_voices)) {
        const QString path = QDir::temp().filePath(
            QStringLiteral("zizivizo-say-%1.wav").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
        auto *process = new QProcess;
        process->setProgram(program);
        process->setArguments(EspeakEngines::arguments(voice, multiplier, reading, path));
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        SpeechWait<bool> firstSound;
        m_firstSound = firstSound;
        m_endedEarly.reset();
        m_cancel = [firstSound] { firstSound.cancel(); };
        // The playback reads what the tool writes; the tool's end tells it whether more comes.
        connect(process, &QProcess::finished, this, [this, process, firstSound](int code, QProcess::ExitStatus status) {
            const bool rendered = status == QProcess::NormalExit && code == 0;
            if (process != m_render)
                return;
            m_playback.writerEnded(rendered);
            if (!rendered)
                firstSound.give(false);
        });
        connect(process, &QProcess::errorOccurred, this, [this, process, firstSound](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart || process != m_render)
                return;
            m_playback.writerEnded(false);
            firstSound.give(false);
        });
        m_render = process;
        m_path = path;
        process->start();
        m_playback.playGrowing(path, *sink);
        const std::optional<bool> sounded = co_await firstSound.until(renderLimit);
        if (!current())
            co_return SpeechStart::Failed; // the release ended the tool and removed the file
        m_firstSound.reset();
        m_cancel = {};
        if (!sounded || !*sounded) {
            m_playback.stop();
            endChild(std::exchange(m_render, nullptr).data());
            QFile::remove(std::exchange(m_path, QString()));
            if (!sounded)
                co_return giveUp("render");
            continue; // a voice the tool does not have ends it at once: the next one
        }
        m_finish = std::move(finish);
        LiveProof::appendLocked(QStringLiteral("status sayfile voice=%1\n").arg(voice));
        if (const auto ended = std::exchange(m_endedEarly, std::nullopt))
            finishPlayback(*ended);
        co_return SpeechStart::Started;
    }
    co_return SpeechStart::Failed;
}

void EspeakFileEngine::finishPlayback(bool ok)
{
    if (m_firstSound) {
        // Still starting: the start hears of it, and tells the finish once it has started.
        if (m_firstSound->isOver())
            m_endedEarly = ok;
        else
            m_firstSound->give(false); // nothing was heard
        return;
    }
    const Finish finish = std::exchange(m_finish, {});
    release();
    if (finish)
        finish(ok);
}

void EspeakFileEngine::release()
{
    m_attempts.end();
    m_finish = {};
    m_firstSound.reset();
    m_endedEarly.reset();
    if (const auto cancel = std::exchange(m_cancel, {}))
        cancel();
    m_playback.stop();
    endChild(std::exchange(m_render, nullptr).data(), true);
    if (!m_path.isEmpty())
        QFile::remove(std::exchange(m_path, QString()));
}

bool EspeakFileEngine::isSpeaking() const
{
    return m_playback.isPlaying();
}

EspeakEngine::EspeakEngine(EspeakEngines::Voices voices, EspeakEngines::Speaker speaker)
    : m_voices(std::move(voices)), m_speaker(std::move(speaker))
{
}

EspeakEngine::~EspeakEngine()
{
    // Quitting: the voice stops with the desk, and nothing waits for it.
    endChild(std::exchange(m_process, nullptr).data(), true);
    release();
}

std::chrono::milliseconds EspeakEngine::startLimit() const
{
    return listingLimit + prepareLimit + 2 * (launchLimit + quickEndLimit);
}

QCoro::Task<SpeechStart> EspeakEngine::start(const QString &text, double multiplier, Finish finish)
{
    release();
    const quint64 attempt = m_attempts.begin();
    const QString reading = text;
    QPointer self(this);
    const auto current = [&self, attempt] { return self && self->m_attempts.current(attempt); };
    const auto giveUp = [this](const char *step) { return m_attempts.giveUp(name(), step); };
    const bool listed = co_await listingRead(m_cancel);
    if (!current())
        co_return SpeechStart::Failed;
    if (!listed)
        co_return giveUp("voices");
    const QStringList voices = knownVoices(m_voices);
    if (voices.isEmpty())
        co_return SpeechStart::Failed;
    const EspeakEngines::Speaker speaker = m_speaker;
    // A sound server that does not answer leaves the default output.
    std::function<std::optional<AudioSink>()> findSink = [speaker] { return speaker ? speaker() : std::nullopt; };
    const auto sink = co_await offMain<std::optional<AudioSink>>(m_cancel, std::move(findSink), prepareLimit);
    if (!current())
        co_return SpeechStart::Failed;

    for (const QString &voice : voices) {
        auto *process = new QProcess;
        process->setProgram(program);
        process->setArguments(EspeakEngines::arguments(voice, multiplier, reading));
        process->setStandardOutputFile(QProcess::nullDevice());
        // Its audio errors are the only sign that nothing was heard: it exits 0 all the same.
        const auto silent = std::make_shared<bool>(false);
        connect(process, &QProcess::readyReadStandardError, process, [process, silent] {
            if (EspeakEngines::audioFailed(process->readAllStandardError()))
                *silent = true;
        });
        if (sink && *sink) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PULSE_SINK"), (*sink)->name);
            process->setProcessEnvironment(env);
        }
        SpeechWait<bool> launched, exited;
        connect(process, &QProcess::started, process, [launched] { launched.give(true); });
        connect(process, &QProcess::errorOccurred, process, [launched](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                launched.give(false);
        });
        connect(process, &QProcess::finished, process, [process, exited, silent](int code, QProcess::ExitStatus status) {
            if (EspeakEngines::audioFailed(process->readAllStandardError()))
                *silent = true;
            exited.give(status == QProcess::NormalExit && code == 0);
        });
        m_cancel = [launched, exited] {
            launched.cancel();
            exited.cancel();
        };
        m_process = process;
        const QPointer<QProcess> guard(process);
        process->start();
        const auto up = co_await launched.until(launchLimit);
        // A voice espeak-ng does not know ends the process at once with a failure: try the next.
        std::optional<bool> quickEnd;
        if (up && *up)
            quickEnd = co_await exited.until(quickEndLimit);
        // It may have ended just after the wait did: its finish has then been told already, to
        // no one, and is read here instead.
        if (!quickEnd && guard && guard->state() == QProcess::NotRunning && up && *up)
            quickEnd = guard->exitStatus() == QProcess::NormalExit && guard->exitCode() == 0;
        if (!current()) {
            endChild(guard.data());
            co_return SpeechStart::Failed;
        }
        if (!up) {
            m_process = nullptr;
            endChild(guard.data());
            co_return giveUp("launch");
        }
        if (guard && EspeakEngines::audioFailed(guard->readAllStandardError()))
            *silent = true;
        if (*silent) { // no voice would be heard: none is tried
            m_process = nullptr;
            endChild(guard.data());
            co_return m_attempts.noOutput(name());
        }
        if (!*up || (quickEnd && !*quickEnd)) {
            m_process = nullptr;
            endChild(guard.data());
            continue;
        }
        if (quickEnd) { // already read to its end
            if (finish)
                finish(true);
            co_return SpeechStart::Started;
        }
        m_finish = std::move(finish);
        connect(process, &QProcess::finished, this, [this, process, silent](int code, QProcess::ExitStatus status) {
            if (process != m_process)
                return;
            if (EspeakEngines::audioFailed(process->readAllStandardError()))
                *silent = true;
            if (*silent)
                (void)m_attempts.noOutput(name());
            const Finish done = std::exchange(m_finish, {});
            if (done)
                done(status == QProcess::NormalExit && code == 0 && !*silent);
        });
        co_return SpeechStart::Started;
    }
    co_return SpeechStart::Failed;
}

void EspeakEngine::release()
{
    m_attempts.end();
    m_finish = {};
    if (const auto cancel = std::exchange(m_cancel, {}))
        cancel();
    if (QProcess *process = std::exchange(m_process, nullptr)) {
        process->disconnect(this);
        endChild(process);
    }
}

bool EspeakEngine::isSpeaking() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}
