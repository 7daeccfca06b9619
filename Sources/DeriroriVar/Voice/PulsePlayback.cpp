#include "PulsePlayback.h"

#include "Support/MainThread.h"
#include "Voice/EspeakEngines.h"

#include <QElapsedTimer>
#include <QFile>

#include <pulse/error.h>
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
constexpr qint64 tellEveryMs = 250;
// Far longer than the server takes to play one buffer, even on a busy machine.
constexpr qint64 heldStillMs = 1000;

enum class Outcome { Played, Stopped, Failed };

// Where a writer is with the file a growing playback reads.
enum class Writer { Writing, Done, Failed };

size_t bytesFor(pa_usec_t us, const pa_sample_spec &format)
{
    return std::max(pa_usec_to_bytes(us, &format), pa_frame_size(&format));
}

} // namespace

// Samples for the stream, piece by piece: a whole clip, or a file still being written.
class PcmSource {
public:
    enum class Take { Piece, Later, End, Failed };
    virtual ~PcmSource() = default;
    // The format, once known (a growing file's after its header); false to wait.
    virtual bool format(pa_sample_spec &format) = 0;
    // Up to max bytes of whole frames into piece.
    virtual Take take(QByteArray &piece, size_t max) = 0;
    // Bytes not yet taken, when known.
    [[nodiscard]] virtual std::optional<size_t> left() const { return std::nullopt; }
};

namespace {

class WholeClip final : public PcmSource {
public:
    explicit WholeClip(const PulsePlayback::Pcm &pcm) : m_pcm(pcm) {}
    bool format(pa_sample_spec &format) override
    {
        format = {PA_SAMPLE_S16LE, uint32_t(m_pcm.sampleRate), uint8_t(m_pcm.channels)};
        return true;
    }
    Take take(QByteArray &piece, size_t max) override
    {
        const size_t frame = size_t(std::max(m_pcm.channels, 1)) * 2;
        const size_t whole = size_t(m_pcm.samples.size()) / frame * frame;
        if (m_at >= whole)
            return Take::End;
        const size_t n = std::min(max, whole - m_at);
        piece = QByteArray::fromRawData(m_pcm.samples.constData() + m_at, qsizetype(n));
        m_at += n;
        return Take::Piece;
    }
    [[nodiscard]] std::optional<size_t> left() const override { return size_t(m_pcm.samples.size()) - std::min(m_at, size_t(m_pcm.samples.size())); }

private:
    const PulsePlayback::Pcm &m_pcm;
    size_t m_at = 0;
};

// Read from its end as its writer goes on; the header first, for the format.
class GrowingFile final : public PcmSource {
public:
    GrowingFile(const QString &path, const std::atomic<Writer> &writer) : m_file(path), m_writer(writer) {}
    bool format(pa_sample_spec &format) override
    {
        if (!readMore())
            return false;
        // The header ends where the data chunk's samples begin.
        const auto wave = EspeakEngines::readWave(m_pending);
        if (!wave)
            return false;
        format = {PA_SAMPLE_S16LE, uint32_t(wave->sampleRate), uint8_t(wave->channels)};
        m_frame = pa_frame_size(&format);
        m_pending = wave->samples;
        return true;
    }
    Take take(QByteArray &piece, size_t max) override
    {
        // What the writer had written when it said it was done is all there is.
        const Writer writer = m_writer.load();
        // A little ahead of the stream, never the whole file: it may be far longer than memory wants.
        if (size_t(m_pending.size()) < max * 8)
            readMore();
        const size_t whole = size_t(m_pending.size()) / m_frame * m_frame;
        if (whole > 0) {
            const size_t n = std::min(max / m_frame * m_frame, whole);
            piece = m_pending.left(qsizetype(n));
            m_pending.remove(0, qsizetype(n));
            return Take::Piece;
        }
        if (writer == Writer::Done)
            return Take::End;
        return writer == Writer::Failed ? Take::Failed : Take::Later;
    }

private:
    // Whatever the writer added since the last look; false while there is no file yet.
    bool readMore()
    {
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
            return false;
        constexpr qint64 most = 64 * 1024;
        m_pending += m_file.read(most);
        return true;
    }

