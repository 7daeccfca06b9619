/*
 * Acts on what the phone reports and sends it the desk's settings. Session events arrive through
 * the connections made in the constructor: mode reports, a lost peer and a quiet board go on to
 * the master mode, which works on session state through a small adapter, while speech
 * acknowledgements and board pictures are handled here. Board pictures and menu commits raise the
 * shared board flag, and one handler on that flag opens and closes the board. Delayed speech
 * checks carry the token and id they began with, so they cannot act on later speech.
 */
#include "Phone/PhoneControl.h"

#include "Capture/ClarityTier.h"
#include "Capture/PictureIntake.h"
#include "Capture/PreviewFit.h"
#include "Capture/StreamClock.h"
#include "DeskShell/PhoneBoardChrome.h"
#include "Orientation/CameraPoseCheck.h"
#include "Orientation/OrientationGate.h"
#include "Parent/ParentControl.h"
#include "Phone/GesturePreparing.h"
#include "Phone/PhoneConnect.h"
#include "PhoneLink/ModeMenu.h"
#include "Platform/TraceText.h"
#include "Pose/PoseEntry.h"
#include "Screens/DisplaySignals.h"
#include "Session/SessionStore.h"
#include "Support/LiveProof.h"
#include "Support/Text.h"
#include "TouchPad/PadPreset.h"
#include "TouchPad/PhoneModeFollow.h"
#include "Voice/ModelKeyPush.h"

#include <QElapsedTimer>
#include <QImageWriter>
#include <QSaveFile>
#include <QScopeGuard>

#include <qcoro/qcorotask.h>

#include <cmath>

namespace {

// Whole milliseconds, halves away from zero: 0.18 s -> 180.
qint64 holdMs(const PadPreset &preset)
{
    return std::llround(preset.holdSeconds * 1000.0);
}

// Stable leaves the switch and shares the final return, which also covers a value outside the
// three named kinds.
QString padLabel(PadPreset::Kind kind)
{
    switch (kind) {
    case PadPreset::Kind::Fast:
        return QStringLiteral("灵敏 Fast");
    case PadPreset::Kind::Conservative:
        return QStringLiteral("保守 Conservative");
    case PadPreset::Kind::Stable:
        break;
    }
    return QStringLiteral("稳定 Stable");
}

// How long a "stop" from the phone may stand before it counts as the end of playback there.
constexpr auto stopCheckDelay = std::chrono::milliseconds(800);
constexpr auto speakWatchDelay = std::chrono::milliseconds(6000);
constexpr qint64 boardSnapshotGapMs = 800;

} // namespace

// The session's state as the master mode reads and writes it.
class PhoneControl::MasterHost final : public PhoneMasterMode::Host
{
public:
    MasterHost(SessionStore &store, PhoneControl &control) : m_store(store), m_control(control) {}
    QDateTime now() const override { return m_store.clock().now(); }
    MasterOwner masterOwner() const override { return m_store.link()->masterOwner(); }
    void setMasterOwner(MasterOwner owner) override { m_store.link()->setMasterOwner(owner); }
    bool phoneBoardActive() const override { return m_store.link()->phoneBoardActive(); }
    void setPhoneBoardActive(bool active) override { m_store.link()->setPhoneBoardActive(active); }
    bool wantPhoneBoard() const override { return m_store.phone().wantPhoneBoard; }
    void setWantPhoneBoard(bool want) override { m_store.phone().wantPhoneBoard = want; }
    void setBoardHoldoffUntil(const QDateTime &at) override { m_store.phone().boardHoldoffUntil = at; }
    void setExplicitLaunchUntil(const QDateTime &at) override { m_store.phone().explicitLaunchUntil = at; }
    QString lastPhoneModeSeen() const override { return m_store.phone().lastPhoneModeSeen; }
    void setLastPhoneModeSeen(const QString &mode) override { m_store.phone().lastPhoneModeSeen = mode; }
    void setWakeTriesThisEdge(int tries) override { m_store.phone().wakeTriesThisEdge = tries; }
    void setWakeTapPosted(bool posted) override { m_store.phone().wakeTapPosted = posted; }
    void setStatusLine(const QString &text) override { m_store.chat()->setStatusLine(text); }
    void setLinkStatus(const QString &text) override { m_store.link()->setLinkStatus(text); }
    // A commit decided by the master mode takes the same path as one from the modeCommit event, so
    // both remember the mode and move the board alike.
    void noteModeCommit(const QString &mode, const QString &winner) override { m_control.noteModeCommit(mode, winner); }

private:
    SessionStore &m_store;
    PhoneControl &m_control;
};

