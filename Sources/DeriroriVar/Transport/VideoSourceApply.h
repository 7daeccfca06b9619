#pragma once
#include <QImage>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QObject;

class CameraDirectory;

// Puts the saved picture source into effect: the phone on the cable ("phone") or a camera of
// this computer ("cam:" + its id). Checks the choice against the cameras present, opens, keeps
// or stops the local camera, feeds its pictures to the session, and sends the camera
// configuration to the phone, restarting its camera when the control channel is up. Main
// thread.
namespace VideoSourceApply {

// The session and devices these steps use.
class Host
{
public:
    virtual ~Host() = default;
    [[nodiscard]] virtual QString videoSource() const = 0;
    virtual void setVideoSource(const QString &source) = 0;
    // "settings.json" written whole; false when it could not be.
    [[nodiscard]] virtual QCoro::Task<bool> writeSettings() = 0;
    [[nodiscard]] virtual QString clarity() const = 0;
    virtual void setStatusLine(const QString &text) = 0;
    virtual void clearClarityImage() = 0;
    [[nodiscard]] virtual bool phoneBoardActive() const = 0;
    // A local camera's picture into the session's intake: no JPEG, no arrival time.
    virtual void acceptCameraPicture(const QImage &picture) = 0;
    [[nodiscard]] virtual QJsonObject liveConfig(bool restartCamera) const = 0;
    virtual void setPendingCameraRestart(bool owed) = 0;
    // The network control connection, else the USB control socket, is open.
    [[nodiscard]] virtual bool controlChannelUp() const = 0;
    // The configuration every new control connection starts with.
    virtual void storeConfigObject(const QJsonObject &config) = 0;
    virtual void sendToPhone(const QJsonObject &message) = 0;
    [[nodiscard]] virtual const CameraDirectory &cameras() const = 0;
    // The local camera: what runs, open one (replacing), stop; its three callbacks come on the
    // main thread and replace earlier ones.
    [[nodiscard]] virtual std::optional<QString> runningCamera() const = 0;
    virtual void reopenCamera(const QString &uniqueID) = 0;
    virtual void stopCamera() = 0;
    virtual void wireCamera(std::function<void(const QImage &)> onFrame, std::function<void(const QString &)> onStarted,
                            std::function<void(const QString &)> onFailed) = 0;
    // Lives as long as the host; a save that outlives it stops.
    [[nodiscard]] virtual QObject *context() = 0;
};

inline const QString openingText = QStringLiteral("正在打开保存的 USB 摄像头…");
inline const QString startedText = QStringLiteral("已打开保存的 USB 摄像头，下次仍用这一台。");
inline const QString failedText =
    QStringLiteral("这台 USB 摄像头打不开。画面来源仍记着这一台，请再保存一次或改回手机有线。");
inline const QString keptText = QStringLiteral("画面仍是这一台 USB 摄像头。");
inline const QString notWrittenText = QStringLiteral("设置没有写入磁盘，画面来源没有生效");

// Once at start-up: the saved choice, falling back to the phone when its camera is gone.
void boot(Host &host);
// A new choice from the settings' picture page, saved and applied.
[[nodiscard]] QCoro::Task<> save(Host &host, QString pending);

}
