/*
 * Lists the sound server's outputs and streams, finds its default output and moves streams, by two
 * routes. The Pulse route builds a PulseQuery for each call, connects it and asks through
 * libpulse, whose callbacks fill locals of the asking method while the calling thread turns the
 * loop. The pactl route runs the tool and parses its JSON or plain text. Neither route keeps state
 * between calls. In the lists and names, a failure looks the same as an empty answer; only
 * playing() tells them apart.
 */
#include "SpeakerSinks.h"

#include "Platform/SoundLibrary.h"

#include "Support/ChildProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/volume.h>

#include <algorithm>

namespace {

constexpr int pactlLimitMs = 3000;
// Covers a whole PulseQuery from its construction, not each request: if connecting takes 1500 ms,
// about 500 ms are left for everything asked afterwards.
constexpr int queryLimitMs = 2000;

// Missing properties and missing keys both give an empty string, so callers can fall back with
// isEmpty().
QString property(const pa_proplist *properties, const char *key)
{
    const char *value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

// One round with the server on a loop of our own, every step within one deadline.
class PulseQuery {
public:
    PulseQuery() : m_loop(pa_mainloop_new()), m_deadline(queryLimitMs)
    {
        // libpulse consults environment variables while it sets up a context and connects, so the
        // lock is held for both calls, but not while waiting for the server.
        const std::lock_guard hold(Environment::lock());
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), PulseSpeakerSinks::clientName().constData());
    }
    ~PulseQuery()
    {
        // The context works through the loop's API, so it has to be let go before the loop is
        // freed.
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_mainloop_free(m_loop);
    }
    PulseQuery(const PulseQuery &) = delete;
    PulseQuery &operator=(const PulseQuery &) = delete;

    // Must have returned true before any of the requests below is made.
    bool connect()
    {
        {
            const std::lock_guard hold(Environment::lock());
            if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
                return false;
        }
        // The wait also ends when the context fails or is terminated, so a refused connection does
        // not use up the deadline. That is why the state is checked once more for READY
        // afterwards.
        if (!runUntil([this] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))
                                      || pa_context_get_state(m_context) == PA_CONTEXT_READY; }))
            return false;
        return pa_context_get_state(m_context) == PA_CONTEXT_READY;
    }

    std::optional<QList<AudioSink>> sinks()
    {
        QList<AudioSink> out;
        // libpulse takes plain function pointers, so the lambda captures nothing and gets the
        // result list through the user data pointer. It is called once per sink and a last time
        // with a null info that ends the list.
        const auto listed = [](pa_context *, const pa_sink_info *info, int, void *out) {
            if (!info || !info->name || !*info->name)
                return;
            static_cast<QList<AudioSink> *>(out)->append(
                {info->index, QString::fromUtf8(info->name), QString::fromUtf8(info->description ? info->description : ""),
                 property(info->proplist, "device.bus"), property(info->proplist, "device.form_factor"),
                 QString::fromUtf8(info->driver ? info->driver : "")});
        };
        if (!await(pa_context_get_sink_info_list(m_context, listed, &out)))
            return std::nullopt;
        return out;
    }

    // Asks for the sinks first and then the streams, and joins the two by sink index once both
    // lists are in. Gives nothing when either request does not finish.
    std::optional<QList<PlayingStream>> playing()
    {
        struct Sink {
            bool muted = false;
            bool suspended = false;
        };
        struct Listed {
            QHash<quint32, Sink> sinks;
            QList<std::pair<quint32, PlayingStream>> streams;
        } listed;
        const auto sink = [](pa_context *, const pa_sink_info *info, int, void *out) {
            if (info)
                static_cast<Listed *>(out)->sinks.insert(
                    info->index, {info->mute != 0 || pa_cvolume_max(&info->volume) == PA_VOLUME_MUTED,
                                  info->state == PA_SINK_SUSPENDED});
        };
        const auto stream = [](pa_context *, const pa_sink_input_info *info, int, void *out) {
            if (!info)
                return;
            PlayingStream s;
            s.application = property(info->proplist, "application.name");
            s.binary = property(info->proplist, "application.process.binary");
            // The volume counts only where the server says the stream has one; otherwise the mute
            // flag alone decides.
            s.muted = info->mute != 0 || (info->has_volume && pa_cvolume_max(&info->volume) == PA_VOLUME_MUTED);
            s.corked = info->corked != 0;
            static_cast<Listed *>(out)->streams.append({info->sink, s});
        };
        if (!await(pa_context_get_sink_info_list(m_context, sink, &listed))
            || !await(pa_context_get_sink_input_info_list(m_context, stream, &listed)))
            return std::nullopt;
        QList<PlayingStream> out;
        for (auto [index, s] : listed.streams) {
            // A stream whose sink is not in the list, for instance one that appeared between the
            // two requests, gets a default Sink and so counts as neither muted nor suspended.
            const Sink on = listed.sinks.value(index);
            s.sinkMuted = on.muted;
            s.sinkSuspended = on.suspended;
            out.append(s);
        }
        return out;
    }

    QList<AudioStream> streams()
    {
        QList<AudioStream> out;
        const auto listed = [](pa_context *, const pa_sink_input_info *info, int, void *out) {
            if (!info)
                return;
            QString app = property(info->proplist, "application.name");
            if (app.isEmpty())
                app = property(info->proplist, "application.process.binary");
            static_cast<QList<AudioStream> *>(out)->append({info->index, info->sink, app});
        };
        // Entries gathered before a timeout are dropped, so the caller gets a full list or an
        // empty one.
        return await(pa_context_get_sink_input_info_list(m_context, listed, &out)) ? out : QList<AudioStream>();
    }

    QString defaultSink()
    {
        QByteArray name;
        const auto told = [](pa_context *, const pa_server_info *info, void *name) {
            // The server info is valid only during the callback, so the name is copied into the
            // byte array.
            if (info && info->default_sink_name)
                *static_cast<QByteArray *>(name) = info->default_sink_name;
        };
        // The result needs no check: without an answer the name stays empty, which already means
        // unknown.
        await(pa_context_get_server_info(m_context, told, &name));
        return QString::fromUtf8(name);
    }

    bool move(quint32 stream, const QString &sink)
    {
        int moved = 0;
        const auto done = [](pa_context *, int success, void *moved) { *static_cast<int *>(moved) = success; };
        // Two things must hold: the request finished in time, and the server reported success
        // through the callback.
        return await(pa_context_move_sink_input_by_name(m_context, stream, sink.toUtf8().constData(), done, &moved)) && moved;
    }

