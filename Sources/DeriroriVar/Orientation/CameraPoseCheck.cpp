/*
 * Finds out how the camera is turned from text boxes and hands, and writes the resulting rotation,
 * phone flip and gravity settings. Live pictures enter at notePicture; while an entry is armed,
 * notePoseEntry waits for a usable one and then starts runCameraPoseDetect, which can also be
 * called directly. The text is read on a worker thread, and look, settle and apply follow from the
 * posted result. The link's busy flag keeps a second check out until settle ends. Paths that end a
 * check call finishPoseEntryAttempt, which decides whether an entry gets another try.
 */
#include "Orientation/CameraPoseCheck.h"

#include "Capture/PictureIntake.h"
#include "Imaging/ImageWorkText.h"
#include "Imaging/StillMarks.h"
#include "Orientation/OrientWatch.h"
#include "Phone/PhoneControl.h"
#include "Pose/CameraPoseAdvice.h"
#include "Pose/CameraPoseDetector.h"
#include "Pose/OrientRules.h"
#include "Session/AskTrace.h"
#include "Session/SessionStore.h"
#include "Speech/DeskMeansReading.h"
#include "Support/MainThread.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>

using AskTrace::flag;
using AskTrace::trace;

namespace {

// "12/0.93,268/0.41": the first eight boxes, angle and confidence.
QString boxList(const QList<OCRTextBox> &boxes)
{
    QStringList parts;
    for (const OCRTextBox &box : boxes.mid(0, 8))
        parts << QString::asprintf("%.0f/%.2f", box.angleDegrees, box.confidence);
    return parts.join(u',');
}

}

CameraPoseCheck::CameraPoseCheck(SessionStore &store)
    : SessionController(store)
    , m_read([](const QImage &picture) { return ImageWork::ocrTextBoxes(picture, true); })
{
    // With one thread, readings run one after another and share the models that thread has loaded.
    m_reading.setMaxThreadCount(1);
    // Loading the recogniser's models costs more than a check; the thread keeps them.
    m_reading.setExpiryTimeout(-1);
    // The intake is made first; its pictures are this check's input.
    if (auto *intake = store.controller<PictureIntake>())
        connect(intake, &PictureIntake::livePicture, this, &CameraPoseCheck::notePicture);
}

CameraPoseCheck::~CameraPoseCheck() = default;

OrientWatch *CameraPoseCheck::watch() const
{
    return store().controller<OrientWatch>();
}

bool CameraPoseCheck::locked() const
{
    // Without a watch the direction counts as unlocked.
    const OrientWatch *w = watch();
    return w && w->isLocked();
}

void CameraPoseCheck::notePicture(const QImage &shown, const std::optional<QByteArray> &jpeg)
{
    SessionStore &s = store();
    // The first live picture outside the phone's board is a camera entry too.
    if (!s.picture().poseEntryPreviewArmed && !s.link()->phoneBoardActive()) {
        // Set before arming and whether or not arming succeeds, so later pictures do not try again
        // while the flag stands.
        s.picture().poseEntryPreviewArmed = true;
        if (armPoseForCameraEntry())
            trace(QStringLiteral("pose entry arm reason=preview"));
    }
    notePoseEntry(shown, jpeg, s.clock().now());
}

bool CameraPoseCheck::armPoseForCameraEntry()
{
    SessionStore &s = store();
    // When arming is refused, the running entry's counters stay as they are. On success everything
    // from the previous entry is wiped, including the text confirmation, which could otherwise
    // hold back an automatic turn.
    if (!s.poseEntry().arm())
        return false;
    if (OrientWatch *w = watch())
        w->setTextOK(false);
    s.picture().poseEntrySawPicture = false;
    s.picture().poseEntryAttempts = 0;
    s.picture().poseEntryFromWatch = false;
    return true;
}

