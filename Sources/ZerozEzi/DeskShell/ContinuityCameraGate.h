#pragma once
#include <QList>
#include <QString>

// One camera of this computer as the system describes it.
struct CaptureDeviceFace {
    QString id;       // the device's unique identifier
    QString type;     // its device-type name
    QString name;     // its localized name
    QString modelID;
    bool continuity = false; // the system flags it as the phone's camera seen through the system
    bool operator==(const CaptureDeviceFace &) const = default;
};

// One entry of the desk's video-source picker: id "phone" or "cam:" + a device id.
struct VideoChoice {
    QString id;
    QString title;
    bool operator==(const VideoChoice &) const = default;
};

// The phone's picture only ever comes through the desk's own wired channel, never through a
// system camera that is really the phone (or its desk view).
namespace ContinuityCameraGate {
[[nodiscard]] VideoChoice phone(); // {"phone", "手机有线画面"}
[[nodiscard]] bool blocksPhone(const CaptureDeviceFace &device);
// The phone entry first, then every camera that is not the phone, in order.
[[nodiscard]] QList<VideoChoice> allowed(const QList<CaptureDeviceFace> &devices);
// The saved source when it still names a present, allowed camera, else "phone".
// (" cam:A ", [A]) -> "cam:A"; ("cam:gone", [A]) -> "phone".
[[nodiscard]] QString resolved(const QString &saved, const QList<CaptureDeviceFace> &devices);
}
