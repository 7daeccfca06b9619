/*
 * Exercises the check that works out how the camera and phone are turned, from the entry watch
 * that starts it to the settings it changes. Pictures go to notePoseEntry with a time from a
 * hand-set clock; once the picture is bright and still, the watch fires a check, which reads text
 * off the main thread. The answer goes through settle, which changes the settings, the status line
 * and what is sent to the phone. Because checks finish in the background, tests wait for
 * cameraPoseBusy to clear before they read the trace, which is where most steps are verified.
 */
#include "PoseKit.h"

#include "Capture/PictureIntake.h"
#include "Imaging/ImageWork.h"
#include "Phone/PhoneConnect.h"
#include "Phone/PhoneControl.h"
#include "Pose/CameraPoseAdvice.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using PoseKit::grey;
using PoseKit::lines;

// The three optional arguments of make stay empty here, so a test names just the source, the turn,
// the confidence and, where it matters, the reason and gravity.
CameraPoseAdvice advice(const QString &source, int rotation, int delta, double confidence,
                        const QString &reason = QStringLiteral("看得出"), bool gravity = false)
{
    return CameraPoseAdvice::make(std::nullopt, std::nullopt, confidence, source, reason, rotation, delta, std::nullopt,
                                  gravity);
}

class CameraPoseCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Nothing to read unless a test says so: every check ends with "unknown".
        pose.check->setTextReader([this](const QImage &) { return text; });
        // A check needs a current frame: without one it ends before reading, as
        // WithoutAPictureTheCheckSaysSo shows.
        pose.setFrame(grey(120));
        pose.edit([](DeskSettings &s) {
            s.rotation = 0;
            s.phoneFlip180 = true;
        });
    }

    // A picture of the given brightness shown ms after the test's start.
    void showAt(qint64 ms, int level)
    {
        // The clock is set from the fixture's start and not moved on by ms, so calls must come in
        // rising order. The wait afterwards lets a check fired by this picture finish, so the next
        // picture does not meet a busy one.
        pose.time.ms = start + ms;
        pose.check->notePoseEntry(grey(level), std::nullopt, pose.time.now());
        ASSERT_TRUE(runUntil([this] { return !pose.store->link()->cameraPoseBusy(); }, 60000));
    }

    // Shows a steady picture every 200 ms until the entry fires a check.
    void untilFired()
    {
        // An entry has fired when the attempt count moves. After ten pictures, 2 s on the clock,
        // the loop gives up without failing, so a test can also use it to show that nothing fires.
        const int before = int(pose.store->picture().poseEntryAttempts);
        for (int k = 0; k < 10 && pose.store->picture().poseEntryAttempts == before; ++k)
            showAt(pose.time.ms - start + 200, 100);
    }

    PoseSession pose;
    // The reader set in SetUp looks at this when a check runs, so a test may fill it later.
    QList<OCRTextBox> text;
    // Initialised from the clock in pose, so it has to stay declared below pose.
    const qint64 start = pose.time.ms.load();
};

} // namespace

