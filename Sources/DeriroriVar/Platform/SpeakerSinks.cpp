#include "SpeakerSinks.h"

#include "Support/ChildProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int pactlLimitMs = 3000;

std::optional<QByteArray> pactl(const QStringList &arguments)
{
    const ChildProcess::Outcome outcome = ChildProcess::run(QStringLiteral("pactl"), arguments, pactlLimitMs, 1024 * 1024);
    if (!outcome.started || outcome.timedOut || outcome.crashed || outcome.exitCode != 0)
        return std::nullopt;
    return outcome.out;
}

QJsonArray array(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).array();
}

quint32 number(const QJsonValue &v)
{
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

QList<AudioSink> PactlSpeakerSinks::sinks()
{
    return parseSinks(pactl({QStringLiteral("-f"), QStringLiteral("json"), QStringLiteral("list"), QStringLiteral("sinks")})
                          .value_or(QByteArray()));
}

QString PactlSpeakerSinks::defaultSink()
{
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
