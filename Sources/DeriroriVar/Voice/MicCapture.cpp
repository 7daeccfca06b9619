/*
 * Records the microphone through PulseAudio and hands it to a tap in buffers of 1024 float frames.
 * Both ways of starting go through one open step, which launches a detached thread and returns a
 * shared answer that they wait on, by condition variable or by future. The thread connects,
 * answers, then turns its own main loop until it is stopped or the stream ends. It holds shared
 * state and copies, with no pointer to the capture, so it can outlive it. A turn counter tells an
 * awaited start that a stop or a newer start has overtaken it.
 */
#include "MicCapture.h"

#include "Platform/SoundLibrary.h"
#include "Platform/SoundReach.h"
#include "Platform/SoundServer.h"
#include "Platform/SpeakerSinks.h"

#include <QAudioBuffer>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <qcoro/qcorofuture.h>

#include <chrono>
#include <condition_variable>
#include <thread>
#include <utility>

namespace {

const QString noInput = QStringLiteral("no audio input");

// What a recording does when the server's default microphone is not known yet (the server not
// met, or just back): the server's own default.
AudioFormat defaultFormat()
{
    return SoundServer::now().inputFormat;
}

} // namespace

// The open and its limit race; the first to answer is the outcome.
struct MicCapture::Outcome {
    std::mutex lock;
    std::condition_variable answered;
    // Guarded by the lock together with the failure text; it is also what the blocking start tests
    // while it waits.
    bool given = false;
    std::optional<QString> failed;
    QPromise<std::optional<QString>> promise;
    // True for the first caller and false for a later one, whose answer is dropped, so the promise
    // is finished just once. Both waiters are served here: the future through the promise, the
    // blocked thread through the condition variable.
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

// One recording: its thread's loop, woken when the recording is stopped.
struct MicCapture::Run {
    std::mutex lock;
    // Guarded by the lock, so that a wake-up cannot reach a loop that is being freed.
    pa_mainloop *loop = nullptr; // while the thread has one
    std::atomic_bool stopped = false;
    void stop()
    {
        // Set before the wake-up, so the thread finds it as soon as its poll returns. With no loop
        // published yet the flag alone does the work: the open looks at it before each turn of the
        // loop.
        stopped = true;
        const std::lock_guard hold(lock);
        if (loop)
            pa_mainloop_wakeup(loop);
    }
};

namespace {

// Records on the recording thread until stopped or the server ends the stream, cutting what
// comes into 1024-frame buffers.
class Recording {
public:
    Recording(std::shared_ptr<MicCapture::Run> run, std::shared_ptr<MicCapture::Taps> taps,
              std::shared_ptr<MicCapture::Outcome> outcome, QByteArray device, QAudioFormat format)
        : m_run(std::move(run)), m_taps(std::move(taps)), m_outcome(std::move(outcome)), m_device(std::move(device)),
          m_format(format), m_loop(pa_mainloop_new())
    {
        const std::lock_guard hold(m_run->lock);
        m_run->loop = m_loop;
    }
    // The loop is withdrawn under the lock before it is freed, so a stop at the same moment either
    // wakes a live loop or finds none. Stream, context and loop then go in that order, as each
    // uses the next.
    ~Recording()
    {
        {
            const std::lock_guard hold(m_run->lock);
            m_run->loop = nullptr;
        }
        if (m_stream) {
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        pa_mainloop_free(m_loop);
    }
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;

    void run()
    {
        {
            // Counted as waiting on the server until the open has its answer.
            const SoundReach::Wait wait;
            // If the open succeeds after 3200 ms, the limit has already answered at 3000 ms: the
            // give returns false and the thread ends, closing the stream it has just opened.
            const std::optional<QString> failed = open();
            if (!m_outcome->give(failed) || failed)
                return; // the limit came first: nobody listens to this recording any more
        }
        // The end flag is set by the stream's state callback, which runs inside a turn of the loop
        // on this same thread and so needs no lock.
        while (!m_run->stopped && !m_ended) {
            if (SoundLibrary::turn(m_loop) < 0)
                return;
        }
    }

private:
    std::optional<QString> open()
    {
        {
            // libpulse reads environment variables while it makes and connects a context. The lock
            // is let go before the wait below, so a slow server does not keep it.
            const std::lock_guard hold(Environment::lock());
            m_context = pa_context_new(pa_mainloop_get_api(m_loop), PulseSpeakerSinks::clientName().constData());
            if (!m_context || pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
                return MicCapture::noServer;
        }
        // Waits for ready or for a failed state, and the check after it tells the two apart. False
        // means that the recording was stopped or the loop itself failed.
        if (!iterateUntil([this] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))
                                          || pa_context_get_state(m_context) == PA_CONTEXT_READY; }))
            return QStringLiteral("the audio input was stopped while it opened");
        if (pa_context_get_state(m_context) != PA_CONTEXT_READY)
            return MicCapture::noServer;
        pa_sample_spec sample{PA_SAMPLE_FLOAT32LE, uint32_t(m_format.sampleRate()), uint8_t(m_format.channelCount())};
        if (!pa_sample_spec_valid(&sample))
            return QStringLiteral("the audio input has no usable format");
        // Bytes in one frame over all channels: 4 for mono floats, 8 for stereo.
        m_frame = qsizetype(pa_frame_size(&sample));
        m_stream = pa_stream_new(m_context, "microphone", &sample, nullptr);
        if (!m_stream)
            return QStringLiteral("the audio input could not be opened");
        // Both callbacks are set before the stream connects, so no early state change or data goes
        // unseen.
        pa_stream_set_read_callback(m_stream, &Recording::readable, this);
        pa_stream_set_state_callback(m_stream, &Recording::streamChanged, this);
        pa_buffer_attr buffer;
        buffer.maxlength = uint32_t(-1);
        buffer.tlength = uint32_t(-1);
        buffer.prebuf = uint32_t(-1);
        buffer.minreq = uint32_t(-1);
        // Asks for pieces the size of one tap buffer, 1024 * 4 = 4096 bytes for mono; the fields
        // at -1 are left to the server.
        buffer.fragsize = uint32_t(m_frame * MicSource::framesPerBuffer);
        // A null device name makes the server choose its own default source.
        if (pa_stream_connect_record(m_stream, m_device.isEmpty() ? nullptr : m_device.constData(), &buffer,
                                     PA_STREAM_ADJUST_LATENCY)
            < 0)
            return QStringLiteral("the audio input could not be opened");
        if (!iterateUntil([this] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))
                                          || pa_stream_get_state(m_stream) == PA_STREAM_READY; }))
            return QStringLiteral("the audio input was stopped while it opened");
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return QStringLiteral("the audio input could not be opened");
        return std::nullopt;
    }

    template <typename Done>
    bool iterateUntil(Done done)
    {
        // The condition is tested before each turn, so a state already reached does not wait for
        // another event.
        while (!done()) {
            if (m_run->stopped || SoundLibrary::turn(m_loop) < 0)
                return false;
        }
        return true;
    }

    static void streamChanged(pa_stream *stream, void *self)
    {
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            static_cast<Recording *>(self)->m_ended = true;
    }

    // Takes all the stream holds at the moment, then cuts it up. The peeked memory is the
    // library's until the drop, hence the copy into the pending bytes.
    static void readable(pa_stream *stream, size_t, void *self)
    {
        auto *r = static_cast<Recording *>(self);
        const void *data = nullptr;
        size_t size = 0;
        while (pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &data, &size) < 0)
                return;
            // Nothing was peeked, so there is nothing to drop either.
            if (size == 0)
                break;
            // A hole in the recording is heard as silence.
            if (data)
                r->m_pending.append(static_cast<const char *>(data), qsizetype(size));
            else
                r->m_pending.append(qsizetype(size), '\0');
            pa_stream_drop(stream);
        }
        r->cut();
    }

    // Fragments need not match the tap's buffer size. With mono floats, 10000 pending bytes give
    // two buffers of 4096, and the last 1808 wait for the next fragment.
    void cut()
    {
        const qsizetype chunk = m_frame * MicSource::framesPerBuffer;
        qsizetype offset = 0;
        while (m_pending.size() - offset >= chunk) {
            m_taps->deliver(QAudioBuffer(m_pending.mid(offset, chunk), m_format), m_run->stopped);
            offset += chunk;
        }
        m_pending.remove(0, offset);
    }

    std::shared_ptr<MicCapture::Run> m_run;
    std::shared_ptr<MicCapture::Taps> m_taps;
    std::shared_ptr<MicCapture::Outcome> m_outcome;
    QByteArray m_device;
    QAudioFormat m_format;
    pa_mainloop *m_loop;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    qsizetype m_frame = 4;
    bool m_ended = false;
    QByteArray m_pending;
};

} // namespace