    QFile m_file;
    const std::atomic<Writer> &m_writer;
    QByteArray m_pending;
    size_t m_frame = 2;
};

// Writes the source's samples, then waits for the server to play them; began is told once the
// first piece went out, left now and then how much of the clip is still to be heard.
template <typename Began, typename Left>
Outcome write(PcmSource &source, const QByteArray &sink, const QByteArray &client, const std::atomic_bool &stopped,
              const std::atomic<Writer> *writer, Began began, Left left)
{
    pa_sample_spec format{};
    while (!source.format(format)) {
        if (stopped)
            return Outcome::Stopped;
        if (!writer || writer->load() != Writer::Writing) {
            // The writer ended without a playable header: one last look.
            if (source.format(format))
                break;
            return Outcome::Failed;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pieceUs / 2));
    }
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
    QElapsedTimer sinceTold;
    sinceTold.start();
    const auto tell = [&](size_t unwritten, pa_usec_t queued) {
        if (sinceTold.elapsed() < tellEveryMs)
            return;
        left(qint64(pa_bytes_to_usec(unwritten, &format) + queued) / 1000);
        sinceTold.restart();
    };
    Outcome outcome = Outcome::Played;
    bool wrote = false;
    QByteArray samples;
    while (outcome == Outcome::Played) {
        if (stopped) {
            outcome = Outcome::Stopped;
            break;
        }
        const PcmSource::Take took = source.take(samples, piece);
        if (took == PcmSource::Take::End)
            break;
        if (took == PcmSource::Take::Failed) {
            outcome = Outcome::Failed;
        } else if (took == PcmSource::Take::Later) {
            // The writer has not caught up: the stream plays what it holds meanwhile.
            std::this_thread::sleep_for(std::chrono::microseconds(pieceUs / 2));
        } else if (pa_simple_write(stream, samples.constData(), size_t(samples.size()), &error) < 0) {
            outcome = Outcome::Failed;
        } else {
            if (!std::exchange(wrote, true))
                began();
            if (const auto unwritten = source.left())
                tell(*unwritten, bufferedUs);
        }
    }
    // A stream that ran dry (a busy machine, a writer that fell behind) plays again only once it
    // holds a whole piece: one of silence after the last samples, so that however few came
    // last, they are played and the playback ends.
    if (outcome == Outcome::Played) {
        const QByteArray quiet(qsizetype(piece), '\0');
        if (pa_simple_write(stream, quiet.constData(), size_t(quiet.size()), &error) < 0)
            outcome = Outcome::Failed;
    }
    // Rather than one drain that a stop cannot cut short: the stream's own account of what it
    // still holds, looked at every piece, then a drain for the last few milliseconds. An account
    // that stops going down means the server holds the rest without playing it; the drain
    // plays it out.
    pa_usec_t least = pa_usec_t(-1);
    QElapsedTimer sinceLess;
    sinceLess.start();
    while (outcome == Outcome::Played) {
        const pa_usec_t queued = pa_simple_get_latency(stream, &error);
        if (queued == pa_usec_t(-1))
            outcome = Outcome::Failed;
        else if (stopped)
            outcome = Outcome::Stopped;
        else if (queued <= 2 * pieceUs)
            break;
        else if (queued < least) {
            least = queued;
            sinceLess.restart();
        } else if (sinceLess.elapsed() > heldStillMs)
            break;
        if (outcome == Outcome::Played) {
            tell(0, queued);
            std::this_thread::sleep_for(std::chrono::microseconds(pieceUs));
        }
    }
    if (outcome == Outcome::Played && pa_simple_drain(stream, &error) < 0)
        outcome = Outcome::Failed;
    if (outcome == Outcome::Stopped)
        pa_simple_flush(stream, nullptr);
    if (outcome == Outcome::Failed && error != 0)
        qWarning("sound output: %s", pa_strerror(error));
    pa_simple_free(stream);
    return outcome;
}

} // namespace

struct PulsePlayback::Run {
    std::atomic_bool stopped = false;
    std::atomic<Writer> writer = Writer::Done;
};

PulsePlayback::PulsePlayback(QObject *parent) : QObject(parent) {}

PulsePlayback::~PulsePlayback()
{
    stop();
}

QString PulsePlayback::sinkFor(const std::optional<AudioSink> &speaker)
{
    return PulseSpeakerSinks::playableSink(speaker);
}

void PulsePlayback::play(Pcm pcm, const QString &sink)
{
    auto pcmHeld = std::make_shared<const Pcm>(std::move(pcm));
    start(sink, {}, [pcmHeld](const std::shared_ptr<Run> &) -> std::unique_ptr<PcmSource> {
        return std::make_unique<WholeClip>(*pcmHeld);
    });
}

void PulsePlayback::playGrowing(const QString &path, const QString &sink)
{
    start(sink, path, [path](const std::shared_ptr<Run> &run) -> std::unique_ptr<PcmSource> {
        return std::make_unique<GrowingFile>(path, run->writer);
    });
}

void PulsePlayback::writerEnded(bool ok)
{
    if (m_current)
        m_current->writer = ok ? Writer::Done : Writer::Failed;
}

void PulsePlayback::start(const QString &sink, const QString &growing, std::function<std::unique_ptr<PcmSource>(const std::shared_ptr<Run> &)> source)
{
    stop();
    auto run = std::make_shared<Run>();
    if (!growing.isEmpty())
        run->writer = Writer::Writing;
    m_current = run;
    // Not joined: a write into a server that stopped answering never returns, and the desk
    // must not wait on it. The thread holds what it uses and only posts back values; a stopped
    // playback posts nothing more (its owner, even the application, may be going). self is
    // only looked at on the main thread, once the guard says it is still there.
    std::thread([run, source = std::move(source), sink = sink.toUtf8(), client = PulseSpeakerSinks::clientName(), guard = QPointer<QObject>(this),
                 self = this, isGrowing = !growing.isEmpty()] {
        const auto began = [&guard, self, run] {
            if (!run->stopped)
                postToMain(guard, [self, run] {
                    if (self->m_current == run)
                        Q_EMIT self->began();
                });
        };
        const auto left = [&guard, self, run](qint64 ms) {
            if (!run->stopped)
                postToMain(guard, [self, run, ms] {
                    if (self->m_current == run)
                        Q_EMIT self->advanced(int(ms));
                });
        };
        const std::unique_ptr<PcmSource> from = source(run);
        const Outcome outcome = write(*from, sink, client, run->stopped, isGrowing ? &run->writer : nullptr, began, left);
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
