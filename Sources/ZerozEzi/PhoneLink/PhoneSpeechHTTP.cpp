/*
 * Builds the requests for the speech endpoints and reads the flags in their JSON answers. Each
 * request ends in one of the ModeMenuHTTP forms, so port, header and framing are the same as for
 * the mode menu. An answer goes through object() first; its optional result can be handed straight
 * to isOK() or isSpeaking(), which take an absent object as false.
 */
#include "PhoneSpeechHTTP.h"

#include "PhoneLink/ModeMenuHTTP.h"

#include <QStringList>
#include <cmath>

namespace PhoneSpeechHTTP {

namespace {

bool truthy(const std::optional<QJsonObject> &reply, const QString &key)
{
    if (!reply)
        return false;
    const QJsonValue value = reply->value(key);
    if (value.isBool())
        return value.toBool();
    // Only whole numbers count as the integer flag some phones send.
    if (value.isDouble()) {
        const double d = value.toDouble();
        // 1 and 2.0 count as set, 0 and 0.5 do not; a text such as "true" falls through to false
        // below.
        return d == std::trunc(d) && d != 0;
    }
    return false;
}

} // namespace

quint16 port()
{
    return ModeMenuHTTP::port();
}

QString header()
{
    return ModeMenuHTTP::header();
}

QByteArray get(const QString &path)
{
    return ModeMenuHTTP::get(path);
}

QByteArray postJSON(const QString &path, const QJsonObject &object)
{
    return ModeMenuHTTP::post(path, object);
}

QByteArray postBytes(const QString &path, const QByteArray &body, const QString &contentType)
{
    return ModeMenuHTTP::post(path, body, contentType);
}

QByteArray speakRequest(const QString &text, double rate)
{
    // Keeps two decimals: 1.234 becomes 123.4, then 123, then 1.23.
    const double rounded = std::round(rate * 100) / 100; // halves away from zero
    return postJSON(QStringLiteral("/speech/speak"),
                    QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("rate"), rounded}});
}

QByteArray playRequest(const QByteArray &wav)
{
    return postBytes(QStringLiteral("/speech/play"), wav, QStringLiteral("audio/wav"));
}

QByteArray silenceRequest()
{
    return get(QStringLiteral("/speech/silence"));
}

QByteArray statusRequest()
{
    return get(QStringLiteral("/speech/status"));
}

QByteArray listenRequest(const QString &engine, bool attach)
{
    QStringList items;
    // Only these two fixed words can reach the query, so nothing needs escaping; with no option
    // set the path carries no "?".
    if (engine == QStringLiteral("pcm") || engine == QStringLiteral("native"))
        items.append(QStringLiteral("engine=") + engine);
    if (attach)
        items.append(QStringLiteral("attach=1"));
    QString path = QStringLiteral("/speech/listen");
    if (!items.isEmpty())
        path += u'?' + items.join(u'&');
    return get(path);
}

std::optional<QJsonObject> object(const QByteArray &reply, bool streamEnded)
{
    return ModeMenuHTTP::object(reply, streamEnded);
}

bool isOK(const std::optional<QJsonObject> &reply)
{
    return truthy(reply, QStringLiteral("ok"));
}

bool isSpeaking(const std::optional<QJsonObject> &reply)
{
    return truthy(reply, QStringLiteral("speaking"));
}

} // namespace PhoneSpeechHTTP