// m_master is given the host by reference, so the host must be initialised first; the order of the
// member declarations decides that, not this list. The host receives this object before it is
// fully built and at that point only stores the reference.
PhoneControl::PhoneControl(SessionStore &store, PhoneControlHooks hooks)
    : SessionController(store)
    , m_hooks(std::move(hooks))
    , m_masterHost(std::make_unique<MasterHost>(store, *this))
    , m_master(*m_masterHost)
{
    if (!m_hooks.armPoseForCameraEntry)
        m_hooks.armPoseForCameraEntry = [this] {
            auto *check = this->store().controller<CameraPoseCheck>();
            // Without a pose check nothing is armed and the answer is false, so callers do not
            // trace an arming that never happened.
            return check && check->armPoseForCameraEntry();
        };
    if (!m_hooks.applyOrientation)
        m_hooks.applyOrientation = [this] { OrientationGate::apply(this->store()); };
    // The neighbours are looked up when called: some are made after this feature.
    if (!m_hooks.refreshParent)
        m_hooks.refreshParent = [this] {
            if (auto *parent = this->store().controller<ParentControl>())
                parent->refresh();
        };
    if (!m_hooks.reapplyPicture)
        m_hooks.reapplyPicture = [this] {
            if (auto *intake = this->store().controller<PictureIntake>())
                intake->reapplyPicture();
        };
    if (!m_hooks.screens)
        m_hooks.screens = [this] {
            auto *display = this->store().controller<DisplaySignals>();
            return display ? display->screens() : QList<ScreenSignal>();
        };
    // The very first board picture counts too, though the tip is armed only as the board comes up.
    if (!m_hooks.noteBoardPictureForTip)
        m_hooks.noteBoardPictureForTip = [this] {
            if (auto *tip = this->store().controller<GesturePreparing>())
                tip->noteBoardPicture();
        };
    SessionEvents &events = store.events();
    connect(&events, &SessionEvents::controlReady, this, &PhoneControl::deliverPendingRestart);
    connect(&events, &SessionEvents::hello, this, [this] { pushModelKeyIfNeeded(QStringLiteral("hello")); });
    connect(&events, &SessionEvents::speakAck, this, &PhoneControl::notePhoneSpeakAck);
    connect(&events, &SessionEvents::phoneMode, this, &PhoneControl::notePhoneMode);
    connect(&events, &SessionEvents::phoneBoard, this, &PhoneControl::noteBoardFrame);
    connect(&events, &SessionEvents::modeTick, this, &PhoneControl::refreshModeBox);
    connect(&events, &SessionEvents::modeCommit, this, &PhoneControl::noteModeCommit);
    connect(&events, &SessionEvents::peerLost, this, [this] { m_master.handlePhonePeerLost(); });
    connect(&events, &SessionEvents::phoneBoardQuiet, this, [this] { m_master.handleBoardQuiet(); });
    // A save of the settings carries the picture settings to the phone.
    connect(&events, &SessionEvents::settingsSaved, this, [this] {
        const QJsonObject config = liveConfig(false);
        this->store().stream().setConfigObject(config);
        this->store().stream().send(config);
    });
    // Taken before the connection below, so the first signal is compared with the real starting
    // state and a board that is already up is not applied again.
    m_boardWasActive = store.link()->phoneBoardActive();
    connect(store.link(), &LinkState::phoneBoardActiveChanged, this, &PhoneControl::boardActiveChanged);
}

// Defined here because destroying the unique_ptr needs the complete MasterHost type, which exists
// only in this file.
PhoneControl::~PhoneControl() = default;

void PhoneControl::bootStep(BootStep step)
{
    if (step == BootStep::ModeBox)
        refreshModeBox();
    else if (step == BootStep::CameraConfig)
        store().stream().setConfigObject(liveConfig(false));
}

QJsonObject PhoneControl::liveConfig(bool restartCamera) const
{
    return liveConfig(store().records()->settings(), restartCamera);
}

