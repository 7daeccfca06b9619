#pragma once
#include "Support/Clock.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QCamera;
class QMediaCaptureSession;
class QVideoFrame;
class QVideoSink;
class QTimer;

// Whether the desk may use a camera device. Linux asks no one: a device that opens is allowed;
// one the system refuses (EACCES, EPERM) is denied.
enum class CameraAccess { Allowed, Denied, Missing };
namespace CameraAccessCheck {
// A device path ("/dev/video0") opened and closed again; an id that is not a path is Allowed,
// as nothing can be asked about it.
[[nodiscard]] CameraAccess probe(const QString &id);
}

// A camera attached to the computer in place of the phone: one camera at a time, chosen by its
// id (never a phone seen as a camera), each picture handed to the owner on the main thread, at
// most 20 a second.
class LocalUSBCamera : public QObject
{
    Q_OBJECT
public:
    struct Config {
        // Only its monotonic part is read: the frame gap.
        Clock clock = Clock::system();
        // Longest wait for an opened camera to run.
        int startTimeoutMs = 8000;
    };
    explicit LocalUSBCamera(QObject *parent = nullptr);
    explicit LocalUSBCamera(Config config, QObject *parent = nullptr);
    ~LocalUSBCamera() override;

    // All three are called on the main thread.
    std::function<void(const QImage &picture)> onFrame;
    std::function<void(const QString &id)> onStarted;
    std::function<void(const QString &id)> onFailed;

    // Closes whatever runs and opens this camera; returns at once, the outcome comes through
    // onStarted or onFailed.
    void reopen(const QString &uniqueID);
    // Closes the running camera; nothing when none runs. Returns at once.
    void stop();
    // The id of the camera that runs; any thread.
    [[nodiscard]] std::optional<QString> running() const;

    // One frame from the camera, on whichever thread it arrives: dropped when it comes less
    // than 0.05 s after the last one let through, else turned into a picture for onFrame.
    void deliver(const QVideoFrame &frame);

private:
    void openNow(const QString &id);
    void stopNow();
    void fail(const QString &id, quint64 generation);
    void started(const QString &id, quint64 generation);
    void setRunning(const std::optional<QString> &id);

    const Config m_config;
    // Main thread: the capture objects of the current opening and its generation; signals of an
    // older opening are ignored.
    std::unique_ptr<QVideoSink> m_sink;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QMediaCaptureSession> m_session;
    QTimer *m_startTimer = nullptr;
    quint64 m_generation = 0;
    bool m_reported = false; // the current opening has called onStarted or onFailed

    mutable std::mutex m_stateLock;
    std::optional<QString> m_running;

    std::mutex m_frameLock;
    std::optional<qint64> m_lastFrameAtMs;
};
