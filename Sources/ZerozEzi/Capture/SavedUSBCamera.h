#pragma once
#include <QList>
#include <QString>
#include <optional>

// A local USB camera as the system lists it.
struct USBCameraFace {
    QString uniqueID;
    QString name;
    bool operator==(const USBCameraFace &) const = default;
};

// What to do about the camera for a saved video-source setting.
struct USBCameraDecision {
    enum class Kind { Open, Phone, Keep };
    Kind kind = Kind::Phone;
    QString uniqueID; // the camera to open, with Open
    static USBCameraDecision open(const QString &id) { return {Kind::Open, id}; }
    static USBCameraDecision phone() { return {Kind::Phone, {}}; }
    static USBCameraDecision keep() { return {Kind::Keep, {}}; }
    bool operator==(const USBCameraDecision &) const = default;
};

namespace SavedUSBCamera {
// "cam:<id>" naming a camera that is plugged in -> <id>; anything else -> nothing.
[[nodiscard]] std::optional<QString> uniqueID(const QString &saved, const QList<USBCameraFace> &present);
// No such camera: the phone; the running camera: keep it; else open the saved one.
[[nodiscard]] USBCameraDecision decision(const std::optional<QString> &runningID, const QString &saved,
                                         const QList<USBCameraFace> &present);
}