// Builds the whole config message from the settings, so the phone gets a full set each time and
// not a change. The frame rate is clamped to the range of int before the cast: 5000000000 becomes
// 2147483647 and does not wrap round.
QJsonObject PhoneControl::liveConfig(const DeskSettings &settings, bool restartCamera)
{
    const PadPreset pad = PadPreset::resolve(settings.touchpadPreset);
    QJsonObject config{
        {"op", "config"},
        {"clarity", ClarityTier::canonical(settings.clarity)},
        {"fps", StreamClock::radio(int(std::clamp<qint64>(settings.fps, INT_MIN, INT_MAX)))},
        {"flip180", settings.phoneFlip180},
        {"gravity", settings.phoneFollowGravity},
        {"touchpad_preset", PadPreset::toString(pad.kind)},
        {"swipe_px", pad.swipeMin},
        {"scroll_px", pad.scrollStep},
        {"hold_ms", holdMs(pad)},
        {"gain", pad.gain},
    };
    // The key is there only when a restart is wanted; ordinary configs lack it altogether.
    if (restartCamera)
        config.insert(QStringLiteral("restart"), true);
    return config;
}

// Saves first, then sends the settings to the phone, refreshes the dependent views and reports the
// result in the status line. If the session is gone when the save ends, done is not called.
void PhoneControl::applyStream(std::function<void()> done)
{
    QPointer self(this);
    auto save = store().settingsStore().save(store().records()->settings());
    QCoro::connect(std::move(save), this, [self, done = std::move(done)](const SettingsStore::Saved &saved) {
        if (!self)
            return;
        // Runs done on each of the three ways out below, after the status line has been set.
        const auto finish = qScopeGuard([&done] {
            if (done)
                done();
        });
        SessionStore &s = self->store();
        // Sent even if the write to disk failed: the phone follows the settings in memory, and the
        // failure is reported further down.
        const QJsonObject config = self->liveConfig(false);
        s.stream().setConfigObject(config);
        s.stream().send(config);
        if (self->m_hooks.refreshParent)
            self->m_hooks.refreshParent();
        const DeskSettings &settings = s.records()->settings();
        const QString tier = ClarityTier::canonical(settings.clarity);
        const QString side = QString::number(PreviewFit::longSide(tier));
        const QString rate = QString::number(StreamClock::radio(int(settings.fps)));
        if (self->m_hooks.reapplyPicture)
            self->m_hooks.reapplyPicture();
        const auto &picture = s.picture();
        // A pose message that is still within its time keeps its place, so neither the outcome of
        // the save nor the pad trace follows.
        if (picture.poseStatusHold && self->beforeNow(picture.poseStatusHoldUntil)) {
            s.chat()->setStatusLine(*picture.poseStatusHold);
            return;
        }
        if (!saved.written) {
            s.chat()->setStatusLine(QStringLiteral("清晰度没有写入磁盘（") + tier + QStringLiteral(" 长边 ") + side + QStringLiteral("，")
                         + rate + QStringLiteral(" 帧/秒）"));
            return;
        }
        const PadPreset pad = PadPreset::resolve(settings.touchpadPreset);
        LiveProof::status(QStringLiteral("pad push preset=%1 swipe=%2 scroll=%3 hold_ms=%4 gain=%5 control=%6")
                              .arg(PadPreset::toString(pad.kind))
                              .arg(qint64(pad.swipeMin))
                              .arg(qint64(pad.scrollStep))
                              .arg(holdMs(pad))
                              .arg(QString::asprintf("%.1f", pad.gain))
                              .arg(s.stream().controlUp() ? 1 : 0));
        const QString label = padLabel(pad.kind);
        // Tells settings that reached a connected phone from settings that are only saved, since
        // without control nothing confirms that the phone has them.
        if (s.stream().controlUp())
            s.chat()->setStatusLine(QStringLiteral("已下发 ") + tier + QStringLiteral("，共享预览长边 ") + side + QStringLiteral("，") + rate
                         + QStringLiteral(" 帧/秒，触控") + label);
        else
            s.chat()->setStatusLine(QStringLiteral("已保存 ") + tier + QStringLiteral("，长边 ") + side + QStringLiteral("，") + rate
                         + QStringLiteral(" 帧/秒，触控") + label + QStringLiteral("。iPhone 控制还没连上"));
    });
}

