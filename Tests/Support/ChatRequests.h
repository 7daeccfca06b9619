#pragma once
#include "Support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// What a chat request sent to a model server carried in its last message.

// The last message's content: a string, or an array of typed parts.
inline QJsonValue lastContentOf(const HttpRequest &request)
{
    const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value("messages").toArray();
    return messages.last().toObject().value("content");
}

// The text of the last message: the content itself, or its first text part.
inline QString userTextOf(const HttpRequest &request)
{
    const QJsonValue content = lastContentOf(request);
    if (content.isString())
        return content.toString();
    for (const QJsonValue &part : content.toArray()) {
        if (part.toObject().value("type").toString() == QStringLiteral("text"))
            return part.toObject().value("text").toString();
    }
    return {};
}

// Whether the last message carried a picture.
inline bool carriesPicture(const HttpRequest &request)
{
    for (const QJsonValue &part : lastContentOf(request).toArray()) {
        if (part.toObject().value("type").toString() == QStringLiteral("image_url"))
            return true;
    }
    return false;
}