// The entry watch on a millisecond clock: dark pictures never fire, a jump of the picture
// restarts the quiet time, samples closer than 0.15 s do not count, and mark lines are written
// at most once a second.
TEST_F(CameraPoseCheckTest, EntryWatchFiresOnlyOnABrightStillPicture)
{
    struct Case {
        const char *name;
        QList<std::pair<qint64, int>> shown; // (ms, brightness)
        QStringList expected;                // "pose entry" lines after the arming
    };
    // Without JPEG bytes the line carries jpeg=-1.0 and bytes=0. One arg() call fills both %1
    // places, so draw and raw show the same brightness.
    const QString mark = QStringLiteral("pose entry mark jpeg=-1.0 draw=%1.0 raw=%1.0 bytes=0 w=320 h=240");
    // In the black row, marks fall at 0, 1000 and 2000 ms. In the second row the jump from 45 to
    // 60 at 400 ms restarts the quiet time: at 1199 ms it is 799 ms old and does not fire, at 1400
    // ms it does. In the third, the 70 at 100 ms is ignored; counted, it would be a jump and would
    // keep the picture at 800 ms from firing.
    const Case cases[] = {
        {"black picture",
         {{0, 0}, {200, 0}, {400, 0}, {600, 0}, {800, 0}, {1000, 0}, {1200, 0}, {1400, 0}, {2000, 0}, {2400, 0}},
         {mark.arg(0), mark.arg(0), mark.arg(0)}},
        {"a jump restarts the quiet time",
         {{0, 40}, {200, 45}, {400, 60}, {600, 60}, {800, 60}, {1000, 60}, {1199, 60}, {1400, 60}},
         {mark.arg(40), "pose entry seen mark=40.0", mark.arg(60), "pose entry fire mark=60.0 attempt=1",
          "pose entry retry attempt=1"}},
        {"a picture 0.1 s after the last is not a sample",
         {{0, 50}, {100, 70}, {800, 50}},
         {mark.arg(50), "pose entry seen mark=50.0", "pose entry fire mark=50.0 attempt=1", "pose entry retry attempt=1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A session of its own for each row, so the attempt count, the last mark and the trace
        // start afresh.
        PoseSession fresh;
        fresh.check->setTextReader([](const QImage &) { return QList<OCRTextBox>(); });
        fresh.setFrame(grey(120));
        ASSERT_TRUE(fresh.check->armPoseForCameraEntry());
        EXPECT_FALSE(fresh.check->armPoseForCameraEntry()) << "already armed";
        const qint64 t0 = fresh.time.ms;
        for (const auto &[ms, level] : c.shown) {
            fresh.time.ms = t0 + ms;
            fresh.check->notePoseEntry(grey(level), std::nullopt, fresh.time.now());
            // The retry line is written when the fired check ends, so the trace is complete only
            // after this wait.
            ASSERT_TRUE(runUntil([&] { return !fresh.store->link()->cameraPoseBusy(); }, 60000));
        }
        EXPECT_EQ(fresh.trace(QStringLiteral("pose entry")), c.expected);
    }
}

TEST_F(CameraPoseCheckTest, ABrightJpegDecidesOverADarkPicture)
{
    const QByteArray jpeg = ImageWork::jpeg(grey(200, 64, 48), 0.9).value();
    ASSERT_TRUE(pose.check->armPoseForCameraEntry());
    pose.check->notePoseEntry(grey(0), jpeg, pose.time.now());
    // All three brightness values come from the JPEG, 200.0, though the picture handed over is
    // black. The size is still the picture's 320 by 240 and not the JPEG's 64 by 48.
    EXPECT_EQ(pose.trace(QStringLiteral("pose entry")),
              (QStringList{QStringLiteral("pose entry mark jpeg=%1 draw=%1 raw=%1 bytes=%2 w=320 h=240")
                               .arg(QString::asprintf("%.1f", 200.0))
                               .arg(jpeg.size()),
                           "pose entry seen mark=200.0"}));
}

TEST_F(CameraPoseCheckTest, ChecksThatApplyNothingRetryElevenTimesThenStop)
{
    ASSERT_TRUE(pose.check->armPoseForCameraEntry());
    // The reader finds no text, so each of the twelve checks ends as unknown. The first eleven
    // leave the entry armed; the twelfth reaches the limit and writes the stop line in place of a
    // retry.
    for (int attempt = 1; attempt <= 12; ++attempt)
        untilFired();
    QStringList expected;
    for (int attempt = 1; attempt <= 11; ++attempt)
        expected << QStringLiteral("pose entry retry attempt=%1").arg(attempt);
    expected << QStringLiteral("pose entry stop applied=0 attempt=12");
    EXPECT_EQ(pose.trace(QStringLiteral("pose entry retry")) + pose.trace(QStringLiteral("pose entry stop")), expected);
    EXPECT_EQ(pose.trace(QStringLiteral("camera_pose unknown")).size(), 12);
    EXPECT_FALSE(pose.store->poseEntry().armed());
    // Offers ten more steady pictures, enough time for an armed entry to fire.
    untilFired();
    EXPECT_EQ(pose.store->picture().poseEntryAttempts, 12) << "a stopped entry fires no more";
    // A new camera entry starts a fresh count.
    ASSERT_TRUE(pose.check->armPoseForCameraEntry());
    EXPECT_EQ(pose.store->picture().poseEntryAttempts, 0);
}

TEST_F(CameraPoseCheckTest, AnAcceptedAnswerStopsTheEntryEvenWithoutChanges)
{
    // Weak lines that agree are raised to 0.85.
    text = lines(10, 0, 0.5);
    ASSERT_TRUE(pose.check->armPoseForCameraEntry());
    untilFired();
    EXPECT_EQ(pose.trace(QStringLiteral("pose agree")), QStringList{"pose agree n=10 of 10"});
    // The two applied values differ on purpose: here 0 means that no setting changed, while the 1
    // in the stop line below means that the answer was accepted, which is what ends the entry.
    EXPECT_EQ(pose.trace(QStringLiteral("camera_pose")), QStringList{"camera_pose ocr applied=0"});
    EXPECT_EQ(pose.trace(QStringLiteral("pose entry stop")), QStringList{"pose entry stop applied=1 attempt=1"});
    EXPECT_EQ(pose.status(), "机位检测: ocr 置信0.85，俯拍0°，手机充电口左，重力关（已重新下发手机朝向）");
    EXPECT_FALSE(pose.store->poseEntry().armed());
}

TEST_F(CameraPoseCheckTest, ACheckAskedForWhileOneRunsCountsAsAnEmptyEntryAttempt)
{
    ASSERT_TRUE(pose.check->armPoseForCameraEntry());
    // Marks a check as running without starting one, so the entry fires into a busy check and no
    // background work disturbs the trace.
    pose.store->link()->setCameraPoseBusy(true);
    pose.check->notePoseEntry(grey(100), std::nullopt, pose.time.now());
    // 800 ms with the same brightness is just enough quiet time to fire.
    pose.time.advanceMs(800);
    pose.check->notePoseEntry(grey(100), std::nullopt, pose.time.now());
    EXPECT_EQ(pose.trace(QStringLiteral("pose entry fire")), QStringList{"pose entry fire mark=100.0 attempt=1"});
    EXPECT_EQ(pose.trace(QStringLiteral("pose entry retry")), QStringList{"pose entry retry attempt=1"});
    EXPECT_TRUE(pose.trace(QStringLiteral("pose ocr")).isEmpty()) << "nothing was read";
    // A fired attempt that found the check busy uses up one try but does not end the entry.
    EXPECT_TRUE(pose.store->poseEntry().armed());
}

TEST_F(CameraPoseCheckTest, ALockedDirectionStopsAutomaticChecksButNotTheButton)
{
    // The entry's check is under way when the pupil locks and presses the button.
    std::atomic<bool> release = false;
    // Runs on a worker thread and spins until release is set, which keeps the entry's check open
    // while the lock and the press happen. The flag is atomic because the two threads share it; it
    // must be set before the wait below, or the check would not end.
    pose.check->setTextReader([&release](const QImage &) {
        while (!release)
            QThread::yieldCurrentThread();
        return QList<OCRTextBox>();
    });
    ASSERT_TRUE(pose.check->armPoseForCameraEntry());
    pose.check->notePoseEntry(grey(100), std::nullopt, pose.time.now());
    pose.time.advanceMs(800);
    pose.check->notePoseEntry(grey(100), std::nullopt, pose.time.now());
    ASSERT_TRUE(pose.store->link()->cameraPoseBusy());
    pose.watch->lock()->setLocked(true);
    pose.watch->straighten();
    EXPECT_EQ(pose.trace(QStringLiteral("pose skipped")), QStringList{"pose skipped: direction locked"})
        << "the press inherits the entry's automatic mark";
    EXPECT_EQ(pose.trace(QStringLiteral("pose entry retry")), QStringList{"pose entry retry attempt=1"});
    release = true;
    ASSERT_TRUE(runUntil([this] { return !pose.store->link()->cameraPoseBusy(); }, 60000));
    // mark, seen, fire and retry: the check's own end reports nothing more.
    EXPECT_EQ(pose.trace(QStringLiteral("pose entry")).size(), 4);

    // Locked, the entry ignores every picture; the button runs a full check.
    const int traced = int(traceLines(pose.kit.env).size());
    // The clock moves past the one-second gap between mark lines, so an entry that still looked at
    // pictures would write one. The whole trace is counted, which rules out other lines as well.
    pose.time.advanceMs(2000);
    pose.check->notePoseEntry(grey(100), std::nullopt, pose.time.now());
    EXPECT_EQ(traceLines(pose.kit.env).size(), traced);
    ASSERT_TRUE(pose.runCheck());
    // One line from the entry's check once it was released and one from the button's.
    EXPECT_EQ(pose.trace(QStringLiteral("pose ocr")).size(), 2);
    EXPECT_EQ(pose.trace(QStringLiteral("pose skipped")).size(), 1);
}

TEST_F(CameraPoseCheckTest, WithoutAPictureTheCheckSaysSo)
{
    pose.store->link()->setFrame(std::nullopt);
    pose.check->runCameraPoseDetect();
    EXPECT_EQ(pose.status(), "没有当前画面，先连接手机预览或打开样张");
    // Read with no wait in between: without a frame the check has to finish, advice included,
    // before runCameraPoseDetect returns.
    ASSERT_TRUE(pose.store->link()->cameraPoseAdvice());
    EXPECT_EQ(pose.store->link()->cameraPoseAdvice()->source, "unknown");
    EXPECT_FALSE(pose.store->link()->cameraPoseBusy());
}

// What a check the pupil asked for does with the detector's answer.
TEST_F(CameraPoseCheckTest, AnAnswerIsAppliedAndSaidAsItWasDone)
{
    struct Case {
        const char *name;
        CameraPoseAdvice answer;
        DeskSettings before;
        QString status;
        QStringList lines; // "pose apply", "camera_pose" and "pose push" lines
        // The settings expected once the answer is settled, whether or not they changed.
        qint64 rotation;
        bool flip;
        bool gravity = false;
    };
    DeskSettings upright;
    upright.rotation = 0;
    upright.phoneFlip180 = true;
    DeskSettings mirrored;
    mirrored.rotation = 180;
    mirrored.flipH = true;
    DeskSettings following = upright;
    following.phoneFollowGravity = true;
    // In the first row the camera goes from 0 by spec=270 to 270, and the flip goes from true to
    // false: the rows pair rotation 0 with flip=1, and 180 or 270 with flip=0. An answer that
    // changes nothing, or is held with hold=1, is still pushed to the phone. An unknown one is
    // neither applied nor pushed and leaves its reason as the status.
    const Case cases[] = {
        {"a quarter turn from 0",
         advice("ocr", 270, 90, 0.9),
         upright,
         "机位检测并已自动设置(旋转270° · 手机屏充电口右(90°)): ocr 置信0.90，俯拍270°，手机充电口右，重力关",
         {"pose apply from=0 delta=90 spec=270 applied=270 flip=0", "camera_pose ocr applied=1",
          "pose push rot=270 flip=0 grav=0 control=0"},
         270,
         false},
        {"the mirror goes even when the turn stays",
         advice("ocr", 180, 0, 0.8),
         mirrored,
         "机位检测并已自动设置(清除相机翻转): ocr 置信0.80，俯拍180°，手机充电口右，重力关",
         {"pose apply from=180 delta=0 spec=180 applied=180 flip=0", "camera_pose ocr applied=1",
          "pose push rot=180 flip=0 grav=0 control=0"},
         180,
         false},
        {"gravity switched on is said so",
         advice("hands", 0, 0, 0.55, QStringLiteral("手靠下"), true),
         upright,
         "机位检测并已自动设置(重力开): hands 置信0.55，俯拍0°，手机充电口左，重力开",
         {"pose apply from=0 delta=0 spec=0 applied=0 flip=1", "camera_pose hands applied=1",
          "pose push rot=0 flip=1 grav=1 control=0"},
         0,
         true,
         true},
        {"gravity switched off",
         advice("ocr", 0, 0, 0.9),
         following,
         "机位检测并已自动设置(重力关): ocr 置信0.90，俯拍0°，手机充电口左，重力关",
         {"pose apply from=0 delta=0 spec=0 applied=0 flip=1", "camera_pose ocr applied=1",
          "pose push rot=0 flip=1 grav=0 control=0"},
         0,
         true},
        {"nothing to change",
         advice("ocr", 0, 0, 0.9),
         upright,
         "机位检测: ocr 置信0.90，俯拍0°，手机充电口左，重力关（已重新下发手机朝向）",
         {"pose apply from=0 delta=0 spec=0 applied=0 flip=1", "camera_pose ocr applied=0",
          "pose push rot=0 flip=1 grav=0 control=0"},
         0,
         true},
        {"nothing to tell from",
         advice("unknown", 0, 0, 0, QStringLiteral("无法判断机位：请把手放到桌面上可见区域")),
         upright,
         "无法判断机位：请把手放到桌面上可见区域",
         {"camera_pose unknown"},
         0,
         true},
        {"uncertain",
         advice("ocr", 0, 0, 0.5, QStringLiteral("机位不确定，保留当前 0°")),
         upright,
         "机位不确定，保留当前 0°",
         {"pose apply from=0 delta=0 spec=0 applied=0 flip=1 hold=1", "camera_pose ocr applied=0",
          "pose push rot=0 flip=1 grav=0 control=0"},
         0,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PoseSession fresh;
        fresh.store->records()->setSettings(c.before);
        // The arguments after the answer are the rotation the check started from, false for a
        // check the pupil asked for, and the number of text lines, here too few to confirm a
        // picture.
        fresh.check->settle(c.answer, int(c.before.rotation), false, 3);
        EXPECT_EQ(fresh.status(), c.status);
        EXPECT_EQ(fresh.trace(QStringLiteral("pose apply")) + fresh.trace(QStringLiteral("camera_pose"))
                      + fresh.trace(QStringLiteral("pose push")),
                  c.lines);
        EXPECT_EQ(fresh.settings().rotation, c.rotation);
        EXPECT_EQ(fresh.settings().phoneFlip180, c.flip);
        EXPECT_EQ(fresh.settings().phoneFollowGravity, c.gravity);
        // The mirrored row is the one that starts with flipH set, so it is the one where this
        // shows the mirror being cleared.
        EXPECT_FALSE(fresh.settings().flipH);
        // An unknown answer pushes nothing, so the wait for a configuration below would run out.
        if (c.answer.source == QLatin1String("unknown"))
            continue;
        // The result keeps the status line when the saved configuration goes to the phone.
        ASSERT_TRUE(runUntil([&] { return !fresh.store->stream().configObject().isEmpty(); }));
        EXPECT_EQ(fresh.status(), c.status);
        EXPECT_EQ(fresh.store->stream().configObject().value("flip180").toBool(), c.flip);
        EXPECT_EQ(fresh.store->stream().configObject().value("gravity").toBool(), c.gravity);
    }
}

TEST_F(CameraPoseCheckTest, TextThatConfirmedThePictureOutweighsHands)
{
    const CameraPoseAdvice hands = advice("hands", 180, 180, 0.5);
    struct Case {
        const char *name;
        int boxes;
        QStringList skipped;
    };
    const Case cases[] = {
        {"fifteen lines confirm", 15, {"pose skipped: text already confirmed this picture"}},
        {"fourteen do not", 14, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PoseSession fresh;
        fresh.edit([](DeskSettings &s) { s.rotation = 0; });
        // This answer does the confirming: 15 lines at rotation 0 are enough, 14 are not. The
        // hands then vote for 180 as an automatic check.
        fresh.check->settle(advice("ocr", 0, 0, 0.9), 0, false, c.boxes);
        fresh.check->settle(hands, 0, true, 0);
        EXPECT_EQ(fresh.trace(QStringLiteral("pose skipped")), c.skipped);
        // The rotation stays 0 in both rows but for different reasons: with 15 lines the hands are
        // skipped, with 14 their first vote is not yet enough. The trace line above is what tells
        // the rows apart.
        EXPECT_EQ(fresh.settings().rotation, 0) << "an automatic turn waits for a second vote at most";
        // The pupil's own check is not held back.
        fresh.check->settle(hands, 0, false, 0);
        // With false in place of true the same answer turns the picture at once, without a second
        // vote and even after fifteen confirming lines.
        EXPECT_EQ(fresh.settings().rotation, 180);
    }
}

// The session's own roads into the entry watch: the first live picture and the phone's report
// of its camera mode.
TEST(CameraPoseEntry, ThePreviewAndThePhoneModeArmIt)
{
    PoseSession pose;
    pose.check->setTextReader([](const QImage &) { return QList<OCRTextBox>(); });
    pose.edit([](DeskSettings &s) { s.rotation = 0; });
    auto *intake = pose.store->controller<PictureIntake>();
    intake->accept(grey(120, 640, 480), std::nullopt, std::nullopt);
    // The picture passes through the intake before it reaches the watch, so the seen line is
    // waited for.
    ASSERT_TRUE(runUntil([&] { return !pose.trace(QStringLiteral("pose entry seen")).isEmpty(); }));
    EXPECT_EQ(pose.trace(QStringLiteral("pose entry")),
              (QStringList{"pose entry arm reason=preview",
                           "pose entry mark jpeg=-1.0 draw=120.0 raw=120.0 bytes=0 w=640 h=480",
                           "pose entry seen mark=120.0"}));
    intake->accept(grey(120, 640, 480), std::nullopt, std::nullopt);
    EXPECT_EQ(pose.trace(QStringLiteral("pose entry arm")).size(), 1) << "the preview arms once";

    auto *control = pose.store->controller<PhoneControl>();
    // Leaving the camera mode disarms the entry. Without that the camera report below would meet
    // an armed entry, which refuses to be armed again.
    control->notePhoneMode(QStringLiteral("master"));
    EXPECT_FALSE(pose.store->poseEntry().armed()) << "the board disarms";
    control->notePhoneMode(QStringLiteral("camera"));
    EXPECT_TRUE(pose.store->poseEntry().armed());
    EXPECT_EQ(pose.trace(QStringLiteral("pose entry arm")),
              (QStringList{"pose entry arm reason=preview", "pose entry arm reason=camera_report"}));
}

// A committed camera mode and the way back from the board to the camera put the saved
// rotation into effect and arm the entry check.
TEST(CameraPoseEntry, ACommittedCameraModeAndTheWayBackToTheCameraApplyTheRotation)
{
    PoseSession pose;
    pose.edit([](DeskSettings &s) {
        // Not a quarter turn on purpose: the saved 100 has to become 90 when the mode is
        // committed, and the 200 further down has to become 180. Gravity starts switched on so
        // that its clearing can be seen.
        s.rotation = 100;
        s.phoneFollowGravity = true;
    });
    pose.store->controller<PhoneControl>()->noteModeCommit(QStringLiteral("camera"), QStringLiteral("desktop"));
    EXPECT_EQ(pose.trace(QStringLiteral("pose entry arm")), QStringList{"pose entry arm reason=commit"});
    EXPECT_EQ(pose.trace(QStringLiteral("orientation-gate")).size(), 1);
    EXPECT_EQ(pose.settings().rotation, 90);
    EXPECT_FALSE(pose.settings().phoneFollowGravity);
    EXPECT_EQ(pose.status(), "朝向已锁定 90° · 充电口左");

    pose.edit([](DeskSettings &s) { s.rotation = 200; });
    pose.store->controller<PhoneConnect>()->enterPhoneCamera();
    // The trace is cumulative, so 2 means one more gate line for the way back to the camera.
    EXPECT_EQ(pose.trace(QStringLiteral("orientation-gate")).size(), 2);
    EXPECT_EQ(pose.settings().rotation, 180);
    ASSERT_TRUE(runUntil([&] { return !pose.store->stream().configObject().isEmpty(); }));
    // At 180 the phone is told not to flip, the same pairing as in the table of answers above.
    EXPECT_FALSE(pose.store->stream().configObject().value("flip180").toBool());
}
