/*
 * Follows an edit in the settings window through cancel, save and the two restores. Beginning an
 * edit keeps a snapshot of the live settings, and changes then go straight into the live record.
 * Cancel puts the snapshot back, except for picture fields the phone already has and most of what
 * a restore did; a save keeps the edit and drops the snapshot. The tests compare the live record
 * with settings.json, the status line and the window flag. Cases in a loop share one session, so
 * each has to end with the window closed and no snapshot left.
 */
#include "Settings/SettingsEditSession.h"

#include "Records/DeskSettings.h"
#include "Services/SharedDefaults.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Support/FileChecks.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/SlowKeyring.h"
#include "Support/TraceLines.h"

#include <QDir>
#include <QJsonDocument>
#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

// A session on a throwaway data root with the edit session of its settings window.
class SettingsEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = kit.open();
        edit = session->controller<SettingsEditSession>();
        ASSERT_NE(edit, nullptr);
    }

    // This is a reference into the record, so a test that needs an earlier state has to copy it
    // before changing anything.
    [[nodiscard]] const DeskSettings &live() const { return session->records()->settings(); }
    void change(const std::function<void(DeskSettings &)> &fn) const { session->records()->editSettings(fn); }
    [[nodiscard]] QString settingsPath() const { return kit.root() + QStringLiteral("/settings.json"); }
    // What "settings.json" holds now, read the way the desk reads it.
    [[nodiscard]] DeskSettings onDisk() const
    {
        // Bytes that hold no JSON object give an empty object here, not an error, so a bad file
        // shows up only when the result is compared with the live record.
        const QJsonObject object = QJsonDocument::fromJson(bytesOf(settingsPath())).object();
        return DeskSettings::fromJson(object, DeskSettings::defaults(session->env())).settings;
    }
    [[nodiscard]] QString status() const { return session->chat()->statusLine(); }
    [[nodiscard]] QStringList trace(const QString &part) const { return traceLines(kit.env).filter(part); }
    // The snapshot is of the settings at this moment: what a test changes before open() belongs to
    // the state a cancel returns to, what it changes after is the edit.
    void open() const
    {
        session->sheets()->setShowSettings(true);
        edit->beginSettingsEdit();
    }

    // The session is declared after the kit it was opened from, so it is destroyed first.
    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    SettingsEditSession *edit = nullptr;
};

