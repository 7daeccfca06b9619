/*
 * Turns a picture-source choice into a running camera through two entry points, boot and save,
 * which keep no state here: it all lives in the Host. Both wire the camera callbacks first, list
 * the cameras unless access is refused, resolve the choice against that list and let
 * SavedUSBCamera decide between Phone, Open and Keep. boot acts only on Open, while save acts on
 * all three, and only after the settings are written; a failed write puts the old choice back.
 */
#include "Transport/VideoSourceApply.h"

#include "Capture/ClarityTier.h"
#include "Capture/PreviewFit.h"
#include "Capture/SavedUSBCamera.h"
#include "DeskShell/ContinuityCameraGate.h"
#include "Imaging/VideoSourceBook.h"
#include "Support/LiveProof.h"

#include <QPointer>

namespace VideoSourceApply {

namespace {

bool accessRefused(const CameraDirectory &cameras)
{
    const CameraDirectory::Access access = cameras.access();
    return access == CameraDirectory::Access::Denied || access == CameraDirectory::Access::Restricted;
}

USBCameraDecision decide(const Host &host, const QString &saved, const QList<CaptureDeviceFace> &faces)
{
    QList<USBCameraFace> present;
    present.reserve(faces.size());
    for (const CaptureDeviceFace &face : faces)
        present.append({face.id, face.name});
    return SavedUSBCamera::decision(host.runningCamera(), saved, present);
}

void wire(Host &host)
{
    // The callbacks keep this raw pointer after wire returns, so the host must outlive the
    // camera's use of them.
    Host *session = &host;
    host.wireCamera(
        [session](const QImage &picture) {
            // Checked for each picture, not once at wiring: a picture that comes after a switch to
            // the phone, or while the phone board is active, is dropped.
            if (session->videoSource().startsWith(QLatin1String("cam:")) && !session->phoneBoardActive())
                session->acceptCameraPicture(picture);
        },
        [session](const QString &id) {
            session->setStatusLine(startedText);
            LiveProof::status(QStringLiteral("usb camera started ") + id);
        },
        [session](const QString &id) {
            // The choice stays saved, so the user can try again.
            session->setStatusLine(failedText);
            LiveProof::status(QStringLiteral("usb camera failed ") + id);
        });
}

void openIfNeeded(Host &host, const QList<CaptureDeviceFace> &faces, bool announce)
{
    const USBCameraDecision decision = decide(host, host.videoSource(), faces);
    if (decision.kind != USBCameraDecision::Kind::Open)
        return;
    if (announce)
        host.setStatusLine(openingText);
    host.reopenCamera(decision.uniqueID);
}

void restartPhone(Host &host, const QJsonObject &config)
{
    const QJsonValue given = config.value(QStringLiteral("clarity"));
    const QString clarity = given.isString() ? given.toString() : ClarityTier::canonical(host.clarity());
    const QString framing = clarity + QStringLiteral(" 长边 ") + QString::number(PreviewFit::longSide(clarity));
    if (host.controlChannelUp()) {
        host.setPendingCameraRestart(false);
        // The config passed in was built without a restart, so a fresh one that asks for it is
        // sent here.
        host.sendToPhone(host.liveConfig(true));
        host.setStatusLine(QStringLiteral("已生效：手机有线画面，") + framing);
        return;
    }
    // Sent when the control channel next comes up.
    host.setPendingCameraRestart(true);
    host.sendToPhone(config);
    host.setStatusLine(QStringLiteral("已保存手机有线画面，") + framing + QStringLiteral("。控制未连，镜头未重启"));
}

}

void boot(Host &host)
{
    wire(host);
    if (accessRefused(host.cameras())) {
        LiveProof::status(QStringLiteral("video boot denied"));
        return;
    }
    const QList<CaptureDeviceFace> faces = host.cameras().faces();
    const QString saved = host.videoSource();
    const QString resolved = ContinuityCameraGate::resolved(saved, faces);
    // An unchanged choice writes no settings file. After a change, openIfNeeded below reads the
    // new value from the host.
    if (resolved != saved) {
        host.setVideoSource(resolved);
        // Not waited for: the choice is in effect either way.
        QCoro::connect(host.writeSettings(), host.context(), [](bool) {});
        LiveProof::status(QStringLiteral("video source resolved saved=") + saved + QStringLiteral(" now=") + resolved);
    }
    openIfNeeded(host, faces, false);
}

QCoro::Task<> save(Host &host, QString pending)
{
    wire(host);
    const QString choice = VideoSourceBook::normalized(pending);
    const QString old = host.videoSource();
    QList<CaptureDeviceFace> faces;
    QString resolved;
    if (!accessRefused(host.cameras())) {
        faces = host.cameras().faces();
        resolved = ContinuityCameraGate::resolved(choice, faces);
    } else if (choice.startsWith(QLatin1String("cam:"))) {
        // No camera can be chosen without access.
        resolved = old;
    } else {
        resolved = ContinuityCameraGate::resolved(choice, {});
    }

    // Set before the write because writeSettings takes no value and must find the new choice in
    // the host.
    host.setVideoSource(resolved);
    // The host may go away while the write is awaited; this pointer is then null and the host must
    // not be touched.
    const QPointer<QObject> alive(host.context());
    const bool written = co_await host.writeSettings();
    if (!alive)
        co_return;
    if (!written) {
        // Nothing has reached the camera or the phone yet, so restoring the choice is enough to
        // undo the save.
        host.setVideoSource(old);
        host.setStatusLine(notWrittenText);
        co_return;
    }
    const QJsonObject config = host.liveConfig(false);
    host.storeConfigObject(config);

    const USBCameraDecision decision = decide(host, resolved, faces);
    switch (decision.kind) {
    case USBCameraDecision::Kind::Phone:
        host.stopCamera();
        host.clearClarityImage();
        restartPhone(host, config);
        break;
    case USBCameraDecision::Kind::Open:
        host.clearClarityImage();
        // Set before reopening, so that a started or failed report coming during the call is not
        // overwritten.
        host.setStatusLine(openingText);
        host.reopenCamera(decision.uniqueID);
        host.sendToPhone(config);
        break;
    case USBCameraDecision::Kind::Keep:
        host.sendToPhone(config);
        host.setStatusLine(keptText);
        break;
    }
}

}
