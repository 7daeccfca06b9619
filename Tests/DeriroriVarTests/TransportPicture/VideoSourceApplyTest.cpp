/*
 * Checks how a chosen video source is saved, how the saved one is taken up at boot, and how the
 * camera's pictures and reports reach the session. Save settles the choice against the cameras
 * listed, writes the settings, then opens or stops the camera and sends the phone its
 * configuration. Boot follows the same saved choice but sends nothing and leaves the status line
 * alone. The fake host records each effect in a plain field, so a test sets the fields, makes one
 * call and compares them.
 */
#include "Imaging/VideoSourceBook.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "Transport/VideoSourceApply.h"

#include <QJsonObject>

#include <functional>

#include <gtest/gtest.h>

namespace {

const QString webcam = QStringLiteral("/dev/video4");
const QString otherCam = QStringLiteral("/dev/video6");

// Cameras of this computer as the test lists them.
struct ListedCameras : CameraDirectory {
    Access allowed = Access::Authorized;
    QList<CaptureDeviceFace> present;
    Access access() const override { return allowed; }
    QList<CaptureDeviceFace> faces() const override { return present; }
};

// The phone flag marks a camera that is the phone itself, which may be listed but must not be
// chosen as a local camera.
CaptureDeviceFace camera(const QString &id, bool phone = false)
{
    return {id, QStringLiteral("External"), QStringLiteral("Cam ") + id, QString(), phone};
}

// The session, the local camera and the phone's control channel as plain fields.
struct Desk : VideoSourceApply::Host {
    QString source = QStringLiteral("phone");
    bool writable = true;
    int writes = 0;
    QString clarityId = QStringLiteral("720p");
    QString status = QStringLiteral("空闲");
    // Starts as true, so that a missing call to clearClarityImage() can be seen.
    bool clarityShown = true;
    bool board = false;
    QList<QImage> accepted;
    // Set when a restart could not be asked for because the control channel was down.
    bool restartOwed = false;
    bool controlUp = true;
    QJsonObject stored;
    QList<QJsonObject> sent;
    ListedCameras listed;
    std::optional<QString> running;
    // Opening and stopping go into one list, so a test sees their order as well as calls that
    // should not have been made.
    QStringList camCalls;
    std::function<void(const QImage &)> onFrame;
    std::function<void(const QString &)> onStarted;
    std::function<void(const QString &)> onFailed;
    QObject owner;

    QString videoSource() const override { return source; }
    void setVideoSource(const QString &s) override { source = s; }
    // Counts each try, a failed one too. QCoro tasks start at once and this one never suspends, so
    // the answer is ready when the call returns and the count can be read straight after boot().
    QCoro::Task<bool> writeSettings() override
    {
        ++writes;
        co_return writable;
    }
    QString clarity() const override { return clarityId; }
    void setStatusLine(const QString &text) override { status = text; }
    void clearClarityImage() override { clarityShown = false; }
    bool phoneBoardActive() const override { return board; }
    void acceptCameraPicture(const QImage &picture) override { accepted.append(picture); }
    QJsonObject liveConfig(bool restart) const override
    {
        QJsonObject config{{QStringLiteral("op"), QStringLiteral("config")}, {QStringLiteral("clarity"), QStringLiteral("720p4M")}};
        // The key is added only when a restart is wanted, never written as false, so a
        // configuration without a restart equals plainConfig exactly.
        if (restart)
            config.insert(QStringLiteral("restart"), true);
        return config;
    }
    void setPendingCameraRestart(bool owed) override { restartOwed = owed; }
    bool controlChannelUp() const override { return controlUp; }
    void storeConfigObject(const QJsonObject &config) override { stored = config; }
    void sendToPhone(const QJsonObject &message) override { sent.append(message); }
    const CameraDirectory &cameras() const override { return listed; }
    std::optional<QString> runningCamera() const override { return running; }
    void reopenCamera(const QString &id) override { camCalls << QStringLiteral("open ") + id; }
    void stopCamera() override { camCalls << QStringLiteral("stop"); }
    QObject *context() override { return &owner; }
    // Keeps the three callbacks instead of joining them to a camera, so a test can call them in
    // the camera's place.
    void wireCamera(std::function<void(const QImage &)> frame, std::function<void(const QString &)> started,
                    std::function<void(const QString &)> failed) override
    {
        onFrame = std::move(frame);
        onStarted = std::move(started);
        onFailed = std::move(failed);
    }
};

// These two must match what liveConfig() builds. JSON objects compare by key and value, so the
// order in which the keys were added plays no part.
const QJsonObject plainConfig{{QStringLiteral("op"), QStringLiteral("config")}, {QStringLiteral("clarity"), QStringLiteral("720p4M")}};
const QJsonObject restartConfig{{QStringLiteral("op"), QStringLiteral("config")},
                                {QStringLiteral("clarity"), QStringLiteral("720p4M")},
                                {QStringLiteral("restart"), true}};

} // namespace