private:
    // Turns the loop until the operation is no longer running, and releases it in every case. True
    // says only that it ended, not that the server granted the request. A null operation, which
    // libpulse returns when it could not issue the request, counts as failure.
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
        // The condition is tested before the deadline, so something already done succeeds even
        // when no time is left.
        while (!done()) {
            if (m_deadline.hasExpired())
                return false;
            // The time can run out between the check above and this line; at least 1 ms keeps the
            // timeout from being zero or negative. It is passed on in microseconds, so 2000 ms
            // become 2000000.
            const int left = int(std::max<qint64>(m_deadline.remainingTime(), 1));
            if (SoundLibrary::turn(m_loop, left * 1000) < 0)
                return false;
        }
        return true;
    }

    pa_mainloop *m_loop;
    pa_context *m_context;
    QDeadlineTimer m_deadline;
};

// Gives the output only for a run that started, ended in time and exited with 0; moveStream relies
// on this, as the exit code is its only sign of success.
std::optional<QByteArray> pactl(const QStringList &arguments)
{
    const ChildProcess::Outcome outcome = ChildProcess::run(QStringLiteral("pactl"), arguments, pactlLimitMs, 1024 * 1024);
    if (!outcome.started || outcome.timedOut || outcome.crashed || outcome.exitCode != 0)
        return std::nullopt;
    return outcome.out;
}

QJsonArray array(const QByteArray &json)
{
    // Unreadable JSON, or JSON whose top level is not an array, gives an empty array, so the
    // parsers simply loop over nothing.
    return QJsonDocument::fromJson(json).array();
}

quint32 number(const QJsonValue &v)
{
    // Anything but a non-negative JSON number becomes 0: -1, the string "7" and a missing key
    // alike.
    return v.isDouble() && v.toDouble() >= 0 ? static_cast<quint32>(v.toDouble()) : 0;
}

} // namespace

