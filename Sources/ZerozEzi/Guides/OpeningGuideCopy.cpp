/*
 * Lists the guide's texts in display order, without the mouse captions.
 */
#include "Guides/OpeningGuideCopy.h"

namespace OpeningGuideCopy {

QStringList spokenLines()
{
    return {companionTitle, companionLine, frameTitle, questionLine1, questionLine2, caption, captionSub, reply};
}

} // namespace OpeningGuideCopy