void CameraPoseCheck::notePoseEntry(const QImage &shown, const std::optional<QByteArray> &jpeg, const QDateTime &now)
{
    SessionStore &s = store();
    if (!s.poseEntry().armed() || locked())
        return;
    SessionPlain::Picture &picture = s.picture();
    // The cheapest mark that sees a usable picture decides; a black JPEG still gets a look
    // at the drawn and the stored pixels for the trace.
    const double jpegMark = jpeg ? StillMarks::jpeg(*jpeg) : -1;
    // Each later mark is computed only if the one before fell short; otherwise it repeats the
    // earlier value. A usable JPEG therefore traces the same number three times, while a missing
    // JPEG shows as -1.
    const double drawnMark = jpegMark >= usableMark ? jpegMark : StillMarks::preview(shown);
    const double rawMark = drawnMark >= usableMark ? drawnMark : StillMarks::rawBytes(shown);
    const double mark = jpegMark >= usableMark ? jpegMark : rawMark;
    // Traced before the usability test, so pictures too dark to use show up in the trace as well,
    // at a limited rate.
    if (picture.poseEntryMarkLog.msecsTo(now) > markLogEveryMs) {
        picture.poseEntryMarkLog = now;
        trace(QString::asprintf("pose entry mark jpeg=%.1f draw=%.1f raw=%.1f bytes=%d w=%d h=%d", jpegMark, drawnMark,
                                rawMark, jpeg ? int(jpeg->size()) : 0, shown.width(), shown.height()));
    }
    // Written as a negated comparison, so a mark that is not a number is turned away too.
    if (!(mark >= usableMark))
        return;
    if (!picture.poseEntrySawPicture) {
        picture.poseEntrySawPicture = true;
        trace(QString::asprintf("pose entry seen mark=%.1f", mark));
    }
    // One usable picture need not be enough: the entry collects samples and says when to fire.
    if (!s.poseEntry().noteSample(mark, now))
        return;
    ++picture.poseEntryAttempts;
    // Must be set before the call below, which reads it to treat the check as automatic;
    // finishPoseEntryAttempt needs it to know there is an attempt to close.
    picture.poseEntryFromWatch = true;
    trace(QString::asprintf("pose entry fire mark=%.1f attempt=%d", mark, int(picture.poseEntryAttempts)));
    runCameraPoseDetect();
}

void CameraPoseCheck::finishPoseEntryAttempt(bool applied)
{
    SessionStore &s = store();
    SessionPlain::Picture &picture = s.picture();
    // Checks not started by an entry pass through here without effect. Clearing the flag makes a
    // second call for the same attempt harmless.
    if (!picture.poseEntryFromWatch)
        return;
    picture.poseEntryFromWatch = false;
    const int attempt = int(picture.poseEntryAttempts);
    // An entry armed again in the meantime is left alone, and the attempt is traced as stopped.
    // Arming goes straight to the entry because armPoseForCameraEntry would set the attempt count
    // back to zero and the retries would not run out.
    if (PoseEntry::retry(attempt, applied) && !s.poseEntry().armed()) {
        // Attempts, the seen flag and the text confirmation carry over to the next try.
        s.poseEntry().arm();
        trace(QStringLiteral("pose entry retry attempt=") + QString::number(attempt));
        return;
    }
    trace(QStringLiteral("pose entry stop applied=") + flag(applied) + QStringLiteral(" attempt=")
          + QString::number(attempt));
}

void CameraPoseCheck::runCameraPoseDetect()
{
    SessionStore &s = store();
    bool automatic = s.picture().poseEntryFromWatch;
    // The watch is asked only when no entry started the check, so an entry's own check leaves the
    // watch's mark untouched.
    if (!automatic) {
        if (OrientWatch *w = watch())
            automatic = w->takeAutoNext();
    }
    // A check the pupil asked for runs even with the direction locked.
    if (automatic && locked()) {
        trace(QStringLiteral("pose skipped: direction locked"));
        finishPoseEntryAttempt(false);
        return;
    }
    // The returns from here up to the setting of the busy flag must not clear it: in this one it
    // belongs to the check still running.
    if (s.link()->cameraPoseBusy()) {
        finishPoseEntryAttempt(false);
        return;
    }
    const std::optional<QImage> frame = s.link()->frame();
    if (!frame) {
        // A missing picture still replaces the old advice, so the view does not go on showing a
        // result from an earlier frame.
        CameraPoseAdvice advice = CameraPoseAdvice::unknown();
        advice.reason = QStringLiteral("没有当前画面，先连接手机预览或打开样张");
        s.link()->setCameraPoseAdvice(advice);
        tell(advice.reason, automatic);
        finishPoseEntryAttempt(false);
        return;
    }
    // From here on settle has to be reached to release the flag. Hands, rotation and picture are
    // taken together now, so the later steps judge the picture by the rotation it was started
    // with, even if the setting changes during the reading.
    s.link()->setCameraPoseBusy(true);
    const QList<Hand21> hands = s.hands()->hands();
    const int rot = int(s.records()->settings().rotation);
    const QImage picture = *frame;
    // The guard is made here, on the main thread; the reading thread never looks at it.
    QPointer<QObject> guard(this);
    // The worker uses only copies, including the reader function. It carries the pointer to this
    // object along but leaves its use to the step posted to the main thread.
    m_reading.start([guard, read = m_read, picture, hands, rot, automatic, this]() {
        QList<OCRTextBox> boxes = read(picture);
        postToMain(guard, [this, boxes = std::move(boxes), hands, rot, automatic] { look(boxes, hands, rot, automatic); });
    });
}

