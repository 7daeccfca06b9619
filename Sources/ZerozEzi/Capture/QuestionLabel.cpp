/*
 * Derives a box's label from its source by exact, case-sensitive match, unless a stored label has
 * text.
 */
#include "Capture/QuestionLabel.h"

#include "Support/Text.h"

namespace QuestionLabel {

bool isHandMade(const QString &source)
{
    return source == u"mouse" || source == u"gesture";
}

QString autoLabel(int n)
{
    return QStringLiteral("第 %1 题").arg(n < 1 ? 1 : n);
}

QString forSource(const QString &source, std::optional<int> autoIndex)
{
    if (source == u"auto")
        return autoLabel(autoIndex.value_or(1));
    if (source == u"air")
        return air;
    if (isHandMade(source))
        return handDrawn;
    return fallback;
}

QString display(const QString &label, const QString &source)
{
    const QString trimmed = Text::trimmed(label);
    // The index is fixed at 1, so a blank "auto" label shows as number 1 whatever the box's
    // position.
    return trimmed.isEmpty() ? forSource(source, 1) : trimmed;
}

}