// Carries out a camera restart that was put off until control came up. If control is down the
// request stays pending for the next controlReady.
void PhoneControl::deliverPendingRestart()
{
    SessionStore &s = store();
    if (!s.phone().pendingCameraRestart || !s.stream().controlUp())
        return;
    // Cleared before sending, so one request leads to one restart.
    s.phone().pendingCameraRestart = false;
    s.stream().send(liveConfig(true));
    // Replaces the status only if it still says that the camera was not restarted; any newer
    // message is left alone.
    if (s.chat()->statusLine().contains(QStringLiteral("镜头未重启"))) {
        const QString tier = ClarityTier::canonical(s.records()->settings().clarity);
        s.chat()->setStatusLine(QStringLiteral("已生效：手机有线画面，") + tier + QStringLiteral(" 长边 ")
               + QString::number(PreviewFit::longSide(tier)));
    }
}

// Sends the model settings over the cable once the gate allows it. The checks run from the general
// to the particular: feature on, control up, control by cable, key ready, not yet sent. Only the
// "hello" trigger traces why one of the first three failed.
void PhoneControl::pushModelKeyIfNeeded(const QString &trigger)
{
    SessionStore &s = store();
    ModelKeyPushGate &gate = s.modelKeyPushGate();
    const bool hello = trigger == QStringLiteral("hello");
    // The gate hands out the right to log a skip, so repeated hellos do not each leave a line.
    const auto skip = [&gate](const QString &reason) {
        if (gate.claimSkipLog())
            LiveProof::status(ModelKeyPush::skipLog(reason));
    };
    if (!ModelKeyPush::isEnabled(s.env())) {
        if (hello)
            skip(QStringLiteral("disabled"));
        return;
    }
    if (!s.stream().controlUp()) {
        if (hello)
            skip(QStringLiteral("no-control"));
        return;
    }
    // The key is a secret: only a phone on the cable gets it.
    if (!s.stream().cableControlUp()) {
        if (hello)
            skip(QStringLiteral("wifi"));
        return;
    }
    if (!s.records()->keyReady() || gate.alreadySent())
        return;
    const DeskSettings &settings = s.records()->settings();
    const auto message = ModelKeyPush::payload(Text::trimmed(s.start().apiKey), settings.modelBase, settings.modelName);
    if (message) {
        // The claim is made before the message goes out, and a call that does not get it leaves
        // without sending.
        if (!gate.claimSend())
            return;
        s.stream().send(*message);
        LiveProof::status(ModelKeyPush::sentLog());
        LiveProof::status(QStringLiteral("model_key trigger=") + TraceText::clean(trigger));
        return;
    }
    // One claim covers both the trace and the request to the user, so the status line is not
    // overwritten on each attempt.
    if (!gate.claimSkipLog())
        return;
    LiveProof::status(ModelKeyPush::skipLog(QStringLiteral("empty")));
    if (!s.chat()->statusLine().contains(QStringLiteral("密钥")))
        s.chat()->setStatusLine(QStringLiteral("手机端需要大模型密钥：请在设置里填写后重新连接"));
}

