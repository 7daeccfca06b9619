/*
 * Picks the banner's state with the picture ranking above control, and lets the status line
 * replace the headline but not the detail.
 */
#include "PhoneLinkFaceBook.h"

#include "PhoneConnectCopy.h"
#include "Support/Text.h"

namespace PhoneLinkFaceBook {

PhoneLinkFace face(const QString &linkStatus, bool controlUp, bool videoUp)
{
    const QString state = videoUp     ? PhoneConnectCopy::stateStreaming
                          : controlUp ? PhoneConnectCopy::stateControl
                                      : PhoneConnectCopy::stateWaiting;
    const QString line = Text::trimmed(linkStatus);
    return {line.isEmpty() ? state : line, state};
}

} // namespace PhoneLinkFaceBook
