/*
 * Decides by simple rules whether an image is refused and a box cleared.
 */
#include "Capture/QuestionSkip.h"

#include "Capture/QuestionLabel.h"
#include "Support/Text.h"

namespace QuestionSkip {

bool refuseModelImage(bool jpegPresent, bool hasQuestionText)
{
    return jpegPresent && !hasQuestionText;
}

bool shouldClearBox(const QString &source, const QString &label)
{
    if (source == u"air" || QuestionLabel::isHandMade(source))
        return true;
    // Under any other source, a label equal to either hand-made text still clears the box.
    const QString trimmed = Text::trimmed(label);
    return trimmed == QuestionLabel::air || trimmed == QuestionLabel::handDrawn;
}

}
