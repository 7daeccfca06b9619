/*
 * Supplies two ready-made goodbye requests and judges whether a reply to them is a real
 * acknowledgement. The requests are fixed bytes; isAck needs a 200 in the status line as well as a
 * positive "ok" in the JSON body, so neither is enough alone.
 */
#include "PhoneBye.h"

#include "Support/Json.h"

#include <QStringDecoder>

namespace PhoneBye {

QByteArray postSessionByeRequest()
{
    // Content-Length counts the two bytes of "{}"; change the body and the number together.
    return QByteArrayLiteral("POST /session/bye HTTP/1.1\r\n"
                             "Host: 127.0.0.1\r\n"
                             "Content-Type: application/json\r\n"
                             "X-Rodaza-Mode: 1\r\n"
                             "X-Rodaza-Desk: mac\r\n"
                             "Content-Length: 2\r\n"
                             "Connection: close\r\n"
                             "\r\n"
                             "{}");
}

QByteArray getByeRequest()
{
    return QByteArrayLiteral("GET /bye HTTP/1.1\r\n"
                             "Host: 127.0.0.1\r\n"
                             "X-Rodaza-Desk: mac\r\n"
                             "Connection: close\r\n"
                             "\r\n");
}

bool isAck(const QByteArray &reply)
{
    if (reply.isEmpty())
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(reply);
    // Latin-1 gives every byte a character, so stray bytes do not hide the ASCII status line.
    if (decoder.hasError())
        text = QString::fromLatin1(reply);
    const QString separator = QStringLiteral("\r\n\r\n");
    const qsizetype split = text.indexOf(separator);
    const QString first = split < 0 ? text : text.left(split);
    // Without a line break indexOf gives -1, and left(-1) returns the whole text.
    const QString statusLine = first.left(first.indexOf(QStringLiteral("\r\n")));
    // The code itself, not "200" anywhere: "HTTP/1.1 404 Not Found (ref 200)" is no acknowledgement.
    const QStringList parts = statusLine.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() < 2 || !parts.at(0).startsWith(QStringLiteral("HTTP/")) || parts.at(1) != QStringLiteral("200"))
        return false;
    const QString body = split < 0 ? text : text.mid(split + separator.size());
    const std::optional<QJsonObject> object = Json::parseObject(body.toUtf8());
    if (!object)
        return false;
    // true or a non-zero number acknowledges; a text such as "true" or a missing "ok" does not.
    const QJsonValue ok = object->value(QStringLiteral("ok"));
    if (ok.isBool())
        return ok.toBool();
    if (ok.isDouble())
        return ok.toDouble() != 0;
    return false;
}

} // namespace PhoneBye
