/*
 * Reads one streamed line at a time and keeps nothing between calls. payloadObject strips the
 * "data:" prefix and parses the rest; content, model, finishReason and error each pick their part
 * from that object, so several of them can answer for the same line. kind strips the line itself,
 * because payloadObject gives the same empty result for an end marker, a broken event and a line
 * without data.
 */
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
    // The blank after the colon is optional: "data:{}" and "data: {}" give the same payload.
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
    // A missing field becomes empty text, so a piece may carry reasoning alone.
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

Kind kind(const QString &line)
{
    const QString trimmedLine = Text::trimmed(line);
    static const QString prefix = QStringLiteral("data:");
    if (!trimmedLine.startsWith(prefix))
        return Kind::Other;
    const QString payload = Text::trimmedBlanks(trimmedLine.mid(prefix.size()));
    // Tested before parsing, since [DONE] is not JSON and would otherwise count as Broken.
    if (payload == QLatin1String("[DONE]"))
        return Kind::Done;
    // A bare "data:" line holds no event, so it is not taken for one cut short.
    if (payload.isEmpty() || Json::parseObject(payload.toUtf8()))
        return Kind::Other;
    return Kind::Broken;
}

std::optional<QString> finishReason(const QString &line)
{
    const auto root = payloadObject(line);
    if (!root)
        return std::nullopt;
    const auto choices = Json::array(*root, QStringLiteral("choices"));
    // Unlike in content, only the first entry must be an object: [{"finish_reason":"stop"}, 3]
    // still gives "stop".
    if (!choices || choices->isEmpty() || !choices->first().isObject())
        return std::nullopt;
    const auto reason = Json::string(choices->first().toObject(), QStringLiteral("finish_reason"));
    if (!reason || Text::trimmed(*reason).isEmpty())
        return std::nullopt;
    return Text::trimmed(*reason);
}

std::optional<QString> error(const QString &line)
{
    const auto root = payloadObject(line);
    if (!root || !root->contains(QStringLiteral("error")))
        return std::nullopt;
    const QJsonValue value = root->value(QStringLiteral("error"));
    if (value.isString())
        return Text::trimmed(value.toString());
    // An "error" field holding null lands here and does not make the line an error.
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // The first field with text wins, and a number counts as text: an empty message with code 429
    // and no type gives "429".
    for (const QString &field : {QStringLiteral("message"), QStringLiteral("type"), QStringLiteral("code")}) {
        const QJsonValue v = object.value(field);
        const QString t = v.isDouble() ? QString::number(v.toInteger()) : Text::trimmed(v.toString());
        if (!t.isEmpty())
            return t;
    }
    // Empty text, unlike nullopt, still tells the caller that the line reported an error.
    return QString();
}

} // namespace SSEDelta
