#include "Voice/R2T2Hello.h"

#include "PhoneLink/PeerLogin.h"
#include "Support/Json.h"
#include "Support/Text.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace VoiceModelTab {
namespace {

bool isTruthy(const QJsonValue &v)
{
    if (v.isBool())
        return v.toBool();
    if (v.isDouble()) {
        const double d = v.toDouble();
        return d != 0 && std::trunc(d) == d;
    }
    if (v.isString()) {
        const QString s = v.toString();
        return s == QStringLiteral("1") || s.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

bool isLoopback(const QString &hostAndPort)
{
    const QUrl url(QStringLiteral("ws://") + hostAndPort);
    return url.isValid() && PeerLogin::isLoopbackHost(url.host());
}

// Text up to the first of a character, or all of it.
QString upTo(const QString &text, QChar stop)
{
    const qsizetype at = text.indexOf(stop);
    return at < 0 ? text : text.left(at);
}
}

std::optional<QString> streamWebSocketURL(const QString &base)
{
    const QString t = Text::trimmed(base);
    if (t.isEmpty())
        return std::nullopt;
    const QString ws = QStringLiteral("ws://");
    const QString wss = QStringLiteral("wss://");
    if ((t.startsWith(ws) || t.startsWith(wss)) && t.contains(QStringLiteral("asr_stream_api_v1"))) {
        const QString address = upTo(t, QLatin1Char('?'));
        if (address.startsWith(ws)) {
            const QString rest = address.mid(ws.size());
            if (!isLoopback(upTo(rest, QLatin1Char('/'))))
                return wss + rest;
        }
        return address;
    }
    const bool secure = t.startsWith(QStringLiteral("https://")) || t.startsWith(wss);
    QString rest = t;
    for (const QString &scheme : {QStringLiteral("http://"), QStringLiteral("https://"), ws, wss}) {
        if (rest.startsWith(scheme)) {
            rest = rest.mid(scheme.size());
            break;
        }
    }
    const QString host = upTo(rest, QLatin1Char('/'));
    if (host.isEmpty())
        return std::nullopt;
    return (secure || !isLoopback(host) ? wss : ws) + host + streamPath;
}

QString speechURL(const QString &gatewayBase)
{
    QString t = Text::trimmed(gatewayBase);
    while (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    return t + QStringLiteral("/audio/speech");
}

QString applyStreamEvent(const QString &accumulated, const QJsonObject &payload)
{
    const QString status = Json::string(payload, QStringLiteral("status")).value_or(QString()).toLower();
    if (!status.isEmpty() && status != QStringLiteral("success") && status != QStringLiteral("ok"))
        return accumulated;
    const QJsonObject body = Json::object(payload, QStringLiteral("msg")).value_or(payload);
    const QString text = Json::string(body, QStringLiteral("text")).value_or(QString());
    if (isTruthy(body.value(QStringLiteral("reset"))))
        return text;
    return accumulated + text;
}

namespace {
// One pass over the output; the only allocation is the output itself.
template <typename Sample, typename ToInt16>
QByteArray toPCM16k(std::span<const Sample> samples, double rate, ToInt16 toInt16)
{
    const qsizetype n = qsizetype(samples.size());
    if (n == 0 || !(rate > 0))
        return {};
    qsizetype m = n;
    const bool asIs = std::abs(rate - 16000.0) < 1.0;
    if (!asIs) {
        const double wanted = std::trunc(double(n) * 16000.0 / rate);
        if (wanted < 1)
            return {};
        m = qsizetype(wanted);
    }
    QByteArray out(2 * m, Qt::Uninitialized);
    char *p = out.data();
    for (qsizetype i = 0; i < m; ++i) {
        const qsizetype at = asIs ? i : std::min(n - 1, qsizetype(std::trunc(double(n) * double(i) / double(m))));
        const auto v = quint16(toInt16(samples[size_t(at)]));
        *p++ = char(v & 0xFF);
        *p++ = char(v >> 8);
    }
    return out;
}
}

QByteArray downsampleFloatToPCM16k(std::span<const float> samples, double rate)
{
    return toPCM16k(samples, rate, [](float x) -> qint16 {
        if (!(x < 1.0f)) // also NaN
            return 32767;
        return qint16(std::max(x, -1.0f) * 32767.0f);
    });
}

QByteArray downsampleInt16ToPCM16k(std::span<const qint16> samples, double rate)
{
    return toPCM16k(samples, rate, [](qint16 x) { return x; });
}
}

namespace R2T2Hello {

QJsonObject meta(const QString &key, const QString &requestId)
{
    return {{QStringLiteral("channels"), 1},
            {QStringLiteral("sample_rate"), 16000},
            {QStringLiteral("requestId"), requestId},
            {QStringLiteral("language"), QStringLiteral("Chinese")},
            {QStringLiteral("use_vad"), false},
            {QStringLiteral("secret_key"), key},
            {QStringLiteral("mode"), QStringLiteral("slow")}};
}

std::optional<QString> jsonString(const QString &key, const QString &requestId)
{
    return QString::fromUtf8(Json::write(meta(key, requestId)));
}
}
