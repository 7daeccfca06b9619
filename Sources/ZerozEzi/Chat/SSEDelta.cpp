#include "SSEDelta.h"

#include "Support/Json.h"
#include "Support/Text.h"

namespace SSEDelta {
namespace {

std::optional<QJsonObject> payloadObject(const QString &line)
{
    const QString trimmedLine = Text::trimmed(line);
    static const QString prefix = QStringLiteral("data:");
    if (!trimmedLine.startsWith(prefix))
        return std::nullopt;
    const QString payload = Text::trimmedBlanks(trimmedLine.mid(prefix.size()));
    if (payload.isEmpty() || payload == QLatin1String("[DONE]"))
        return std::nullopt;
    return Json::parseObject(payload.toUtf8());
}

} // namespace

Piece content(const QString &line)
{
    const auto root = payloadObject(line);
    if (!root)
        return {};
    const auto choices = Json::array(*root, QStringLiteral("choices"));
    if (!choices || choices->isEmpty())
        return {};
    // The whole array must hold objects, not only its first element.
    for (const auto &choice : *choices) {
        if (!choice.isObject())
            return {};
    }
    const auto delta = Json::object(choices->first().toObject(), QStringLiteral("delta"));
    if (!delta)
        return {};
    return {Json::string(*delta, QStringLiteral("content")).value_or(QString()),
            Json::string(*delta, QStringLiteral("reasoning_content")).value_or(QString())};
}

std::optional<QString> model(const QString &line)
{
    const auto root = payloadObject(line);
    if (!root)
        return std::nullopt;
    const auto name = Json::string(*root, QStringLiteral("model"));
    if (!name)
        return std::nullopt;
    const QString trimmedName = Text::trimmed(*name);
    if (trimmedName.isEmpty())
        return std::nullopt;
    return trimmedName;
}

} // namespace SSEDelta