// Follows speech handed to the phone through its acknowledgements. Those with an empty id, or an
// id other than the current one, are ignored, so late answers for earlier speech change nothing.
void PhoneControl::notePhoneSpeakAck(const QString &id, const QString &state, const QString &reason)
{
    SessionStore &s = store();
    auto &speech = s.speech();
    if (id.isEmpty() || !speech.phoneSpeakID || *speech.phoneSpeakID != id)
        return;
    if (state == QStringLiteral("start")) {
        // Marks a new start, which cancels a "stop" still waiting in the delayed check below.
        ++speech.phoneSpeakEpoch;
        s.voice()->setSpeaking(true);
        s.chat()->setStatusLine(QStringLiteral("手机播放中…"));
        LiveProof::status(QStringLiteral("speak phone ack=start"));
    } else if (state == QStringLiteral("done") || state == QStringLiteral("end")) {
        // With the id gone, further acknowledgements for this speech no longer match, and the
        // pending stop and timeout checks fall through as well.
        speech.phoneSpeakID.reset();
        s.voice()->setSpeaking(false);
        s.voice()->setSpeakingID(std::nullopt);
        s.chat()->setStatusLine(QStringLiteral("手机播放完成"));
        LiveProof::status(QStringLiteral("speak phone ack=done"));
    } else if (state == QStringLiteral("fail")) {
        // The speaking state is left as it is here; what follows a failure is up to the fallback
        // hook.
        const QString why = Text::trimmed(reason);
        LiveProof::status(QStringLiteral("speak phone ack=fail reason=") + (why.isEmpty() ? QStringLiteral("none") : TraceText::clean(why)));
        if (m_hooks.fallBackFromPhoneSpeech)
            m_hooks.fallBackFromPhoneSpeech(QStringLiteral("fail"));
    } else if (state == QStringLiteral("stop")) {
        // A stop is not acted on at once, since playback may start again. If it comes with the
        // epoch at 3 and a start raises that to 4 within 800 ms, the check sees the difference and
        // does nothing.
        const QUuid token = speech.speechToken;
        const qint64 epoch = speech.phoneSpeakEpoch;
        QPointer self(this);
        m_hooks.after(stopCheckDelay, this, [self, id, token, epoch] {
            if (!self)
                return;
            const auto &now = self->store().speech();
            if (now.speechToken != token || now.phoneSpeakID != id || now.phoneSpeakEpoch != epoch)
                return;
            LiveProof::status(QStringLiteral("speak phone ack=stop"));
            if (self->m_hooks.fallBackFromPhoneSpeech)
                self->m_hooks.fallBackFromPhoneSpeech(QStringLiteral("stop"));
        });
    }
}

// Falls back if the phone has not answered within six seconds.
void PhoneControl::armPhoneSpeakWatch(const QUuid &token, const QString &id)
{
    QPointer self(this);
    m_hooks.after(speakWatchDelay, this, [self, token, id] {
        if (!self)
            return;
        SessionStore &s = self->store();
        // The status line serves as proof of an answer: these two texts are the ones
        // notePhoneSpeakAck sets on start and on completion. Changing them there means changing
        // them here, or speech that is playing would be taken for unanswered.
        const QString line = s.chat()->statusLine();
        if (s.speech().speechToken != token || s.speech().phoneSpeakID != id || line == QStringLiteral("手机播放中…")
            || line == QStringLiteral("手机播放完成"))
            return;
        LiveProof::status(QStringLiteral("speak phone ack-timeout"));
        if (self->m_hooks.fallBackFromPhoneSpeech)
            self->m_hooks.fallBackFromPhoneSpeech(QStringLiteral("timeout"));
    });
}

// Passes the report to the master mode first, unchanged, and only then trims and interprets it. An
// empty report goes no further than that.
void PhoneControl::notePhoneMode(const QString &mode)
{
    SessionStore &s = store();
    m_master.notePhoneModeReport(mode);
    const QString m = Text::trimmed(mode);
    if (m.isEmpty())
        return;
    // Modes that say nothing about the board give no value and leave the remembered phone mode
    // untouched.
    if (const auto board = PhoneModeFollow::showsBoard(m)) {
        // Compares the previous mode with the new one, so it must run before phoneMode is
        // overwritten below.
        if (PoseEntry::entersCamera(s.phone().phoneMode, m)) {
            if (m_hooks.armPoseForCameraEntry && m_hooks.armPoseForCameraEntry())
                LiveProof::status(QStringLiteral("pose entry arm reason=camera_report"));
        } else if (*board) {
            s.poseEntry().disarm();
            s.picture().poseEntryFromWatch = false;
        }
        s.phone().phoneMode = m;
    }
    LiveProof::status(QStringLiteral("phone mode ") + TraceText::clean(m) + QStringLiteral(" action=telemetry owner=")
                      + MasterOwners::toString(s.link()->masterOwner()));
    // Right after the user has asked for the camera the phone may still report its old mode;
    // following it would undo the request, so reports are only traced until the window ends.
    if (!beforeNow(s.phone().explicitLaunchUntil))
        m_master.followPhoneReport(m);
}

