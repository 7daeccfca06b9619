/*
 * Matches a saved setting against the cameras present and turns the result into an open, keep or
 * phone decision.
 */
#include "Capture/SavedUSBCamera.h"

#include "Support/Text.h"

namespace SavedUSBCamera {

std::optional<QString> uniqueID(const QString &saved, const QList<USBCameraFace> &present)
{
    const QString text = Text::trimmed(saved);
    if (!text.startsWith(u"cam:"))
        return std::nullopt;
    // Only the four characters of "cam:" are dropped; the rest must equal a listed ID exactly.
    const QString id = text.mid(4);
    if (id.isEmpty())
        return std::nullopt;
    for (const auto &camera : present) {
        if (camera.uniqueID == id)
            return id;
    }
    return std::nullopt;
}

USBCameraDecision decision(const std::optional<QString> &runningID, const QString &saved,
                           const QList<USBCameraFace> &present)
{
    const auto id = uniqueID(saved, present);
    if (!id)
        return USBCameraDecision::phone();
    // With no camera running the optional is empty and differs from any ID, so the saved one is
    // opened.
    if (runningID == id)
        return USBCameraDecision::keep();
    return USBCameraDecision::open(*id);
}

}