void CameraPoseCheck::look(const QList<OCRTextBox> &boxes, const QList<Hand21> &hands, int rot, bool automatic)
{
    const QList<OCRTextBox> promoted = ImageWork::promotePoseBoxes(boxes);
    const auto tracked = std::count_if(hands.begin(), hands.end(), [](const Hand21 &hand) { return hand.tracked(); });
    trace(QStringLiteral("pose ocr n=") + QString::number(boxes.size()) + QStringLiteral(" hands=")
          + QString::number(tracked) + u' ' + boxList(boxes));
    if (promoted != boxes)
        trace(QStringLiteral("pose boost ") + boxList(promoted));
    // The promoted boxes are the fallback; when the detector finds a group that agrees, only that
    // group is judged.
    QList<OCRTextBox> input = promoted;
    if (const std::optional<QList<OCRTextBox>> agreeing = CameraPoseDetector::agreeingBoxes(promoted)) {
        trace(QStringLiteral("pose agree n=") + QString::number(agreeing->size()) + QStringLiteral(" of ")
              + QString::number(boxes.size()));
        input = *agreeing;
    }
    CameraPoseAdvice advice = CameraPoseDetector::detect(input, hands, rot);
    // Asking for hands is of no use where the desk cannot see them.
    if (advice.source == QLatin1String("unknown") && !DeskMeansReading::read(store()).hands())
        advice.reason = CameraPoseDetector::unknownReason(input.size(), false);
    // The count passed on is that of the boxes as read. With 10 read and 6 agreeing, the detector
    // judges 6 but the text confirmation is weighed with 10.
    settle(advice, rot, automatic, int(boxes.size()));
}

void CameraPoseCheck::settle(const CameraPoseAdvice &advice, int rot, bool automatic, int boxCount)
{
    SessionStore &s = store();
    // Published before the cases below, so the advice is visible even when it is not acted on.
    s.link()->setCameraPoseAdvice(advice);
    OrientWatch *w = watch();
    const bool textOK = w && w->textOK();
    // The order of the cases matters: an automatic check is first held to the watch's text
    // confirmation, while a requested one skips this test and always goes on to an answer.
    if (automatic && !OrientRules::mayAutoTurn(textOK, advice.source, advice.suggestedRotationDelta)) {
        trace(QStringLiteral("pose skipped: text already confirmed this picture"));
        finishPoseEntryAttempt(false);
    } else if (advice.source == QLatin1String("unknown")) {
        tell(advice.reason, automatic);
        trace(QStringLiteral("camera_pose unknown"));
        // This case is recognised by the opening words of the reason, so they must stay in step
        // with the text the detector writes. The settings keep their values; %1 stands twice in
        // the trace, so a rotation of 90 gives from=90 and applied=90.
        finishPoseEntryAttempt(false);
    } else if (advice.reason.startsWith(QStringLiteral("机位不确定"))) {
        tell(advice.reason, automatic, true);
        trace(QStringLiteral("pose apply from=%1 delta=0 spec=%2 applied=%1 flip=%3 hold=1")
                  .arg(rot)
                  .arg(advice.suggestedRotation)
                  .arg(flag(s.records()->settings().phoneFlip180)));
        trace(QStringLiteral("camera_pose ") + advice.source + QStringLiteral(" applied=0"));
        tracePush();
        finishPoseEntryAttempt(false);
    } else {
        apply(advice, rot, automatic, boxCount);
    }
    // The one place that releases the flag, reached after every case, including the early return
    // inside apply. A return added above would block all later checks.
    s.link()->setCameraPoseBusy(false);
}