MicCapture::MicCapture() = default;

MicCapture::~MicCapture()
{
    stop();
}

// The format set by the connect call wins, even over a microphone that has changed since.
AudioFormat MicCapture::outputFormat()
{
    if (m_connected)
        return *m_connected;
    return inputFormat();
}

AudioFormat MicCapture::inputFormat()
{
    return defaultFormat();
}

void MicCapture::silenceAndConnect(const AudioFormat &format)
{
    // Nothing is mixed to an output here: the input is only read.
    m_connected = format;
}

QAudioFormat MicCapture::chosenFormat() const
{
    AudioFormat wanted = m_connected.value_or(defaultFormat());
    if (!wanted.usable())
        wanted = {48000, 1}; // the server converts from whatever its microphone gives
    QAudioFormat format;
    format.setSampleRate(int(wanted.sampleRate));
    format.setChannelCount(wanted.channels);
    format.setSampleFormat(QAudioFormat::Float);
    return format;
}

void MicCapture::installTap(Tap tap)
{
    // The lock is held while a tap runs, so replacing or removing one waits for a call in
    // progress. A tap that did either itself would deadlock.
    const std::lock_guard lock(m_taps->lock);
    m_taps->tap = std::move(tap);
}

void MicCapture::removeTap()
{
    const std::lock_guard lock(m_taps->lock);
    m_taps->tap = nullptr;
}

