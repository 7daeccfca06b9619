/*
 * Applies the stored rotation to everything that depends on it. The settings are rewritten first,
 * then stale oriented pictures are dropped, the phone stream is configured, the current picture is
 * reapplied and the orientation stamp is raised. The steps after the edit rely on the settings
 * already holding the snapped angle.
 */
#include "Orientation/OrientationGate.h"

#include "Capture/PictureIntake.h"
#include "Phone/PhoneControl.h"
#include "Pose/CameraPoseDetector.h"
#include "Session/SessionStore.h"
#include "Support/LiveProof.h"

#include <QPointer>

namespace {

QString chargingSide(int rotation)
{
    return CameraPoseDetector::phoneFlip180(rotation) ? QStringLiteral("充电口左") : QStringLiteral("充电口右");
}

}

namespace OrientationGate {

void dropOrientedPicture(SessionStore &store)
{
    store.link()->setClarityImage(std::nullopt);
    if (auto *intake = store.controller<PictureIntake>())
        intake->clarity().forgetSample();
    ++store.picture().liveOrientToken;
}

void apply(SessionStore &store)
{
    LinkState &link = *store.link();
    // Copied before the picture is reapplied, so the trace can set the old size beside the new;
    // 0x0 means there was no frame.
    const QSize was = link.frame() ? link.frame()->size() : QSize(0, 0);
    const int rot = CameraPoseDetector::snapRotation(int(store.records()->settings().rotation));
    // Derived from the snapped angle, so the flip and the rotation saved beside it cannot
    // disagree.
    const bool flip = CameraPoseDetector::phoneFlip180(rot);
    // A fixed rotation replaces the phone's own gravity following.
    store.records()->editSettings([rot, flip](DeskSettings &s) {
        s.rotation = rot;
        s.phoneFlip180 = flip;
        s.phoneFollowGravity = false;
    });
    // Comes before reapplyPicture; run later, it would throw away what the new turn had just
    // produced.
    dropOrientedPicture(store);

    // The status waits for the save, whose own line would otherwise replace it.
    const QString status = QStringLiteral("朝向已锁定 ") + QString::number(rot) + QStringLiteral("° · ") + chargingSide(rot);
    // The callback may run after this function has returned, so it holds a QPointer, which turns
    // null if the store is destroyed first.
    QPointer<SessionStore> guard(&store);
    const auto show = [guard, status] {
        if (guard)
            guard->chat()->setStatusLine(status);
    };
    if (auto *control = store.controller<PhoneControl>())
        control->applyStream(show);

    PictureIntake *intake = store.controller<PictureIntake>();
    if (link.frame() && intake)
        intake->reapplyPicture();
    // Raised before the trace, which therefore logs the new stamp.
    link.setOrientationStamp(link.orientationStamp() + 1);

    const DeskSettings &settings = store.records()->settings();
    const QSize shown = link.frame() ? link.frame()->size() : QSize(0, 0);
    LiveProof::appendLocked(QStringLiteral("status orientation-gate rot=%1 flip=%2 grav=%3 shown=%4x%5 was=%6x%7 sample=%8 stamp=%9\n")
                                .arg(settings.rotation)
                                .arg(flip ? 1 : 0)
                                .arg(settings.phoneFollowGravity ? 1 : 0)
                                .arg(shown.width())
                                .arg(shown.height())
                                .arg(was.width())
                                .arg(was.height())
                                .arg(link.usingSample() ? 1 : 0)
                                .arg(link.orientationStamp()));
    // Also shown directly, so the status appears even without a PhoneControl to run the callback.
    show();
}

}
