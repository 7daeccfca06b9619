#include "PulsePlayback.h"

#include "Support/MainThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// What the server may hold ahead of the speaker. Small, so that a stop is heard at once and
// the sink renders (and its monitor records) in step with the clock rather than in seconds-long
// blocks; the writing thread is ours alone, so it keeps that little buffer filled.
constexpr pa_usec_t bufferedUs = 100'000;
// The stop flag is looked at between pieces of this length.
constexpr pa_usec_t pieceUs = 20'000;
constexpr int queryLimitMs = 2000;
constexpr qint64 tellEveryMs = 250;

// Main thread.
QByteArray clientName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QByteArrayLiteral("DeriroriVar") : name.toUtf8();
}

// One round with the server on a loop of our own: which sinks exist, which one is the default.
class SinkQuery {
public:
    SinkQuery() : m_loop(pa_mainloop_new()), m_deadline(queryLimitMs)
    {
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), clientName().constData());
    }
    ~SinkQuery()
    {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_mainloop_free(m_loop);
    }
    SinkQuery(const SinkQuery &) = delete;
    SinkQuery &operator=(const SinkQuery &) = delete;

    bool connect()
    {
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        if (!runUntil([this] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))
                                      || pa_context_get_state(m_context) == PA_CONTEXT_READY; }))
            return false;
        return pa_context_get_state(m_context) == PA_CONTEXT_READY;
    }

    bool hasSink(const QByteArray &name)
    {
        bool found = false;
        const auto seen = [](pa_context *, const pa_sink_info *info, int, void *found) {
            if (info)
                *static_cast<bool *>(found) = true;
        };
        return await(pa_context_get_sink_info_by_name(m_context, name.constData(), seen, &found)) && found;
    }

    QByteArray defaultSink()
    {
        QByteArray name;
        const auto told = [](pa_context *, const pa_server_info *info, void *name) {
            if (info && info->default_sink_name)
                *static_cast<QByteArray *>(name) = info->default_sink_name;
        };
        await(pa_context_get_server_info(m_context, told, &name));
        return name;
    }

private:
    bool await(pa_operation *operation)
    {
        if (!operation)
            return false;
        const bool done = runUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        if (!done)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return done;
    }

    template <typename Done>
    bool runUntil(Done done)
    {
        while (!done()) {
            if (m_deadline.hasExpired())
                return false;
            const int left = int(std::max<qint64>(m_deadline.remainingTime(), 1));
            if (pa_mainloop_prepare(m_loop, left * 1000) < 0 || pa_mainloop_poll(m_loop) < 0 || pa_mainloop_dispatch(m_loop) < 0)
                return false;
        }
        return true;
    }

    pa_mainloop *m_loop;
    pa_context *m_context;
    QDeadlineTimer m_deadline;
};

enum class Outcome { Played, Stopped, Failed };

size_t bytesFor(pa_usec_t us, const pa_sample_spec &format)
{
    return std::max(pa_usec_to_bytes(us, &format), pa_frame_size(&format));
}

