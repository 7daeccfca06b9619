/*
 * Turns the computer's cameras into rows for the picture-source picker and brings a saved choice
 * into a usable form. scan() asks the directory for access first, then passes the listed faces
 * through ContinuityCameraGate, leaves out the phone's own row and traces the counts and names.
 * normalized() reduces a saved string to a "cam:" id or the phone's id, and placeholder() builds
 * its rows from that alone, without listing a camera.
 */
#include "Imaging/VideoSourceBook.h"

#include "Support/LiveProof.h"
#include "Support/Text.h"

#include <QCameraDevice>
#include <QMediaDevices>

#include <algorithm>

namespace {

const QString camPrefix = QStringLiteral("cam:");
const QString builtIn = QStringLiteral("BuiltInWideAngleCamera");
const QString external = QStringLiteral("External");

VideoSourceChoice row(const VideoChoice &choice)
{
    return {choice.id, choice.title};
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
        // Only a camera that states which way it faces counts as built in; a plug-in camera that
        // reports no position becomes External.
        face.type = device.position() == QCameraDevice::UnspecifiedPosition ? external : builtIn;
        face.name = device.description();
        found.append(face);
    }
    return found;
}

Scan scan(const CameraDirectory &cameras)
{
    const auto access = cameras.access();
    // NotDetermined is let through to the listing; only an outright refusal ends the scan here.
    if (access == CameraDirectory::Access::Restricted || access == CameraDirectory::Access::Denied) {
        LiveProof::appendLocked(QStringLiteral("status video scan denied\n"));
        return {{}, ScanError::Denied};
    }
    const QList<CaptureDeviceFace> all = cameras.faces();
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
    // Counted over all faces, so it can differ from the number blocked.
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
    // " cam:a " gives "cam:a"; "CAM:a" and an empty string give the phone's id.
    const QString s = Text::trimmed(saved);
    if (!s.isEmpty() && s != QLatin1String("phone") && s.startsWith(camPrefix))
        return s;
    return ContinuityCameraGate::phone().id;
}

QList<VideoSourceChoice> placeholder(const QString &saved)
{
    const QString n = normalized(saved);
    QList<VideoSourceChoice> rows{row(ContinuityCameraGate::phone())};
    // No camera has been asked for its name at this point, hence the fixed title.
    if (n.startsWith(camPrefix))
        rows.append({n, QStringLiteral("本机摄像头")});
    return rows;
}

}
