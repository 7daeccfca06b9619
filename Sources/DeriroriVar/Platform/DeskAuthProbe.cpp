#include "DeskAuthProbe.h"

#include "Platform/LocalUSBCamera.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>
#include <QStandardPaths>

DeskAuth LinuxDeskAuthProbe::microphone(bool tryOpen)
{
    const QAudioDevice input = QMediaDevices::defaultAudioInput();
    if (input.isNull())
        return DeskAuth::Missing;
    if (!tryOpen)
        return DeskAuth::Authorized;
    QAudioSource source(input, input.preferredFormat());
    QIODevice *stream = source.start();
    const bool opened = stream && source.error() == QAudio::NoError;
    source.stop();
    return opened ? DeskAuth::Authorized : DeskAuth::Denied;
}

DeskAuth LinuxDeskAuthProbe::speech()
{
    return QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty() ? DeskAuth::Denied
                                                                                  : DeskAuth::Authorized;
}

DeskAuth LinuxDeskAuthProbe::camera(const QString &videoSource)
{
    static const QString prefix = QStringLiteral("cam:");
    if (!videoSource.startsWith(prefix))
        return DeskAuth::NotDetermined;
    // A camera that is gone cannot open either: the pupil sees the same warning.
    return CameraAccessCheck::probe(videoSource.mid(prefix.size())) == CameraAccess::Allowed ? DeskAuth::Authorized
                                                                                             : DeskAuth::Denied;
}