// Writes the samples, then waits for the server to play them; left is told now and then
// how much of the clip is still to be heard.
template <typename Left>
Outcome write(const PulsePlayback::Pcm &pcm, const QByteArray &sink, const QByteArray &client, const std::atomic_bool &stopped,
              Left left)
{
    const pa_sample_spec format{PA_SAMPLE_S16LE, uint32_t(pcm.sampleRate), uint8_t(pcm.channels)};
    if (!pa_sample_spec_valid(&format))
        return Outcome::Failed;
    const size_t frame = pa_frame_size(&format);
    const size_t piece = bytesFor(pieceUs, format) / frame * frame;
    pa_buffer_attr buffer;
    buffer.maxlength = uint32_t(-1);
    buffer.tlength = uint32_t(bytesFor(bufferedUs, format));
    // One piece starts the stream (and starts it again after a late write), so the rest of a
    // clip never sits waiting for a fuller buffer; none at all and the server never finishes a drain.
    buffer.prebuf = uint32_t(piece);
    buffer.minreq = uint32_t(-1);
    buffer.fragsize = uint32_t(-1);
    int error = 0;
    pa_simple *stream = pa_simple_new(nullptr, client.constData(), PA_STREAM_PLAYBACK, sink.constData(),
                                      "reading aloud", &format, nullptr, &buffer, &error);
    if (!stream) {
        qWarning("sound output: %s", pa_strerror(error));
        return Outcome::Failed;
    }
    const size_t whole = size_t(pcm.samples.size()) / frame * frame;
    QElapsedTimer sinceTold;
    sinceTold.start();
    const auto tell = [&](size_t unwritten, pa_usec_t queued) {
        if (sinceTold.elapsed() < tellEveryMs)
            return;
        left(qint64(pa_bytes_to_usec(unwritten, &format) + queued) / 1000);
        sinceTold.restart();
    };
    Outcome outcome = Outcome::Played;
    for (size_t at = 0; at < whole && outcome == Outcome::Played; at += piece) {
        if (stopped)
            outcome = Outcome::Stopped;
        else if (pa_simple_write(stream, pcm.samples.constData() + at, std::min(piece, whole - at), &error) < 0)
            outcome = Outcome::Failed;
        else
            tell(whole - std::min(whole, at + piece), bufferedUs);
    }
    // Rather than one drain that a stop cannot cut short: the stream's own account of what it
    // still holds, looked at every piece, then a drain for the last few milliseconds.
    while (outcome == Outcome::Played) {
        const pa_usec_t queued = pa_simple_get_latency(stream, &error);
        if (queued == pa_usec_t(-1))
            outcome = Outcome::Failed;
        else if (stopped)
            outcome = Outcome::Stopped;
        else if (queued <= 2 * pieceUs)
            break;
        else {
            tell(0, queued);
            std::this_thread::sleep_for(std::chrono::microseconds(pieceUs));
        }
    }
    if (outcome == Outcome::Played && pa_simple_drain(stream, &error) < 0)
        outcome = Outcome::Failed;
    if (outcome == Outcome::Stopped)
        pa_simple_flush(stream, nullptr);
    if (outcome == Outcome::Failed)
        qWarning("sound output: %s", pa_strerror(error));
    pa_simple_free(stream);
    return outcome;
}

} // namespace

struct PulsePlayback::Run {
    std::atomic_bool stopped = false;
};

PulsePlayback::PulsePlayback(QObject *parent) : QObject(parent) {}

PulsePlayback::~PulsePlayback()
{
    stop();
}

QString PulsePlayback::sinkFor(const std::optional<AudioSink> &speaker)
{
    SinkQuery query;
    if (!query.connect())
        return {};
    if (speaker && !speaker->name.isEmpty() && query.hasSink(speaker->name.toUtf8()))
        return speaker->name;
    return QString::fromUtf8(query.defaultSink());
}

void PulsePlayback::play(Pcm pcm, const QString &sink)
{
    stop();
    auto run = std::make_shared<Run>();
    m_current = run;
    // Not joined: a write into a server that stopped answering never returns, and the desk
    // must not wait on it. The thread holds what it uses and only posts back values; a stopped
    // playback posts nothing more (its owner, even the application, may be going). self is
    // only looked at on the main thread, once the guard says it is still there.
    std::thread([run, pcm = std::move(pcm), sink = sink.toUtf8(), client = clientName(), guard = QPointer<QObject>(this),
                 self = this] {
        const auto left = [&guard, self, run](qint64 ms) {
            if (!run->stopped)
                postToMain(guard, [self, run, ms] {
                    if (self->m_current == run)
                        Q_EMIT self->advanced(int(ms));
                });
        };
        const Outcome outcome = write(pcm, sink, client, run->stopped, left);
        if (run->stopped)
            return;
        postToMain(guard, [self, run, outcome] {
            // A stopped or replaced playback has been let go already.
            if (self->m_current != run)
                return;
            self->m_current.reset();
            Q_EMIT self->finished(outcome == Outcome::Played);
        });
    }).detach();
}

void PulsePlayback::stop()
{
    if (auto run = std::exchange(m_current, nullptr))
        run->stopped = true;
}