// Takes one picture of the phone's board: decides whether it counts, raises the board if needed,
// shows the picture and now and then keeps a snapshot. A dropped picture leaves no mark, not even
// in the time of the last frame.
void PhoneControl::noteBoardFrame(const QImage &picture)
{
    SessionStore &s = store();
    auto &phone = s.phone();
    if (beforeNow(phone.boardHoldoffUntil))
        return;
    // With the computer in charge a picture counts only if the board was asked for; otherwise
    // leftover frames would take control back.
    if (s.link()->masterOwner() == MasterOwner::Computer && !phone.wantPhoneBoard) {
        LiveProof::status(QStringLiteral("board frame ignored owner=computer"));
        return;
    }
    const QDateTime now = s.clock().now();
    phone.lastBoardFrameAt = now;
    phone.wantPhoneBoard = true;
    // If nobody is in charge yet, the arriving picture itself settles it in the phone's favour.
    if (s.link()->masterOwner() == MasterOwner::None)
        m_master.adoptPhonePrimary(QStringLiteral("board_frame_confirm"));
    // Stored before the board flag goes up, because boardActiveChanged reads the stored frame as
    // the first picture to show.
    s.link()->setBoardFrame(picture);
    const QString size = QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height());
    // Still down only for the first picture of a board, so the title is set once. A gesture tip
    // being prepared keeps its own line.
    if (!s.link()->phoneBoardActive()) {
        LiveProof::status(QStringLiteral("phone board on ") + size);
        if (!s.hands()->gesturePreparing()) {
            s.chat()->setStatusLine(PhoneBoardChrome::title());
            s.link()->setLinkStatus(s.chat()->statusLine());
        }
    }
    s.link()->setPhoneBoardActive(true);

    QElapsedTimer presenting;
    presenting.start();
    if (m_hooks.presentBoard)
        m_hooks.presentBoard(picture);
    // Nanoseconds to milliseconds with the fraction kept: 2500000 ns gives 2.5.
    const double presentMs = double(presenting.nsecsElapsed()) / 1e6;
    const auto sample = m_latency.note(s.stream().lastPhoneBoardDecodeMs(), presentMs, double(s.clock().monotonicMs()) / 1000.0);
    m_latency.logIfDue(sample);

    if (m_hooks.noteBoardPictureForTip)
        m_hooks.noteBoardPictureForTip();

    // At most one trace and snapshot per gap. With a picture every 33 ms that is every 25th, as 24
    // come to 792 ms and 25 to 825 ms. The time is noted before the write, so a failed snapshot
    // waits its turn too.
    if (now.toMSecsSinceEpoch() - phone.boardJpegAt.toMSecsSinceEpoch() > boardSnapshotGapMs) {
        phone.boardJpegAt = now;
        LiveProof::status(QStringLiteral("board frame ") + size);
        if (!m_hooks.boardSnapshotPath.isEmpty()) {
            // Best effort: a failed encode or write changes nothing.
            QSaveFile file(m_hooks.boardSnapshotPath);
            if (file.open(QIODevice::WriteOnly)) {
                QImageWriter writer(&file, "jpeg");
                writer.setQuality(70);
                // Committed only after a complete encode. Without the commit QSaveFile drops its
                // temporary file and the previous snapshot stays in place.
                if (writer.write(picture))
                    (void)file.commit();
            }
        }
    }
}

// The one place where the board is applied or taken down, whichever path changed the flag. Code
// that wants the board up or down sets the flag and leaves the rest to this.
void PhoneControl::boardActiveChanged()
{
    SessionStore &s = store();
    const bool active = s.link()->phoneBoardActive();
    // Stores the new state and compares it with the old one in one step, so a signal without a
    // real change ends here.
    if (active == std::exchange(m_boardWasActive, active))
        return;
    if (active && s.chat()->chatOpen()) {
        s.chat()->setChatOpen(false);
        LiveProof::status(QStringLiteral("phone board close chat"));
    }
    if (!m_hooks.applyBoard)
        return;
    // The exit callback may be kept for as long as the board is up, so it watches the store and
    // does nothing once that is gone.
    QPointer guard(&s);
    m_hooks.applyBoard(active, s.link()->boardFrame(), [guard] {
        if (!guard)
            return;
        // Closing the board by hand goes through the camera entry, which lowers the flag and so
        // comes back to this handler to take the board down.
        if (auto *connect = guard->controller<PhoneConnect>())
            connect->enterPhoneCamera();
    });
}

