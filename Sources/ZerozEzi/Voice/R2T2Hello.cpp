/*
 * Builds the opening message that R2T2Stream::open() sends before any reply is awaited: the audio
 * format, the request id and the key.
 */
#include "Voice/R2T2Hello.h"

#include "Support/Json.h"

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
    // A text frame takes a QString, hence the conversion from UTF-8 bytes; this body always yields
    // a value.
    return QString::fromUtf8(Json::write(meta(key, requestId)));
}
}
