#include "Imaging/VideoSourceBook.h"

#include "Support/Environment.h"
#include "Support/LiveProof.h"
#include "Support/MainThread.h"
#include "Support/Text.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <mutex>

namespace {

const QString camPrefix = QStringLiteral("cam:");
const QString builtIn = QStringLiteral("BuiltInWideAngleCamera");
const QString external = QStringLiteral("External");

VideoSourceChoice row(const VideoChoice &choice)
{
    return {choice.id, choice.title};
}

// Qt Multimedia's GStreamer back end is made by the first listing: GStreamer brings its
// plug-in registry up to date (a scanner child process, an fsync of the registry on a fresh
// home). Its device monitor watches its bus from the making thread's own GLib context, so the
// thread keeps its event loop running, and cameras plugged in later are still seen there.
QObject *cameraThreadContext()
{
    static QObject *const context = [] {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("voze-cameras"));
        auto *c = new QObject;
        c->moveToThread(thread);
        thread->start();
        return c;
    }();
    return context;
}

}

namespace VideoSourceBook {

QStringList deviceTypes()
{
    return {builtIn, external};
}

QList<CaptureDeviceFace> faces()
{
    QList<CaptureDeviceFace> found;
    for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
        CaptureDeviceFace face;
        face.id = QString::fromUtf8(device.id());
        face.type = device.position() == QCameraDevice::UnspecifiedPosition ? external : builtIn;
        face.name = device.description();
        found.append(face);
    }
    return found;
}

void onCameraThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(
        cameraThreadContext(),
        [work = std::move(work)] {
            // GStreamer reads the environment as it starts, and its scanner child gets a copy.
            const std::lock_guard hold(Environment::lock());
            work();
        },
        Qt::QueuedConnection);
}

Scan scan(const CameraDirectory &cameras)
{
    const auto access = cameras.access();
    if (access == CameraDirectory::Access::Restricted || access == CameraDirectory::Access::Denied) {
        LiveProof::appendLocked(QStringLiteral("status video scan denied\n"));
        return {{}, ScanError::Denied};
    }
    return scanOf(cameras.faces());
}

void scanLater(const CameraDirectory &cameras, QObject *context, std::function<void(Scan)> done)
{
    const auto access = cameras.access();
    if (access == CameraDirectory::Access::Restricted || access == CameraDirectory::Access::Denied) {
        done(scan(cameras));
        return;
    }
    cameras.facesLater(context, [done = std::move(done)](const QList<CaptureDeviceFace> &all) { done(scanOf(all)); });
}

Scan scanOf(const QList<CaptureDeviceFace> &all)
{
    const QString phoneId = ContinuityCameraGate::phone().id;
    QList<VideoSourceChoice> kept;
    for (const VideoChoice &choice : ContinuityCameraGate::allowed(all)) {
        if (choice.id != phoneId)
            kept.append(row(choice));
    }
    QStringList blockedNames;
    for (const CaptureDeviceFace &face : all) {
        if (ContinuityCameraGate::blocksPhone(face))
            blockedNames.append(face.name);
    }
    const auto continuity = std::count_if(all.begin(), all.end(), [](const CaptureDeviceFace &f) { return f.continuity; });
    QStringList keptNames;
    for (const VideoSourceChoice &choice : kept)
        keptNames.append(choice.title);
    LiveProof::appendLocked(QStringLiteral("status video scan kept=%1 blocked=%2 continuity=%3 blocked_names=%4 kept_names=%5\n")
                                .arg(kept.size())
                                .arg(blockedNames.size())
                                .arg(continuity)
                                .arg(blockedNames.join(u'|'), keptNames.join(u'|')));
    return {kept, std::nullopt};
}

QString normalized(const QString &saved)
{
    const QString s = Text::trimmed(saved);
    if (!s.isEmpty() && s != QLatin1String("phone") && s.startsWith(camPrefix))
        return s;
    return ContinuityCameraGate::phone().id;
}

QList<VideoSourceChoice> placeholder(const QString &saved)
{
    const QString n = normalized(saved);
    QList<VideoSourceChoice> rows{row(ContinuityCameraGate::phone())};
    if (n.startsWith(camPrefix))
        rows.append({n, QStringLiteral("本机摄像头")});
    return rows;
}

}

void SystemCameras::facesLater(QObject *context, std::function<void(QList<CaptureDeviceFace>)> done) const
{
    VideoSourceBook::onCameraThread(
        [self = shared_from_this(), guard = QPointer<QObject>(context), done = std::move(done)]() mutable {
            QList<CaptureDeviceFace> found = self->faces();
            postToMain(std::move(guard),
                       [done = std::move(done), found = std::move(found)]() mutable { done(std::move(found)); });
        });
}
