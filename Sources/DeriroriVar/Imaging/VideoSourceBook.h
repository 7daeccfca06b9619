#pragma once
#include "DeskShell/ContinuityCameraGate.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One row of the picture-source picker: "phone" or "cam:" + a camera's id, and its title.
struct VideoSourceChoice {
    QString id;
    QString title;
    bool operator==(const VideoSourceChoice &) const = default;
};

// The cameras of this computer, as the picker needs them. Linux has no camera permission:
// a camera that opens counts as allowed, so the system listing always answers Authorized.
class CameraDirectory {
public:
    enum class Access { NotDetermined, Restricted, Denied, Authorized };
    virtual ~CameraDirectory() = default;
    [[nodiscard]] virtual Access access() const = 0;
    [[nodiscard]] virtual QList<CaptureDeviceFace> faces() const = 0;
};

// The picture sources the desk can use besides the phone.
namespace VideoSourceBook {
enum class ScanError { Denied };

struct Scan {
    QList<VideoSourceChoice> rows; // never the phone row
    std::optional<ScanError> error;
    bool operator==(const Scan &) const = default;
};

// "BuiltInWideAngleCamera" (a camera facing the user or away, as laptops report), then
// "External" (any other video input).
[[nodiscard]] QStringList deviceTypes();
// Qt Multimedia's video inputs in the system's order: id, type, description as name; Linux
// gives no model id and has no phone cameras seen through the system.
[[nodiscard]] QList<CaptureDeviceFace> faces();
// The cameras that are not the phone, as rows; writes one "status video scan" trace line.
// Refused access fails with Denied (and its trace line) before any listing.
[[nodiscard]] Scan scan(const CameraDirectory &cameras);
// The saved source trimmed when it begins with "cam:" (case-sensitive), else "phone".
[[nodiscard]] QString normalized(const QString &saved);
// The phone row, and the saved camera as "本机摄像头" when one is saved.
[[nodiscard]] QList<VideoSourceChoice> placeholder(const QString &saved);
}

// The computer's cameras through Qt Multimedia.
class SystemCameras : public CameraDirectory {
public:
    [[nodiscard]] Access access() const override { return Access::Authorized; }
    [[nodiscard]] QList<CaptureDeviceFace> faces() const override { return VideoSourceBook::faces(); }
};
