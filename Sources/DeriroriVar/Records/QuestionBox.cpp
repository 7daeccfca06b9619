/*
 * Builds a box whose id is fresh from its initialiser and whose label is worked out once, here.
 */
#include "Records/QuestionBox.h"

#include "Capture/QuestionLabel.h"

QuestionBox QuestionBox::make(const QRectF &rect, const QString &source, std::optional<int> autoIndex)
{
    QuestionBox box;
    box.rect = rect;
    box.source = source;
    box.label = QuestionLabel::forSource(source, autoIndex);
    return box;
}