void CameraPoseCheck::apply(const CameraPoseAdvice &advice, int rot, bool automatic, int boxCount)
{
    SessionStore &s = store();
    OrientWatch *w = watch();
    // Set before the watch decides, so the confirmation stands even if the turn is then refused.
    if (w)
        w->setTextOK(OrientRules::confirmsText(advice.source, boxCount));
    // The delta is subtracted, so the difference can be negative: rotation 0 with a delta of 90
    // hands -90 to the snapping, and rotation 180 with the same delta hands over 90.
    const int to = CameraPoseDetector::snapRotation(rot - advice.suggestedRotationDelta);
    // A refusal leaves the settings untouched and counts as not applied, so an entry may try
    // again. Without a watch the turn goes ahead.
    if (w && !w->decideAndSync(automatic, rot, to, advice)) {
        finishPoseEntryAttempt(false);
        return;
    }
    const bool flip = CameraPoseDetector::phoneFlip180(to);
    trace(QStringLiteral("pose apply from=%1 delta=%2 spec=%3 applied=%4 flip=%5")
              .arg(rot)
              .arg(advice.suggestedRotationDelta)
              .arg(advice.suggestedRotation)
              .arg(to)
              .arg(flag(flip)));

    // Gathers a phrase for each setting that really differs; the status text and the applied flag
    // in the trace both rest on whether it is empty. Going from 90 to 180 with the rest unchanged
    // leaves just the rotation phrase.
    QStringList changes;
    s.records()->editSettings([&](DeskSettings &d) {
        if (d.rotation != to) {
            d.rotation = to;
            changes << QStringLiteral("旋转") + QString::number(to) + QStringLiteral("°");
        }
        if (d.phoneFlip180 != flip) {
            d.phoneFlip180 = flip;
            changes << (flip ? QStringLiteral("手机屏充电口左(270°)") : QStringLiteral("手机屏充电口右(90°)"));
        }
        if (d.phoneFollowGravity != advice.suggestedPhoneFollowGravity) {
            d.phoneFollowGravity = advice.suggestedPhoneFollowGravity;
            changes << (d.phoneFollowGravity ? QStringLiteral("重力开") : QStringLiteral("重力关"));
        }
        // One mirror being on is enough to clear both, with a single phrase for the two.
        if (d.flipH || d.flipV) {
            d.flipH = false;
            d.flipV = false;
            changes << QStringLiteral("清除相机翻转");
        }
    });
    // The summary tells the gravity following as it now stands, switched on or off.
    const bool gravity = s.records()->settings().phoneFollowGravity;
    const QString summary = advice.source + QStringLiteral(" 置信") + QString::asprintf("%.2f", advice.confidence)
        + QStringLiteral("，俯拍") + QString::number(to) + QStringLiteral("°，手机")
        + (flip ? QStringLiteral("充电口左") : QStringLiteral("充电口右"))
        + (gravity ? QStringLiteral("，重力开") : QStringLiteral("，重力关"));
    const QString status = changes.isEmpty()
        ? QStringLiteral("机位检测: ") + summary + QStringLiteral("（已重新下发手机朝向）")
        : QStringLiteral("机位检测并已自动设置(") + changes.join(QStringLiteral(" · ")) + QStringLiteral("): ") + summary;
    // Held in both cases, and holding also applies the phone's stream again, so this happens even
    // when no setting changed.
    tell(status, automatic, true);
    trace(QStringLiteral("camera_pose ") + advice.source + QStringLiteral(" applied=") + flag(!changes.isEmpty()));
    tracePush();
    // An accepted answer ends the entry's attempts even when it changed nothing.
    finishPoseEntryAttempt(true);
}

void CameraPoseCheck::holdStatus(const QString &text)
{
    SessionStore &s = store();
    // The held text and its end time are stored before the stream is applied and the line is set,
    // so whatever those calls trigger already finds the hold in place.
    s.picture().poseStatusHold = text;
    s.picture().poseStatusHoldUntil = s.clock().now().addMSecs(statusHoldMs);
    if (auto *control = s.controller<PhoneControl>())
        control->applyStream();
    s.chat()->setStatusLine(text);
}

void CameraPoseCheck::tell(const QString &text, bool automatic, bool hold)
{
    if (hold)
        holdStatus(text);
    else
        store().chat()->setStatusLine(text);
    // Only a check that was asked for reports its outcome to the watch; automatic ones show in the
    // status line alone.
    if (OrientWatch *w = watch(); w && !automatic)
        w->setOutcome(text);
}

void CameraPoseCheck::tracePush()
{
    SessionStore &s = store();
    // Read back from the records, so after apply the trace shows the stored values and not the
    // ones the check meant to write.
    const DeskSettings &settings = s.records()->settings();
    trace(QStringLiteral("pose push rot=") + QString::number(settings.rotation) + QStringLiteral(" flip=")
          + flag(settings.phoneFlip180) + QStringLiteral(" grav=") + flag(settings.phoneFollowGravity)
          + QStringLiteral(" control=") + flag(s.stream().controlUp()));
}
