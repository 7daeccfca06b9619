#pragma once
#include "PhoneLink/ModeMenu.h"
#include "Pose/CameraPoseAdvice.h"
#include "Session/StateProperty.h"
#include "Transport/MasterOwner.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The picture on the board and the phone link: what is shown, how fast, from where, and the
// link's one-line status.
class LinkState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the session")
    STATE_PROPERTY(std::optional<QImage>, frame, setFrame)
    STATE_PROPERTY(double, fps, setFps)
    STATE_PROPERTY(QString, linkStatus, setLinkStatus, QStringLiteral("等待手机"))
    STATE_PROPERTY(qint64, frameWidth, setFrameWidth)
    STATE_PROPERTY(qint64, frameHeight, setFrameHeight)
    STATE_PROPERTY(double, latencyMs, setLatencyMs)
    STATE_PROPERTY(bool, usingSample, setUsingSample, true)
    STATE_PROPERTY(bool, staticImportActive, setStaticImportActive)
    STATE_PROPERTY(std::optional<QImage>, clarityImage, setClarityImage)
    STATE_PROPERTY(QString, stillNote, setStillNote, QStringLiteral("还没有静帧"))
    STATE_PROPERTY(bool, usbDeviceSeen, setUsbDeviceSeen)
    // The camera picture shown is the last of a stream that stopped (no frame for 2 s).
    STATE_PROPERTY(bool, pictureStale, setPictureStale)
    STATE_PROPERTY(qint64, orientationStamp, setOrientationStamp)
    STATE_PROPERTY(bool, phoneBoardActive, setPhoneBoardActive)
    STATE_PROPERTY(ModeMenuFace, modeCard, setModeCard, ModeMenuFace::hidden())
    STATE_PROPERTY(QString, externalNotice, setExternalNotice)
    STATE_PROPERTY(std::optional<QImage>, boardFrame, setBoardFrame)
    STATE_PROPERTY(MasterOwner, masterOwner, setMasterOwner, MasterOwner::None)
    STATE_PROPERTY(QString, phoneProbeText, setPhoneProbeText, QStringLiteral("还没检测"))
    STATE_PROPERTY(bool, phoneProbeBusy, setPhoneProbeBusy)
    STATE_PROPERTY(std::optional<CameraPoseAdvice>, cameraPoseAdvice, setCameraPoseAdvice)
    STATE_PROPERTY(bool, cameraPoseBusy, setCameraPoseBusy)
    STATE_PROPERTY(QString, focusHelp, setFocusHelp, defaultFocusHelp)

public:
    inline static const QString defaultFocusHelp =
        QStringLiteral("字不够清楚时点一下。再对准中心校准一次，清楚后自己停住。");
    explicit LinkState(QObject *parent = nullptr) : QObject(parent) {}

    // A phone or camera streams the desk: the only picture in which hands are seen. Neither the
    // sample page, an imported picture nor the last frame of a stream that stopped is one.
    [[nodiscard]] bool streaming() const
    {
        return !usingSample() && !staticImportActive() && !pictureStale() && frame() && !frame()->isNull();
    }
};