TEST(VideoSourceApply, SavesAChoiceAgainstTheCamerasPresent)
{
    struct Case {
        const char *name;
        QString pending;
        QList<CaptureDeviceFace> present = {};
        std::optional<QString> running = {};
        // With the channel down a phone choice is sent without the restart key, and the restart is
        // noted as owed instead.
        bool controlUp = true;
        QString saved;
        QStringList camCalls;
        QList<QJsonObject> sent;
        QString status;
        bool restartOwed = false;
        // True but for one case: when the running camera is kept, the picture on show still
        // belongs to the source, so it stays.
        bool clarityCleared = true;
    };
    // The choice is trimmed first, so blanks alone mean the phone and spaces around a camera are
    // ignored. A camera that is not listed, or that is the phone, also ends as the phone. Choosing
    // the phone stops the local camera and restarts the phone's; choosing a camera sends no
    // restart. Only a camera that is not already running is opened.
    const Case cases[] = {
        {"blank means the phone", QStringLiteral("  "), {}, {}, true, QStringLiteral("phone"), {QStringLiteral("stop")},
         {restartConfig}, QStringLiteral("已生效：手机有线画面，720p4M 长边 1280")},
        {"the phone with the control channel down", QStringLiteral("phone"), {}, {}, false, QStringLiteral("phone"),
         {QStringLiteral("stop")}, {plainConfig}, QStringLiteral("已保存手机有线画面，720p4M 长边 1280。控制未连，镜头未重启"), true},
        {"a camera that is not attached saves the phone", QStringLiteral("cam:") + otherCam, {camera(webcam)}, {}, true,
         QStringLiteral("phone"), {QStringLiteral("stop")}, {restartConfig},
         QStringLiteral("已生效：手机有线画面，720p4M 长边 1280")},
        {"a camera that is the phone saves the phone", QStringLiteral("cam:") + webcam, {camera(webcam, true)}, {}, true,
         QStringLiteral("phone"), {QStringLiteral("stop")}, {restartConfig},
         QStringLiteral("已生效：手机有线画面，720p4M 长边 1280")},
        {"an attached camera is opened", QStringLiteral(" cam:") + webcam + u' ', {camera(webcam)}, {}, true,
         QStringLiteral("cam:") + webcam, {QStringLiteral("open ") + webcam}, {plainConfig},
         VideoSourceApply::openingText},
        {"another running camera is replaced", QStringLiteral("cam:") + webcam, {camera(webcam), camera(otherCam)},
         otherCam, true, QStringLiteral("cam:") + webcam, {QStringLiteral("open ") + webcam}, {plainConfig},
         VideoSourceApply::openingText},
        {"the running camera is kept", QStringLiteral("cam:") + webcam, {camera(webcam)}, webcam, true,
         QStringLiteral("cam:") + webcam, {}, {plainConfig}, VideoSourceApply::keptText, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        Desk desk;
        desk.listed.present = c.present;
        desk.running = c.running;
        desk.controlUp = c.controlUp;
        // save() is a coroutine, so runTask sees it through to its end before the fields are read.
        runTask(VideoSourceApply::save(desk, c.pending));
        EXPECT_EQ(desk.source, c.saved);
        // One write, whether the choice was kept as given or turned into the phone.
        EXPECT_EQ(desk.writes, 1);
        // The stored configuration has no restart key, even where the sent one does. A restart is
        // meant for the moment, and storing it would ask for it again whenever the configuration
        // is reused.
        EXPECT_EQ(desk.stored, plainConfig);
        EXPECT_EQ(desk.camCalls, c.camCalls);
        EXPECT_EQ(desk.sent, c.sent);
        EXPECT_EQ(desk.status, c.status);
        EXPECT_EQ(desk.restartOwed, c.restartOwed);
        EXPECT_EQ(desk.clarityShown, !c.clarityCleared);
    }
}

TEST(VideoSourceApply, AnUnwritableSettingsFileLeavesTheOldChoice)
{
    Desk desk;
    desk.source = QStringLiteral("cam:") + webcam;
    desk.listed.present = {camera(webcam)};
    // The write fails after a valid choice, so the old source must be in place at the end,
    // whatever save() set on the way.
    desk.writable = false;
    runTask(VideoSourceApply::save(desk, QStringLiteral("phone")));
    EXPECT_EQ(desk.source, QStringLiteral("cam:") + webcam);
    EXPECT_EQ(desk.status, VideoSourceApply::notWrittenText);
    // Neither the phone nor the camera may hear of a choice that was not written, or they would
    // run on a source that the settings do not name.
    EXPECT_TRUE(desk.sent.isEmpty());
    EXPECT_TRUE(desk.camCalls.isEmpty());
}

TEST(VideoSourceApply, WithoutCameraAccessNoCameraCanBeChosen)
{
    for (const auto access : {CameraDirectory::Access::Denied, CameraDirectory::Access::Restricted}) {
        Desk desk;
        desk.listed.allowed = access;
        // The camera is attached, so the missing access is the only reason to refuse it.
        desk.listed.present = {camera(webcam)};
        runTask(VideoSourceApply::save(desk, QStringLiteral("cam:") + webcam));
        EXPECT_EQ(desk.source, QStringLiteral("phone")) << "the previous choice stays";
        EXPECT_EQ(desk.camCalls, QStringList{QStringLiteral("stop")});

        // The other way round: access is needed to choose a camera, not to leave one, so the phone
        // can still be picked.
        desk.source = QStringLiteral("cam:") + webcam;
        runTask(VideoSourceApply::save(desk, QStringLiteral("phone")));
        EXPECT_EQ(desk.source, QStringLiteral("phone"));
    }
}

TEST(VideoSourceApply, BootFallsBackToThePhoneWhenTheSavedCameraIsGone)
{
    struct Case {
        const char *name;
        QString saved;
        QList<CaptureDeviceFace> present;
        CameraDirectory::Access access = CameraDirectory::Access::Authorized;
        QString now;
        // Writes are expected only where boot changes the saved source.
        int writes = 0;
        QStringList camCalls;
        QStringList trace;
    };
    // A missing camera is replaced by the phone and that is saved, with no call to open or stop.
    // Without access boot cannot go by the list, so it keeps the saved camera and neither writes
    // nor opens anything; the choice is still there once access is given.
    const Case cases[] = {
        {"the phone stays", QStringLiteral("phone"), {camera(webcam)}, CameraDirectory::Access::Authorized,
         QStringLiteral("phone")},
        {"a present camera opens", QStringLiteral("cam:") + webcam, {camera(webcam)},
         CameraDirectory::Access::Authorized, QStringLiteral("cam:") + webcam, 0, {QStringLiteral("open ") + webcam}},
        {"a missing camera is saved as the phone", QStringLiteral("cam:") + webcam, {camera(otherCam)},
         CameraDirectory::Access::Authorized, QStringLiteral("phone"), 1, {},
         {QStringLiteral("status video source resolved saved=cam:%1 now=phone").arg(webcam)}},
        {"no access leaves everything", QStringLiteral("cam:") + webcam, {camera(webcam)},
         CameraDirectory::Access::Denied, QStringLiteral("cam:") + webcam, 0, {},
         {QStringLiteral("status video boot denied")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        Desk desk;
        desk.source = c.saved;
        desk.listed.present = c.present;
        desk.listed.allowed = c.access;
        desk.status = QStringLiteral("空闲");
        VideoSourceApply::boot(desk);
        EXPECT_EQ(desk.source, c.now);
        EXPECT_EQ(desk.writes, c.writes);
        EXPECT_EQ(desk.camCalls, c.camCalls);
        EXPECT_EQ(desk.status, QStringLiteral("空闲")) << "boot opens quietly";
        EXPECT_TRUE(desk.sent.isEmpty());
        // Compares the whole trace, so the two cases without lines also prove that an ordinary
        // boot writes none.
        EXPECT_EQ(traceLines(env), c.trace);
    }
}

TEST(VideoSourceApply, CameraPicturesAndReportsReachTheSession)
{
    TestEnvironment env;
    Desk desk;
    desk.source = QStringLiteral("cam:") + webcam;
    desk.listed.present = {camera(webcam)};
    VideoSourceApply::boot(desk);
    // Boot must have wired all three callbacks. Calling an empty std::function throws, so the test
    // stops here if one is missing.
    ASSERT_TRUE(desk.onFrame && desk.onStarted && desk.onFailed);

    // A tiny picture is enough, as only the number of accepted ones is checked.
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    desk.onFrame(picture);
    EXPECT_EQ(desk.accepted.size(), 1);
    desk.board = true;
    desk.onFrame(picture);
    EXPECT_EQ(desk.accepted.size(), 1) << "dropped while the phone board shows";
    // The board is taken down again, so that the source alone decides about the next picture.
    desk.board = false;
    desk.source = QStringLiteral("phone");
    desk.onFrame(picture);
    EXPECT_EQ(desk.accepted.size(), 1) << "dropped once the phone is the source";

    // The source is still the phone here: unlike pictures, a started report is not held back by
    // the source.
    desk.onStarted(webcam);
    EXPECT_EQ(desk.status, VideoSourceApply::startedText);
    desk.source = QStringLiteral("cam:") + webcam;
    // A failure changes the status line only. Falling back to the phone here would lose the user's
    // choice over a camera that may work the next time.
    desk.onFailed(webcam);
    EXPECT_EQ(desk.status, VideoSourceApply::failedText);
    EXPECT_EQ(desk.source, QStringLiteral("cam:") + webcam) << "the choice stays for another try";
    EXPECT_EQ(traceLines(env), (QStringList{QStringLiteral("status usb camera started ") + webcam,
                                            QStringLiteral("status usb camera failed ") + webcam}));
}
