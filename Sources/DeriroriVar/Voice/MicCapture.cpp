#include "MicCapture.h"

#include <QAudioBuffer>
#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>
#include <QThread>

namespace {

QString describe(QAudio::Error error)
{
    switch (error) {
    case QAudio::NoError:
        return QStringLiteral("no audio input");
    case QAudio::OpenError:
        return QStringLiteral("the audio input could not be opened");
    case QAudio::IOError:
        return QStringLiteral("the audio input failed to deliver");
    case QAudio::UnderrunError:
        return QStringLiteral("the audio input ran dry");
    case QAudio::FatalError:
        return QStringLiteral("the audio input is unusable");
    }
    return QStringLiteral("the audio input failed");
}

AudioFormat formatOf(const QAudioDevice &device)
{
    if (device.isNull())
        return {};
    const QAudioFormat preferred = device.preferredFormat();
    return {double(preferred.sampleRate()), preferred.channelCount()};
}

} // namespace

// Owns the QAudioSource on the capture thread and cuts what it reads into 1024-frame buffers.
class MicCaptureWorker : public QObject {
public:
    explicit MicCaptureWorker(MicCapture &owner) : m_owner(owner) {}

    std::optional<QString> open(const QAudioDevice &device, const QAudioFormat &format)
    {
        close();
        m_format = format;
        m_source = std::make_unique<QAudioSource>(device, format);
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            const QString why = describe(m_source->error());
            close();
            return why;
        }
        connect(m_io, &QIODevice::readyRead, this, [this] { pump(); });
        return std::nullopt;
    }

    void close()
    {
        if (m_source)
            m_source->stop();
        m_io = nullptr;
        m_source.reset();
        m_pending.clear();
    }

private:
    void pump()
    {
        if (!m_io)
            return;
        m_pending.append(m_io->readAll());
        const qsizetype chunk = m_format.bytesForFrames(MicSource::framesPerBuffer);
        if (chunk <= 0)
            return;
        qsizetype offset = 0;
        while (m_pending.size() - offset >= chunk) {
            m_owner.deliver(QAudioBuffer(m_pending.mid(offset, chunk), m_format));
            offset += chunk;
        }
        m_pending.remove(0, offset);
    }

    MicCapture &m_owner;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_io = nullptr;
    QByteArray m_pending;
};

MicCapture::MicCapture() = default;

MicCapture::~MicCapture()
{
    stop();
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        // Its thread has ended and its source is closed: nothing else touches it now.
        delete m_worker;
    }
}

AudioFormat MicCapture::outputFormat()
{
    if (m_connected)
        return *m_connected;
    return formatOf(QMediaDevices::defaultAudioInput());
}

AudioFormat MicCapture::inputFormat()
{
    return formatOf(QMediaDevices::defaultAudioInput());
}

void MicCapture::silenceAndConnect(const AudioFormat &format)
{
    // Nothing is mixed to an output here: the input is only read.
    m_connected = format;
}

QAudioFormat MicCapture::chosenFormat() const
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    QAudioFormat format = device.preferredFormat();
    if (m_connected) {
        format.setSampleRate(int(m_connected->sampleRate));
        format.setChannelCount(m_connected->channels);
    }
    // Float samples give the level; other formats still feed the recognisers.
    QAudioFormat floats = format;
    floats.setSampleFormat(QAudioFormat::Float);
    return device.isFormatSupported(floats) ? floats : format;
}

void MicCapture::installTap(Tap tap)
{
    const std::lock_guard lock(m_tapLock);
    m_tap = std::move(tap);
}

void MicCapture::removeTap()
{
    const std::lock_guard lock(m_tapLock);
    m_tap = nullptr;
}

void MicCapture::deliver(const QAudioBuffer &buffer)
{
    const std::lock_guard lock(m_tapLock);
    if (m_tap)
        m_tap(buffer);
}

std::optional<QString> MicCapture::start()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return describe(QAudio::NoError);
    if (!m_thread) {
        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("voze-mic"));
        m_worker = new MicCaptureWorker(*this);
        m_worker->moveToThread(m_thread.get());
        m_thread->start();
    }
    const QAudioFormat format = chosenFormat();
    std::optional<QString> failed;
    QMetaObject::invokeMethod(
        m_worker, [this, device, format] { return m_worker->open(device, format); }, Qt::BlockingQueuedConnection,
        &failed);
    m_running = !failed;
    return failed;
}

void MicCapture::stop()
{
    if (!m_running)
        return;
    m_running = false;
    QMetaObject::invokeMethod(m_worker, [this] { m_worker->close(); }, Qt::BlockingQueuedConnection);
}

bool MicCapture::isRunning() const
{
    return m_running;
}
