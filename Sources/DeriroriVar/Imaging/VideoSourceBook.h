#pragma once
#include "DeskShell/ContinuityCameraGate.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QObject;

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
    // The same list handed to done on context's thread, unless context is gone by then. Here
    // at once; the system's listing runs on the cameras' thread and answers later.
    virtual void facesLater(QObject *context, std::function<void(QList<CaptureDeviceFace>)> done) const
    {
        (void)context;
        done(faces());
    }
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
// gives no model id and has no phone cameras seen through the system. Can wait (the first
// listing makes GStreamer bring its plug-in registry up to date): on the cameras' thread.
[[nodiscard]] QList<CaptureDeviceFace> faces();
// Runs work on the cameras' own thread, in order: made at the first call, never joined. Qt
// Multimedia's device list is made there and changed there (cameras plugged in later), and the
// desk's listings at start-up, in the picker and before a camera opens are taken there.
void onCameraThread(std::function<void()> work);
// The cameras that are not the phone, as rows; writes one "status video scan" trace line.
// Refused access fails with Denied (and its trace line) before any listing.
[[nodiscard]] Scan scan(const CameraDirectory &cameras);
// The same through facesLater: done on context's thread once the list has come (at once when
// access is refused).
void scanLater(const CameraDirectory &cameras, QObject *context, std::function<void(Scan)> done);
// The rows and trace line of scan for a list already taken.
[[nodiscard]] Scan scanOf(const QList<CaptureDeviceFace> &all);
// The saved source trimmed when it begins with "cam:" (case-sensitive), else "phone".
[[nodiscard]] QString normalized(const QString &saved);
// The phone row, and the saved camera as "本机摄像头" when one is saved.
[[nodiscard]] QList<VideoSourceChoice> placeholder(const QString &saved);
}

// The computer's cameras through Qt Multimedia. Owned by a shared pointer: a listing under way
// keeps it.
class SystemCameras : public CameraDirectory, public std::enable_shared_from_this<SystemCameras> {
public:
    [[nodiscard]] Access access() const override { return Access::Authorized; }
    [[nodiscard]] QList<CaptureDeviceFace> faces() const override { return VideoSourceBook::faces(); }
    // faces() on the cameras' thread.
    void facesLater(QObject *context, std::function<void(QList<CaptureDeviceFace>)> done) const override;
};