void MicCapture::Taps::deliver(const QAudioBuffer &buffer, const std::atomic_bool &stopped)
{
    // Two conditions are needed: the shared switch closes the tap after a stop, and the
    // recording's own flag keeps a replaced recording silent once a new start has turned the
    // switch on again.
    const std::lock_guard hold(lock);
    if (delivering && tap && !stopped)
        tap(buffer);
}

std::shared_ptr<MicCapture::Outcome> MicCapture::open(QString *why)
{
    const SoundServer::Facts facts = SoundServer::now();
    // A server that answers and lists no microphone has none to open. One not met yet, or
    // just back, opens its own default.
    if (facts.state == SoundServer::State::Answering && facts.defaultInput.isEmpty()) {
        *why = noInput;
        return nullptr;
    }
    // A replaced recording is told to end but not waited for; both may exist for a while, sharing
    // the taps.
    if (m_run)
        m_run->stop();
    m_run = std::make_shared<Run>();
    {
        // Turned on before the thread exists, so the first buffer is not lost.
        const std::lock_guard lock(m_taps->lock);
        m_taps->delivering = true;
    }
    auto outcome = std::make_shared<Outcome>();
    outcome->promise.start();
    // Not joined: a server that stopped answering holds the thread in the open or a read, and
    // the desk never waits for it.
    std::thread([run = m_run, taps = m_taps, outcome, device = facts.defaultInput.toUtf8(), format = chosenFormat()] {
        Recording recording(run, taps, outcome, device, format);
        recording.run();
    }).detach();
    return outcome;
}

std::optional<QString> MicCapture::start()
{
    ++m_turn;
    QString why;
    const std::shared_ptr<Outcome> outcome = open(&why);
    if (!outcome)
        return why;
    {
        // The block releases the lock before the limit's answer is given, since giving takes the
        // same lock. That answer changes nothing if the open was first.
        std::unique_lock hold(outcome->lock);
        outcome->answered.wait_for(hold, std::chrono::milliseconds(openLimitMs), [&] { return outcome->given; });
    }
    (void)outcome->give(noAnswer);
    const std::lock_guard hold(outcome->lock);
    m_running = !outcome->failed;
    // After the limit the thread may still be opening; this wakes it so that it can end.
    if (outcome->failed && m_run)
        m_run->stop();
    return outcome->failed;
}

QCoro::Task<std::optional<QString>> MicCapture::startAwaited()
{
    const quint64 turn = ++m_turn;
    QString why;
    const std::shared_ptr<Outcome> outcome = open(&why);
    if (!outcome)
        co_return why;
    QFuture<std::optional<QString>> answer = outcome->promise.future();
    // The timer goes with the context object, while the outcome is kept alive by its own pointer.
    // A limit that fires after the answer does nothing.
    QTimer::singleShot(openLimitMs, &m_context, [outcome] { (void)outcome->give(noAnswer); });
    // The capture may be destroyed during the wait. After resuming, no member may be touched until
    // this has been checked.
    const QPointer<QObject> alive(&m_context);
    const std::optional<QString> failed = co_await answer;
    if (!alive)
        co_return failed;
    // If this start took turn 4 and a stop made it 5, the running flag and the recording are no
    // longer its own, so it leaves both alone.
    if (turn != m_turn)
        co_return QStringLiteral("the audio input was stopped while it opened");
    m_running = !failed;
    if (failed && m_run)
        m_run->stop();
    co_return failed;
}

void MicCapture::stop()
{
    ++m_turn;
    m_running = false;
    // Set before the taps are closed: the recording under way hands nothing on from here.
    if (m_run)
        std::exchange(m_run, nullptr)->stop();
    // Taking the lock waits for a tap call in progress, which is why none runs after the return.
    const std::lock_guard lock(m_taps->lock);
    m_taps->delivering = false;
}

bool MicCapture::isRunning() const
{
    return m_running;
}
