#include "MicCapture.h"

#include "Platform/SoundReach.h"

#include <QAudioBuffer>
#include <QAudioDevice>
#include <QAudioSource>
#include <QDeadlineTimer>
#include <QMediaDevices>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <chrono>
#include <condition_variable>
#include <utility>

namespace {

// How long ending a capture waits for its thread to close the input.
constexpr int closeWaitMs = 20;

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

// The default input, once Qt's audio devices have been reached; none before.
QAudioDevice defaultInput()
{
    return SoundReach::reached() ? QMediaDevices::defaultAudioInput() : QAudioDevice();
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
    explicit MicCaptureWorker(std::shared_ptr<MicCapture::Taps> taps) : m_taps(std::move(taps)) {}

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
            m_taps->deliver(QAudioBuffer(m_pending.mid(offset, chunk), m_format));
            offset += chunk;
        }
        m_pending.remove(0, offset);
    }

    const std::shared_ptr<MicCapture::Taps> m_taps;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_io = nullptr;
    QByteArray m_pending;
};

MicCapture::MicCapture() = default;

MicCapture::~MicCapture()
{
    stop();
    if (!m_thread)
        return;
    // The input closes on its own thread before that thread ends.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] {
        worker->close();
        QThread::currentThread()->quit();
    });
    // A thread the sound server holds in its open is not waited for: it ends on its own, and
    // then it and its worker go.
    if (m_thread->wait(QDeadlineTimer(closeWaitMs))) {
        delete m_worker;
        return;
    }
    QThread *thread = m_thread.release();
    QObject::connect(thread, &QThread::finished, m_worker, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
}

AudioFormat MicCapture::outputFormat()
{
    if (m_connected)
        return *m_connected;
    return formatOf(defaultInput());
}

AudioFormat MicCapture::inputFormat()
{
    return formatOf(defaultInput());
}

void MicCapture::silenceAndConnect(const AudioFormat &format)
{
    // Nothing is mixed to an output here: the input is only read.
    m_connected = format;
}

QAudioFormat MicCapture::chosenFormat() const
{
    const QAudioDevice device = defaultInput();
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
    const std::lock_guard lock(m_taps->lock);
    m_taps->tap = std::move(tap);
}

void MicCapture::removeTap()
{
    const std::lock_guard lock(m_taps->lock);
    m_taps->tap = nullptr;
}

void MicCapture::Taps::deliver(const QAudioBuffer &buffer)
{
    const std::lock_guard hold(lock);
    if (delivering && tap)
        tap(buffer);
}

void MicCapture::ensureThread()
{
    if (m_thread)
        return;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("voze-mic"));
    m_worker = new MicCaptureWorker(m_taps);
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
}

// The open and its limit race; the first to answer is the outcome. An open that comes after
// the limit closes again, since nobody listens to it any more.
struct MicCapture::Outcome {
    std::mutex lock;
    std::condition_variable answered;
    bool given = false;
    std::optional<QString> failed;
    QPromise<std::optional<QString>> promise;
    bool give(const std::optional<QString> &answer)
    {
        const std::lock_guard hold(lock);
        if (std::exchange(given, true))
            return false;
        failed = answer;
        promise.addResult(answer);
        promise.finish();
        answered.notify_all();
        return true;
    }
};

std::shared_ptr<MicCapture::Outcome> MicCapture::open(const QAudioDevice &device)
{
    ensureThread();
    const QAudioFormat format = chosenFormat();
    {
        const std::lock_guard lock(m_taps->lock);
        m_taps->delivering = true;
    }
    auto outcome = std::make_shared<Outcome>();
    outcome->promise.start();
    MicCaptureWorker *worker = m_worker;
    // A server that stopped holds the capture thread in the open, and the quit does not join
    // it; counted from the ask on.
    auto wait = std::make_shared<SoundReach::Wait>();
    QMetaObject::invokeMethod(worker, [worker, device, format, outcome, wait]() mutable {
        const std::optional<QString> failed = worker->open(device, format);
        if (!outcome->give(failed) && !failed)
            worker->close();
        wait.reset();
    });
    return outcome;
}

std::optional<QString> MicCapture::start()
{
    if (!SoundReach::reached())
        return noServer;
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return describe(QAudio::NoError);
    ++m_turn;
    const std::shared_ptr<Outcome> outcome = open(device);
    {
        std::unique_lock hold(outcome->lock);
        outcome->answered.wait_for(hold, std::chrono::milliseconds(openLimitMs), [&] { return outcome->given; });
    }
    (void)outcome->give(noAnswer);
    const std::lock_guard hold(outcome->lock);
    m_running = !outcome->failed;
    return outcome->failed;
}

QCoro::Task<std::optional<QString>> MicCapture::startAwaited()
{
    if (!SoundReach::reached()) {
        // A click in the desk's first moments may find the server still being met: that is
        // awaited within the open's own limit.
        struct Came {
            bool given = false;
            QPromise<bool> promise;
            Came() = default;
            Came(const Came &) = delete;
            Came &operator=(const Came &) = delete;
            // The capture went first: the start ends as not reached.
            ~Came() { give(false); }
            void give(bool reached)
            {
                if (std::exchange(given, true))
                    return;
                promise.addResult(reached);
                promise.finish();
            }
        };
        auto came = std::make_shared<Came>();
        came->promise.start();
        QFuture<bool> reach = came->promise.future();
        SoundReach::whenReached(&m_context, [came] { came->give(true); });
        QTimer::singleShot(openLimitMs, &m_context, [came] { came->give(false); });
        const QPointer<QObject> alive(&m_context);
        const bool reachedNow = co_await reach;
        if (!alive || !reachedNow)
            co_return noServer;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        co_return describe(QAudio::NoError);
    const quint64 turn = ++m_turn;
    const std::shared_ptr<Outcome> outcome = open(device);
    QFuture<std::optional<QString>> answer = outcome->promise.future();
    QTimer::singleShot(openLimitMs, &m_context, [outcome] { (void)outcome->give(noAnswer); });
    const QPointer<QObject> alive(&m_context);
    const std::optional<QString> failed = co_await answer;
    if (!alive)
        co_return failed;
    if (turn != m_turn)
        co_return QStringLiteral("the audio input was stopped while it opened");
    m_running = !failed;
    co_return failed;
}

void MicCapture::stop()
{
    {
        const std::lock_guard lock(m_taps->lock);
        m_taps->delivering = false;
    }
    ++m_turn;
    if (!m_worker)
        return;
    m_running = false;
    // Also an open still under way; closed in turn on the capture thread; nothing waits for the server here.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->close(); });
}

bool MicCapture::isRunning() const
{
    return m_running;
}
