#pragma once
#include "Ask/AskPipeline.h"
#include "Support/FileChecks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

// The questions the held questions' file in dataRoot holds, by their words; none without a file.
inline QStringList heldFileWords(const QString &dataRoot)
{
    QStringList users;
    const QJsonArray questions = QJsonDocument::fromJson(bytesOf(dataRoot + u'/' + AskPipeline::heldFileName))
                                     .object()
                                     .value(QStringLiteral("questions"))
                                     .toArray();
    for (const QJsonValue &q : questions)
        users.append(q.toObject().value(QStringLiteral("user")).toString());
    return users;
}
