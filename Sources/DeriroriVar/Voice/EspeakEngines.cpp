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

namespace {

using std::chrono::milliseconds;

const QString program = QStringLiteral("espeak-ng");
// Rendering a long answer takes a few seconds; a tool that hangs gives the engine up.
constexpr milliseconds renderLimit{60'000};
// The tool's voice listing has a limit of its own (10 s).
constexpr milliseconds listingLimit{12'000};
// Reading the file and asking the sound server (2 s and 3 s limits of their own).
constexpr milliseconds prepareLimit{8'000};
// A child that has not even started by then will not.
constexpr milliseconds launchLimit{5'000};
constexpr qint64 waveCap = 64 * 1024 * 1024;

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

// Runs a child to its end: true for status 0; none after limit or once cancel is called (the
// child is then ended).
QCoro::Task<std::optional<bool>> runChild(std::function<void()> &cancel, QPointer<QProcess> &running, const QStringList &arguments,
                                          milliseconds limit)
{
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    SpeechWait<bool> wait;
    cancel = [wait] { wait.cancel(); };
    QObject::connect(process, &QProcess::finished, process,
                     [wait](int code, QProcess::ExitStatus status) { wait.give(status == QProcess::NormalExit && code == 0); });
    QObject::connect(process, &QProcess::errorOccurred, process, [wait](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            wait.give(false);
    });
    running = process;
    const QPointer<QProcess> guard(process);
    process->start();
    const std::optional<bool> ended = co_await wait.until(limit);
    endChild(guard.data());
    co_return ended;
}

// A rendered file read back, and the sink to play it on.
struct Prepared {
    std::optional<EspeakEngines::Wave> wave;
    QString sink;
};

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

} // namespace EspeakEngines

EspeakFileEngine::EspeakFileEngine(EspeakEngines::Voices voices, EspeakEngines::Speaker speaker)
    : m_voices(std::move(voices)), m_speaker(std::move(speaker))
{
    connect(&m_playback, &PulsePlayback::finished, this, &EspeakFileEngine::finishPlayback);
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
    const EspeakEngines::Speaker speaker = m_speaker;
    for (const QString &voice : knownVoices(m_voices)) {
        const QString path = QDir::temp().filePath(
            QStringLiteral("zizivizo-say-%1.wav").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
        const QStringList arguments = EspeakEngines::arguments(voice, multiplier, reading, path);
        const auto rendered = co_await runChild(m_cancel, m_render, arguments, renderLimit);
        if (!current() || !rendered || !*rendered)
            QFile::remove(path);
        if (!current())
            co_return SpeechStart::Failed;
        if (!rendered)
            co_return giveUp("render");
        if (!*rendered)
            continue;

        std::function<Prepared()> prepare = [path, speaker] {
            Prepared p;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || file.size() > waveCap)
                return p;
            p.wave = EspeakEngines::readWave(file.readAll());
            if (p.wave && !p.wave->samples.isEmpty())
                p.sink = PulsePlayback::sinkFor(speaker ? speaker() : std::nullopt);
            return p;
        };
        const auto prepared = co_await offMain<Prepared>(m_cancel, std::move(prepare), prepareLimit);
        const bool playable = prepared && prepared->wave && !prepared->wave->samples.isEmpty() && !prepared->sink.isEmpty();
        if (!current() || !playable)
            QFile::remove(path);
        if (!current())
            co_return SpeechStart::Failed;
        if (!prepared)
            co_return giveUp("prepare");
        if (!playable)
            continue;
        m_path = path;
        m_finish = std::move(finish);
        m_playback.play({prepared->wave->sampleRate, prepared->wave->channels, prepared->wave->samples}, prepared->sink);
        LiveProof::appendLocked(QStringLiteral("status sayfile voice=%1\n").arg(voice));
        co_return SpeechStart::Started;
    }
    co_return SpeechStart::Failed;
}

void EspeakFileEngine::finishPlayback(bool ok)
{
    const Finish finish = std::exchange(m_finish, {});
    release();
    if (finish)
        finish(ok);
}

void EspeakFileEngine::release()
{
    m_attempts.end();
    m_finish = {};
    if (const auto cancel = std::exchange(m_cancel, {}))
        cancel();
    m_playback.stop();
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
    return listingLimit + prepareLimit + 2 * launchLimit;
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
        process->setStandardErrorFile(QProcess::nullDevice());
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
        connect(process, &QProcess::finished, process, [exited](int code, QProcess::ExitStatus status) {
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
            quickEnd = co_await exited.until(std::chrono::milliseconds(50));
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
        connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
            if (process != m_process)
                return;
            const Finish done = std::exchange(m_finish, {});
            if (done)
                done(status == QProcess::NormalExit && code == 0);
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