QList<AudioSink> PactlSpeakerSinks::parseSinks(const QByteArray &json)
{
    QList<AudioSink> out;
    for (const QJsonValue &v : array(json)) {
        const QJsonObject sink = v.toObject();
        const QJsonObject props = sink.value(QLatin1String("properties")).toObject();
        const QString name = sink.value(QLatin1String("name")).toString();
        // Sinks are addressed by name, so an entry without one is of no use. Entries that are not
        // objects end up here too.
        if (name.isEmpty())
            continue;
        out.append({number(sink.value(QLatin1String("index"))), name, sink.value(QLatin1String("description")).toString(),
                    props.value(QLatin1String("device.bus")).toString(),
                    props.value(QLatin1String("device.form_factor")).toString(),
                    sink.value(QLatin1String("driver")).toString()});
    }
    return out;
}

QList<AudioStream> PactlSpeakerSinks::parseStreams(const QByteArray &json)
{
    QList<AudioStream> out;
    for (const QJsonValue &v : array(json)) {
        const QJsonObject stream = v.toObject();
        const QJsonObject props = stream.value(QLatin1String("properties")).toObject();
        QString app = props.value(QLatin1String("application.name")).toString();
        if (app.isEmpty())
            app = props.value(QLatin1String("application.process.binary")).toString();
        out.append({number(stream.value(QLatin1String("index"))), number(stream.value(QLatin1String("sink"))), app});
    }
    return out;
}

QByteArray PulseSpeakerSinks::clientName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QByteArrayLiteral("DeriroriVar") : name.toUtf8();
}

QList<AudioSink> PulseSpeakerSinks::sinks()
{
    PulseQuery query;
    return query.connect() ? query.sinks().value_or(QList<AudioSink>()) : QList<AudioSink>();
}

QString PulseSpeakerSinks::defaultSink()
{
    PulseQuery query;
    return query.connect() ? query.defaultSink() : QString();
}

QList<AudioStream> PulseSpeakerSinks::streams()
{
    PulseQuery query;
    return query.connect() ? query.streams() : QList<AudioStream>();
}

bool PulseSpeakerSinks::moveStream(quint32 stream, const QString &sink)
{
    PulseQuery query;
    return query.connect() && query.move(stream, sink);
}

std::optional<QList<PlayingStream>> PulseSpeakerSinks::playing()
{
    PulseQuery query;
    if (!query.connect())
        return std::nullopt;
    return query.playing();
}

QString PulseSpeakerSinks::playableSink(const std::optional<AudioSink> &speaker)
{
    PulseQuery query;
    if (!query.connect())
        return {};
    // The speaker is matched by name alone; its index is not compared.
    if (speaker && !speaker->name.isEmpty()) {
        const auto sinks = query.sinks();
        if (sinks && std::any_of(sinks->cbegin(), sinks->cend(), [&speaker](const AudioSink &s) { return s.name == speaker->name; }))
            return speaker->name;
    }
    // Also reached when the sink list did not arrive. If that was a timeout, the shared deadline
    // is spent and the name comes back empty without another wait.
    return query.defaultSink();
}

QList<AudioSink> PactlSpeakerSinks::sinks()
{
    return parseSinks(pactl({QStringLiteral("-f"), QStringLiteral("json"), QStringLiteral("list"), QStringLiteral("sinks")})
                          .value_or(QByteArray()));
}

QString PactlSpeakerSinks::defaultSink()
{
    // pactl ends the name with a line break, which must not become part of it.
    return QString::fromUtf8(pactl({QStringLiteral("get-default-sink")}).value_or(QByteArray())).trimmed();
}

QList<AudioStream> PactlSpeakerSinks::streams()
{
    return parseStreams(
        pactl({QStringLiteral("-f"), QStringLiteral("json"), QStringLiteral("list"), QStringLiteral("sink-inputs")})
            .value_or(QByteArray()));
}

bool PactlSpeakerSinks::moveStream(quint32 stream, const QString &sink)
{
    return pactl({QStringLiteral("move-sink-input"), QString::number(stream), sink}).has_value();
}
