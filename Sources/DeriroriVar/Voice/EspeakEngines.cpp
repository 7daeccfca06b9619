#include "EspeakEngines.h"

#include "Support/ChildProcess.h"
#include "Support/LiveProof.h"
#include "Voice/SpeechRates.h"
#include "Voice/SpeechVoices.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>
#include <QtEndian>

namespace {

const QString program = QStringLiteral("espeak-ng");
// Rendering a long answer takes a few seconds; a tool that hangs must not hold the desk.
constexpr int renderLimitMs = 60'000;
constexpr qint64 waveCap = 64 * 1024 * 1024;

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
    release();
}

SpeechStart EspeakFileEngine::start(const QString &text, double multiplier, Finish finish)
{
    release();
    m_finish = std::move(finish);
    for (const QString &voice : m_voices()) {
        if (launch(text, voice, multiplier)) {
            LiveProof::appendLocked(QStringLiteral("status sayfile voice=%1\n").arg(voice));
            return SpeechStart::Started;
        }
    }
    m_finish = {};
    return SpeechStart::Failed;
}

bool EspeakFileEngine::launch(const QString &text, const QString &voice, double multiplier)
{
    if (!SpeechVoices::isListed(voice))
        return false;
    const QString path = QDir::temp().filePath(
        QStringLiteral("zizivizo-say-%1.wav").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    const auto drop = [&path] {
        QFile::remove(path);
        return false;
    };
    const ChildProcess::Outcome rendered = ChildProcess::run(program, EspeakEngines::arguments(voice, multiplier, text, path),
                                                             renderLimitMs, 64 * 1024);
    if (!rendered.started || rendered.timedOut || rendered.crashed || rendered.exitCode != 0)
        return drop();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > waveCap)
        return drop();
    const auto wave = EspeakEngines::readWave(file.readAll());
    file.close();
    if (!wave || wave->samples.isEmpty())
        return drop();

    const QString sink = PulsePlayback::sinkFor(m_speaker ? m_speaker() : std::nullopt);
    if (sink.isEmpty())
        return drop();
    m_path = path;
    m_playback.play({wave->sampleRate, wave->channels, wave->samples}, sink);
    return true;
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
    release();
}

SpeechStart EspeakEngine::start(const QString &text, double multiplier, Finish finish)
{
    release();
    m_finish = std::move(finish);
    for (const QString &voice : m_voices()) {
        if (launch(text, voice, multiplier))
            return SpeechStart::Started;
    }
    m_finish = {};
    return SpeechStart::Failed;
}

bool EspeakEngine::launch(const QString &text, const QString &voice, double multiplier)
{
    if (!SpeechVoices::isListed(voice))
        return false;
    auto *process = new QProcess(this);
    process->setProgram(program);
    process->setArguments(EspeakEngines::arguments(voice, multiplier, text));
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    if (const auto speaker = m_speaker ? m_speaker() : std::nullopt) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SINK"), speaker->name);
        process->setProcessEnvironment(env);
    }
    process->start();
    if (!process->waitForStarted(5000)) {
        process->deleteLater();
        return false;
    }
    // A voice espeak-ng does not know ends the process at once with a failure: try the next.
    if (process->waitForFinished(50) && (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)) {
        process->deleteLater();
        return false;
    }
    m_process = process;
    if (process->state() == QProcess::NotRunning) { // already read to its end
        const Finish finish = std::exchange(m_finish, {});
        if (finish)
            finish(true);
        return true;
    }
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        if (process != m_process)
            return;
        const Finish finish = std::exchange(m_finish, {});
        if (finish)
            finish(status == QProcess::NormalExit && code == 0);
    });
    return true;
}

void EspeakEngine::release()
{
    m_finish = {};
    if (!m_process)
        return;
    QProcess *process = std::exchange(m_process, nullptr);
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(1000)) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
    process->deleteLater();
}

bool EspeakEngine::isSpeaking() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}