TEST_F(SettingsEditTest, CancelKeepsThePictureFieldsThePhoneHasAndTakesBackTheRest)
{
    struct Case {
        const char *name;
        std::function<void(DeskSettings &)> change;
        bool kept;
    };
    const Case cases[] = {
        {"clarity", [](DeskSettings &s) { s.clarity = QStringLiteral("2k"); }, true},
        {"frame rate", [](DeskSettings &s) { s.fps = 30; }, true},
        {"rotation", [](DeskSettings &s) { s.rotation = 90; }, true},
        {"vertical flip", [](DeskSettings &s) { s.flipV = true; }, true},
        {"horizontal flip", [](DeskSettings &s) { s.flipH = true; }, true},
        {"phone flip", [](DeskSettings &s) { s.phoneFlip180 = true; }, true},
        {"gravity", [](DeskSettings &s) { s.phoneFollowGravity = true; }, true},
        {"touch pad", [](DeskSettings &s) { s.touchpadPreset = QStringLiteral("fast"); }, true},
        {"display", [](DeskSettings &s) { s.display = QStringLiteral("extended"); }, true},
        {"auto-cut", [](DeskSettings &s) { s.autoCut = true; }, false},
        {"sharpening", [](DeskSettings &s) { s.sharpen = false; }, false},
        {"picture source", [](DeskSettings &s) { s.videoSource = QStringLiteral("cam:usb-1"); }, false},
        {"canvas scale", [](DeskSettings &s) { s.canvasScale = 125; }, false},
        {"model name", [](DeskSettings &s) { s.modelName = QStringLiteral("deepseek-reasoner"); }, false},
        {"system prompt", [](DeskSettings &s) { s.promptSystem = QStringLiteral("只用中文"); }, false},
        {"voice route", [](DeskSettings &s) { s.ttsRoute = QStringLiteral("phone"); }, false},
        {"shortcuts", [](DeskSettings &s) { s.shortcuts.insert(QStringLiteral("F9"), QStringLiteral("voice")); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, since a kept change stays in the shared session: the 30 frames
        // a second of one case are part of the next one's starting state.
        const DeskSettings before = live();
        open();
        change(c.change);
        const DeskSettings edited = live();
        runTask(edit->cancelSettingsEdit());
        // The whole record is compared, so a case also fails if cancel touches a field other than
        // the one changed.
        EXPECT_EQ(live(), c.kept ? edited : before);
        EXPECT_EQ(onDisk(), live()) << "the restored record is written";
        EXPECT_FALSE(session->sheets()->showSettings());
        // A snapshot left behind would be kept by the next open(), and the next case would then be
        // cancelled back to the wrong state.
        EXPECT_FALSE(session->start().settingsSnapshot.has_value());
    }
}

TEST_F(SettingsEditTest, CancelWithoutAnEditOnlyClosesTheWindow)
{
    session->sheets()->setShowSettings(true);
    // The edit was never begun, so there is no snapshot, and cancel must not undo a change that
    // came from elsewhere.
    change([](DeskSettings &s) { s.modelName = QStringLiteral("changed-elsewhere"); });
    // Read after the change, so that a difference can only come from the cancel.
    const QByteArray file = bytesOf(settingsPath());
    runTask(edit->cancelSettingsEdit());
    EXPECT_FALSE(session->sheets()->showSettings());
    EXPECT_EQ(live().modelName, "changed-elsewhere");
    EXPECT_EQ(bytesOf(settingsPath()), file) << "nothing written";
}

TEST_F(SettingsEditTest, AWindowClosedFromOutsideKeepsTheSnapshotOfItsFirstOpening)
{
    const QString original = live().modelName;
    open();
    change([](DeskSettings &s) { s.modelName = QStringLiteral("first"); });
    session->sheets()->setShowSettings(false); // the version card's replay of the guide
    change([](DeskSettings &s) { s.modelName = QStringLiteral("second"); });
    // The closing in between did not end the edit, so this opening must not take a new snapshot.
    // If it did, cancel would return to "second" instead of the original name.
    open();
    runTask(edit->cancelSettingsEdit());
    EXPECT_EQ(live().modelName, original);
}

// Escape takes the settings window off the screen before the restored record is written. A
// keyring slow to store the restored secret leaves the desk thinking the window is open no
// longer: ⚙ opens it again at once, and the late write neither closes that window nor takes
// its snapshot.
TEST(SettingsEditSlowKeyring, CancelClosesTheWindowBeforeTheKeyringAnswers)
{
    auto owned = std::make_unique<SlowKeyring>();
    // The kit takes ownership of the keyring, but the object itself stays where it is, so this
    // reference holds after the move and for as long as the kit lives.
    SlowKeyring &keyring = *owned;
    SessionKit kit(std::move(owned));
    const std::unique_ptr<SessionStore> session = kit.open();
    auto *edit = session->controller<SettingsEditSession>();
    ASSERT_NE(edit, nullptr);
    const auto change = [&](const std::function<void(DeskSettings &)> &fn) { session->records()->editSettings(fn); };
    change([](DeskSettings &s) { s.xfyunKey = QStringLiteral("kept-key"); });
    // Puts "kept-key" into the store before the edit begins, as the state that cancel has to bring
    // back.
    ASSERT_TRUE(runTask(session->saveSettings()));
    const DeskSettings before = session->records()->settings();

    session->sheets()->setShowSettings(true);
    edit->beginSettingsEdit();
    // The voice card stores the key typed in the window as it is typed.
    change([](DeskSettings &s) {
        s.xfyunKey = QStringLiteral("typed-then-cancelled");
        s.modelName = QStringLiteral("edited");
    });
    // The store now holds a key other than the snapshot's. That gives the cancel a key to write
    // back, and so a reason to wait for the keyring.
    ASSERT_TRUE(runTask(session->saveSettings()));

    keyring.hold();
    // A QCoro task starts running when it is called, so the cancel is already under way here; the
    // task is kept to be finished after the window has been opened again.
    QCoro::Task<> cancel = edit->cancelSettingsEdit();
    ASSERT_TRUE(runUntil([&] { return keyring.waiting() > 0; })) << "the restored key goes to the keyring";
    EXPECT_FALSE(session->sheets()->showSettings()) << "the window Escape closed still counted as open";
    // The record in memory is restored before the keyring has answered; only the write is
    // outstanding.
    EXPECT_EQ(session->records()->settings(), before);

    // ⚙ again while the keyring has not answered.
    session->sheets()->setShowSettings(true);
    // The record is already back to its old state, so this second snapshot equals "before",
    // although the first cancel has not finished.
    edit->beginSettingsEdit();
    change([](DeskSettings &s) { s.modelName = QStringLiteral("second"); });
    keyring.release();
    runTask(std::move(cancel));
    EXPECT_TRUE(session->sheets()->showSettings()) << "the late write closed the window opened after it";
    // If the late write had taken the second snapshot with it, this cancel would have nothing to
    // restore and "second" would stay as the model name.
    runTask(edit->cancelSettingsEdit());
    EXPECT_EQ(session->records()->settings(), before) << "the second window's cancel takes back its own edit";
    EXPECT_FALSE(session->sheets()->showSettings());
}

TEST_F(SettingsEditTest, SaveSaysWhatTheSourceAndTheAutoCutDid)
{
    struct Case {
        const char *name;
        bool autoCutBefore;
        // The window's choice for the auto-cut is handed to saveAndApply and does not go through
        // the live record first.
        bool pendingAutoCut;
        QString storedKey;
        QString begins; // the status line begins and ends so
        QString ends;
        bool blockTheFile = false;
    };
    // The picture source's own line; the phone is not connected here.
    const QString phoneLine = QStringLiteral("已保存手机有线画面，");
    // This text and the next stand as both beginning and end of their cases: no source line may
    // come before them and no auto-cut note after them.
    const QString blankKey = QStringLiteral("密钥空着，没有删掉已经存好的那一把。");
    const QString notWritten = QStringLiteral("设置没有写入磁盘，画面来源没有生效");
    const Case cases[] = {
        {"nothing changed", false, false, "sk-1", phoneLine, ""},
        {"auto-cut turned on", false, true, "sk-1", phoneLine, " · 绿框已开启"},
        {"auto-cut turned off", true, false, "sk-1", phoneLine, " · 绿框已关闭"},
        {"a blank stored key", false, true, " \n", blankKey, blankKey},
        {"the write fails", false, true, "sk-1", notWritten, notWritten, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Everything a case depends on is set again here, because the session still carries what
        // the previous case left.
        change([&c](DeskSettings &s) { s.autoCut = c.autoCutBefore; });
        session->start().apiKey = c.storedKey;
        session->records()->setKeyReady(true);
        session->chat()->setStatusLine({});
        if (c.blockTheFile) {
            // A folder where the file goes: the atomic write cannot put the file in place.
            QFile::remove(settingsPath());
            // The folder inside keeps the blocking one from being empty, so it cannot be removed
            // as an empty folder either.
            ASSERT_TRUE(QDir().mkpath(settingsPath() + QStringLiteral("/held")));
        }
        open();
        runTask(edit->saveAndApply(c.pendingAutoCut, QString()));
        EXPECT_TRUE(status().startsWith(c.begins)) << status().toStdString();
        EXPECT_TRUE(status().endsWith(c.ends)) << status().toStdString();
        // An empty ending matches any line, so the count is what catches a stray auto-cut note:
        // none is allowed when nothing changed, the key is blank or the write failed, and exactly
        // one when the auto-cut was switched.
        EXPECT_EQ(status().count(QStringLiteral("绿框")), c.ends.count(QStringLiteral("绿框"))) << status().toStdString();
        // This holds for the failed write too: the choice stays in the live record although it
        // never reached the disk.
        EXPECT_EQ(live().autoCut, c.pendingAutoCut);
        EXPECT_FALSE(session->sheets()->showSettings());
        EXPECT_FALSE(session->start().settingsSnapshot.has_value());
        EXPECT_EQ(session->start().apiKey, c.storedKey) << "a blank key is never deleted";
        // The blocked case has no file to compare; the folder is only cleared away.
        if (c.blockTheFile)
            ASSERT_TRUE(QDir(settingsPath()).removeRecursively());
        else
            EXPECT_EQ(onDisk(), live());
    }
}

// The window's save keeps only a key that passed the card's test (it is the stored key then):
// a key typed and never tested, or tested and refused, is not kept, the model stays on its
// route, and the status line says so; an emptied field keeps the key.
TEST_F(SettingsEditTest, TheWindowKeepsOnlyATestedKeyAndAnEmptiedFieldKeepsTheKey)
{
    const QString gateway = SharedDefaults::systemGatewayBase(session->env());
    const QString vendor = QStringLiteral("https://api.vendor.example/v1");
    const QString untested =
        QStringLiteral("新 Key 没有保存：它还没有在「我的大模型 Key」里通过「测试并保存」，Key 和模型都没有改。");
    struct Case {
        const char *name;
        QString stored;
        // No value means the field was not touched, an empty string that it was emptied, and
        // anything else is what was typed.
        std::optional<QString> field;
        QString modelBase;
        QString keyAfter;
        QString status; // the status line after the save
    };
    // The typed keys carry a space and a line break on purpose: " sk-old\n" must be recognised as
    // the stored "sk-old", so the blanks around it may not count.
    const Case cases[] = {
        {"an untested key on the gateway moves no model and is not kept", "", QStringLiteral(" sk-new\n"), gateway, "",
         untested},
        {"an untested key for the pupil's own vendor is not kept", "sk-old", QStringLiteral("sk-new"), vendor, "sk-old",
         untested},
        {"the tested key, as the card stored it, writes nothing new", "sk-old", QStringLiteral(" sk-old\n"), gateway,
         "sk-old", QString()},
        {"an emptied field keeps the key and says so", "sk-old", QString(), vendor, "sk-old",
         SettingsEditSession::blankKeyLine},
        {"an untouched field keeps the key", "sk-old", std::nullopt, vendor, "sk-old", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the edit begins, so the checks below show that the save itself left the
        // model's route alone, in memory and on disk.
        change([&c](DeskSettings &s) { s.modelBase = c.modelBase; });
        session->start().apiKey = c.stored;
        session->records()->setKeyReady(true);
        session->chat()->setStatusLine({});
        open();
        runTask(edit->saveAndApply(false, QString(), c.field));
        EXPECT_EQ(session->start().apiKey, c.keyAfter);
        EXPECT_EQ(live().modelBase, c.modelBase);
        EXPECT_EQ(onDisk().modelBase, c.modelBase);
        // An empty status in the table stands for the ordinary saved line, not for an empty status
        // line.
        if (c.status.isEmpty())
            EXPECT_TRUE(status().startsWith(QStringLiteral("已保存手机有线画面，"))) << status().toStdString();
        else
            EXPECT_EQ(status(), c.status);
        EXPECT_FALSE(bytesOf(settingsPath()).contains("sk-new")) << "the key is not in the settings file";
    }
}

TEST_F(SettingsEditTest, RestoringThePictureAppliesAtOnceAndOutlivesACancel)
{
    // Seven picture fields are moved off their defaults before the window opens, so the snapshot
    // holds them too. A cancel that simply put the snapshot back would return the scale to 125 and
    // the source to the camera.
    change([](DeskSettings &s) {
        s.clarity = QStringLiteral("4k");
        s.fps = 30;
        s.rotation = 90;
        s.flipH = true;
        s.sharpen = false;
        s.videoSource = QStringLiteral("cam:usb-1");
        s.canvasScale = 125;
        s.modelName = QStringLiteral("kept-model");
    });
    open();
    change([](DeskSettings &s) { s.modelName = QStringLiteral("edited-model"); });
    // Attached after the edits, so it counts only the changes made by the restore: clarity, frame
    // rate, rotation, horizontal flip, sharpening, source and canvas scale make the seven.
    QSignalSpy changes(session->records(), &RecordsState::settingsChanged);
    runTask(edit->restorePictureDefaults());
    EXPECT_GE(changes.count(), 7) << "one change per field that moved";
    EXPECT_EQ(status(), "画面已恢复默认：1080p8M，10 帧/秒，俯拍 180°");
    EXPECT_EQ(trace(QStringLiteral("picture-default")),
              QStringList{QStringLiteral("status settings picture-default fps=10 rot=180 scale=110")});
    EXPECT_EQ(live().videoSource, "phone");
    EXPECT_EQ(onDisk(), live());

    runTask(edit->cancelSettingsEdit());
    // An ordinary cancel takes back sharpening, source and scale; here they stay, because the
    // restore set them and not the edit. The model name was a plain edit and returns to the
    // snapshot's value.
    EXPECT_EQ(live().clarity, DeskSettings::defaults(session->env()).clarity);
    EXPECT_TRUE(live().sharpen) << "restored sharpening survives the cancel";
    EXPECT_EQ(live().canvasScale, 110);
    EXPECT_EQ(live().videoSource, "phone");
    EXPECT_EQ(live().modelName, "kept-model") << "other fields go back";
}

TEST_F(SettingsEditTest, RestoringEverythingLeavesKeyAccountAndServiceAlone)
{
    session->start().apiKey = QStringLiteral("sk-kept");
    // Two kinds of field are mixed here: frame rate, prompt, shortcuts and the three switches have
    // to go back to their defaults, while account, service address, model name and gesture preset
    // have to stay.
    change([](DeskSettings &s) {
        s.fps = 24;
        s.promptSystem = QStringLiteral("自定义");
        s.shortcuts = {{QStringLiteral("F9"), QStringLiteral("voice")}};
        s.fireShot = false;
        s.watchFire = true;
        s.boxAutoSend = false;
        s.accountEmail = QStringLiteral("pupil@example.com");
        s.backendBase = QStringLiteral("https://example.invalid");
        s.modelName = QStringLiteral("my-model");
        s.gesturePreset = QStringLiteral("fast");
    });
    // The voice settings are a group apart: the restore resets them, but the cancel at the end
    // brings these values back.
    change([](DeskSettings &s) {
        s.ttsRoute = QStringLiteral("phone");
        s.audioRouteLocked = true;
        s.muted = true;
    });
    // Copied before the window opens, so its voice route is the one the snapshot holds.
    const DeskSettings voiceBefore = live();
    open();
    runTask(edit->restoreAllDefaults());
    EXPECT_FALSE(live().audioRouteLocked) << "the voice routes are back to the recommended ones";
    EXPECT_FALSE(live().muted);
    EXPECT_NE(live().ttsRoute, "phone");
    EXPECT_EQ(status(), "已恢复全部默认。密钥、账号和服务地址未改。");
    EXPECT_EQ(trace(QStringLiteral("reset-all")),
              QStringList{QStringLiteral("status settings reset-all key=1 fps=10 fire=1 watch=0")});
    EXPECT_EQ(live().promptSystem, "");
    EXPECT_EQ(live().shortcuts, ShortcutMap::defaults());
    EXPECT_EQ(session->sheets()->shortcutNote(), "已恢复默认快捷键");
    EXPECT_TRUE(live().fireShot);
    EXPECT_FALSE(live().watchFire);
    EXPECT_TRUE(live().boxAutoSend);
    EXPECT_EQ(live().accountEmail, "pupil@example.com");
    EXPECT_EQ(live().backendBase, "https://example.invalid");
    EXPECT_EQ(live().modelName, "my-model");
    EXPECT_EQ(live().gesturePreset, "fast");
    EXPECT_EQ(session->start().apiKey, "sk-kept");
    EXPECT_EQ(onDisk(), live());

    // What restore-all did outlives a cancel.
    runTask(edit->cancelSettingsEdit());
    // Prompt, shortcuts, fire switch and frame rate had other values in the snapshot, so finding
    // the defaults here shows that cancel did not put it back whole.
    EXPECT_EQ(live().promptSystem, "");
    EXPECT_EQ(live().shortcuts, ShortcutMap::defaults());
    EXPECT_TRUE(live().fireShot);
    EXPECT_EQ(live().fps, 10);
    // The voice route has gone from "phone" to the recommended one and back to "phone", unlike the
    // frame rate, which went from 24 to 10 and stays there.
    EXPECT_EQ(live().ttsRoute, voiceBefore.ttsRoute) << "the voice settings of the snapshot come back";
    EXPECT_TRUE(live().audioRouteLocked);
    EXPECT_TRUE(live().muted);
}
