#pragma once
#include "DeskShell/ExternalScreenNotice.h"
#include "PhoneLink/PhoneAppLaunch.h"
#include "Session/SessionDelay.h"
#include "Transport/PhoneWakeLaunch.h"
#include "Transport/USBMux.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The parts of the desk that the phone's messages reach and that other work owns. Where the
// session has the part, an unset hook gets the session's own (the parent pages' snapshot, the
// picture intake, the pose check, the phone speech, the orientation, the screens, the gesture
// tip); the board window is the desk's, so without one the board hooks do nothing.
struct PhoneControlHooks {
    std::function<void()> refreshParent;
    std::function<void()> reapplyPicture; // the picture intake applies the new clarity
    std::function<bool()> armPoseForCameraEntry;
    std::function<void(const QString &ack)> fallBackFromPhoneSpeech; // read on the desk instead
    std::function<void()> applyOrientation;
    std::function<QList<ScreenSignal>()> screens;
    // The board window: shown or closed with the latest picture (leave: the pupil left it),
    // and each new picture.
    std::function<void(bool active, const std::optional<QImage> &picture, std::function<void()> leave)> applyBoard;
    std::function<void(const QImage &picture)> presentBoard;
    // The gesture tip waits for a first picture while hand tracking warms up.
    std::function<void()> noteBoardPictureForTip;
    // Where the board snapshot goes; empty: none is written (the desk keeps it beside its
    // trace).
    QString boardSnapshotPath;
    SessionDelay after = SessionDelays::timer();
};

// What a look at the cable found: the USB sight, the line for the pupil, and whether an
// Android phone is the one chosen (then nothing is connected from here).
struct PhoneProbe {
    USBPhoneSight sight;
    QString line;
    bool android = false;
    bool operator==(const PhoneProbe &) const = default;
};

// The parts of the desk that connecting and waking reach and that other work owns or that
// tests replace; an unset hook gets the session's own (the cable, the device tool, the stored
// switch, the picture intake, the gesture tip, the orientation).
struct PhoneConnectHooks {
    // The look at the cable, given the name of the Android phone adb serves; runs off the
    // main thread. Empty: usbmuxd as the stream desk's USB client reaches it, and the pick.
    std::function<PhoneProbe(const QString &androidName)> probe;
    // Starts the phone app; completion on the main thread unless context is gone. Empty: the
    // device tool for the phone the stream desk serves.
    std::function<void(const PhoneAppLaunch::Request &request, bool automatic, QObject *context,
                       std::function<void(const PhoneWakeLaunch::Outcome &)> completion)>
        launch;
    // The pupil's switch for automatic waking; nothing when unset or not a flag. Empty: the
    // stored "zizivizo.autoWakePhone".
    std::function<std::optional<bool>()> autoWake;
    std::function<bool()> localCameraRunning; // a "cam:" source's camera runs now
    std::function<void(bool restoreSample)> clearStaticImport;
    std::function<void()> clearGestureTip;
    std::function<void()> applyOrientation;
    SessionDelay after = SessionDelays::timer();
};
