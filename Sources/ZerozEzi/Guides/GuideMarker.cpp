/*
 * Reads a marker's JSON and accepts only true or the number 1; text that yields no object is not
 * done.
 */
#include "GuideMarker.h"

#include "Support/Json.h"

namespace GuideMarker {

bool saysDone(const QByteArray &json)
{
    const auto o = Json::parseObject(json);
    if (!o)
        return false;
    const QJsonValue done = o->value(QStringLiteral("done"));
    return (done.isBool() && done.toBool()) || (done.isDouble() && done.toDouble() == 1.0);
}

} // namespace GuideMarker