// Brings the notice about external screens and the stream's mode context up to date. It runs at
// boot, on each mode tick and after the remembered mode changes.
void PhoneControl::refreshModeBox()
{
    SessionStore &s = store();
    const QList<ScreenSignal> screens = m_hooks.screens ? m_hooks.screens() : QList<ScreenSignal>();
    const QString line = ExternalScreenNotice::line(screens).value_or(QString());
    // Written only on a change, so the frequent ticks do not fill the trace.
    if (line != s.link()->externalNotice()) {
        s.link()->setExternalNotice(line);
        LiveProof::status(line.isEmpty() ? QStringLiteral("external notice off") : QStringLiteral("external notice plain"));
    }
    const DeskSettings &settings = s.records()->settings();
    s.stream().setModeContext({settings.autoModeMenu, settings.defaultMode, settings.lastMode,
                               ExternalScreenNotice::probe(screens),
                               s.stream().usbPictureOpen() || s.link()->phoneBoardActive()});
}

// Carries out a chosen mode: remembers it, announces it, then settles who is in charge and whether
// the board shows. The camera branch comes first and returns; modes that are neither camera nor
// board stop after the announcement.
void PhoneControl::noteModeCommit(const QString &mode, const QString &winner)
{
    SessionStore &s = store();
    LiveProof::status(QStringLiteral("mode commit ") + TraceText::clean(mode) + QStringLiteral(" winner=") + TraceText::clean(winner));
    const bool board = mode == QStringLiteral("master") || mode == QStringLiteral("extended");
    if (board)
        s.phone().masterMenuWon = true;
    // An extended screen is remembered as "master", and other modes leave this empty. After a
    // commit of "extended" with "camera" stored, lastMode becomes "master".
    QString remember;
    if (mode == QStringLiteral("camera") || mode == QStringLiteral("master"))
        remember = mode;
    else if (mode == QStringLiteral("extended"))
        remember = QStringLiteral("master");
    if (!remember.isEmpty() && remember != s.records()->settings().lastMode) {
        s.records()->editSettings([&remember](DeskSettings &d) { d.lastMode = remember; });
        QCoro::connect(s.settingsStore().save(s.settingsForDisk()), this, [](const SettingsStore::Saved &) {});
        // Hands the new lastMode to the stream now instead of at the next tick.
        refreshModeBox();
    }
    status(ModeMenu::enteredToast(mode));
    if (m_hooks.applyOrientation)
        m_hooks.applyOrientation();
    if (mode == QStringLiteral("camera")) {
        m_master.adoptComputerPrimary(QStringLiteral("mode_menu_commit"));
        if (m_hooks.armPoseForCameraEntry && m_hooks.armPoseForCameraEntry())
            LiveProof::status(QStringLiteral("pose entry arm reason=commit"));
        // With no board to take down, the announcement made above stays as the status line.
        if (!s.link()->phoneBoardActive())
            return;
        // Cleared before the flag drops. noteBoardFrame ignores pictures under a computer owner
        // only while the board is not wanted, so a wish left standing would raise it again.
        s.phone().wantPhoneBoard = false;
        s.link()->setPhoneBoardActive(false);
        status(QStringLiteral("电脑主控：回到摄像头画面"));
        return;
    }
    if (!board)
        return;
    const QString target = s.stream().modeLoop() ? s.stream().modeLoop()->boardTarget() : QString();
    // The board appears on another screen, so this side neither changes the owner nor raises its
    // own board. The mode has been remembered all the same.
    if (target == QStringLiteral("duo") || target == QStringLiteral("display")) {
        status(QStringLiteral("手机主控：画面在电视或显示器上"));
        LiveProof::status(QStringLiteral("mode commit ") + TraceText::clean(mode) + QStringLiteral(" board=") + TraceText::clean(target) + QStringLiteral(": not on this Mac"));
        return;
    }
    m_master.adoptPhonePrimary(QStringLiteral("mode_menu_commit"));
    s.phone().wantPhoneBoard = true;
    // Ends a holdoff left by an earlier camera entry; otherwise pictures for the new board could
    // be dropped for up to 25 s.
    s.phone().boardHoldoffUntil = SessionPlain::distantPast();
    // Raised without waiting for a picture, so the board first gets whatever frame the link last
    // stored.
    s.link()->setPhoneBoardActive(true);
    status(PhoneBoardChrome::title());
}

void PhoneControl::status(const QString &text)
{
    store().chat()->setStatusLine(text);
    store().link()->setLinkStatus(text);
}

bool PhoneControl::beforeNow(const QDateTime &until) const
{
    return store().clock().now() < until;
}
