/*
 * Takes the charge-only hint from ConnectionGuide and cuts it after the first "。": "A。 B" gives
 * headline "A。" and detail "B", while text without one stays all headline.
 */
#include "AndroidLinkGuide.h"

#include "Guides/ConnectionGuide.h"
#include "Support/Text.h"

namespace AndroidLinkGuide {

QString chargeOnlyLine(const QString &model)
{
    return ConnectionGuide::attachedModeHint(model);
}

Split split(const QString &text)
{
    const qsizetype stop = text.indexOf(QStringLiteral("。"));
    if (stop < 0)
        return {text, QString()};
    return {text.left(stop + 1), Text::trimmedBlanks(text.mid(stop + 1))};
}

Split chargeOnly(const QString &model)
{
    return split(chargeOnlyLine(model));
}

} // namespace AndroidLinkGuide
