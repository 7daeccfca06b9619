/*
 * Gets the phone link running and launches the phone app when the link stays down. The delayed
 * connect at boot, the cable probe, a button press and a phone appearing on the cable can each end
 * in one kick, connectIPhone, which renews the wake token, resets the per-connect counters and
 * sends the live config. Refused ports then lead to automatic launches, whose outcomes count only
 * while that token is current, and a delayed hint tells the user how things stand. Session phone
 * state and the link's busy flag are shared by these steps, so the order in which they are written
 * matters.
 */
#include "Phone/PhoneConnect.h"

#include "Capture/PictureIntake.h"
#include "Guides/ConnectionGuide.h"
#include "Guides/IPhoneLinkGuide.h"
#include "Orientation/OrientationGate.h"
#include "Phone/GesturePreparing.h"
#include "Phone/PhoneControl.h"
#include "PhoneLink/AndroidAdbChargeProbe.h"
#include "PhoneLink/PhoneConnectCopy.h"
#include "PhoneLink/PhoneWake.h"
#include "Platform/LocalUSBCamera.h"
#include "Platform/TraceText.h"
#include "Session/SessionStore.h"
#include "Support/LiveProof.h"
#include "Support/MainThread.h"
#include "Support/Text.h"
#include "Transport/AndroidReverse.h"
#include "Transport/PhonePick.h"

#include <QSettings>

#include <unistd.h>

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Recognises, by prefix, the status lines that say which side is in charge. postWakeTap,
// acceptWake and noteSilentPair leave such a line standing instead of covering it with link news.
bool isOwnerLine(const QString &line)
{
    return line.startsWith(QStringLiteral("手机主控")) || line.startsWith(QStringLiteral("电脑主控"));
}

const QString detectingLine = QStringLiteral("正在检测 USB iPhone…");
constexpr auto autoConnectDelay = std::chrono::milliseconds(800);
constexpr auto wakeHintDelay = std::chrono::milliseconds(4000);
// Length of the window enterPhoneCamera opens, in which board frames are dropped and automatic
// wakes stay away.
constexpr qint64 explicitLaunchSeconds = 25;
// A phone that appears on the cable sooner than this after the last launch does not start another
// kick.
constexpr double appearQuietSeconds = 3.0;
// Least time between two automatic launches of one connect.
constexpr double launchGapSeconds = 8.0;

} // namespace

// Fills only the hooks the caller left empty. The autoWake default has to be set before the launch
// default, because the launch configuration copies that hook.
PhoneConnect::PhoneConnect(SessionStore &store, PhoneConnectHooks hooks)
    : SessionController(store), m_hooks(std::move(hooks))
{
    StreamDesk &stream = store.stream();
    // A listing client of its own, so work off the main thread never touches the desk's.
    std::shared_ptr<const USBMux> lister;
    if (stream.usb()) {
        USBMux::Config listing = stream.usb()->config();
        listing.adbDeviceUp = {}; // read by the channel loop only, and it reads the desk
        lister = std::make_shared<const USBMux>(std::move(listing));
    }
    PhonePick *pick = stream.pick(); // outlives the session
    // Runs with whatever serials the caller has just listed. Without a pick the target is resolved
    // from those serials alone.
    const auto target = [pick](const QStringList &serials) {
        return pick ? pick->currentTarget(serials) : PhoneLinkTarget::resolve(QString(), serials, {});
    };
    if (!m_hooks.probe)
        m_hooks.probe = [lister, target](const QString &androidName) {
            // Without a USB client the probe still gives a usable answer: daemon down, no phone,
            // and the guide line for that case.
            if (!lister)
                return PhoneProbe{{}, IPhoneLinkGuide::line(false, false, QString()), false};
            return probeCable(*lister, target, androidName);
        };
    if (!m_hooks.autoWake)
        m_hooks.autoWake = [] {
            const QSettings settings;
            return PhoneWakeLaunch::autoWakeFlag(settings);
        };
    if (!m_hooks.launch) {
        PhoneWakeLaunch::Config wake = PhoneWakeLaunch::Config::system();
        wake.currentTarget = target;
        wake.iphoneSerials = [lister] { return lister ? lister->usbSerials() : QStringList(); };
        wake.preferredUSBSerial = [lister] {
            return lister ? lister->usbSerialNumber().value_or(QString()) : QString();
        };
        wake.autoWake = m_hooks.autoWake;
        // Held by shared pointer because the hook is copyable: every copy of it then uses the same
        // launcher.
        auto launcher = std::make_shared<const PhoneWakeLaunch>(std::move(wake));
        m_hooks.launch = [launcher](const PhoneAppLaunch::Request &request, bool automatic, QObject *context,
                                    std::function<void(const PhoneWakeLaunch::Outcome &)> completion) {
            launcher->launch(request, automatic, context, std::move(completion));
        };
    }
    if (!m_hooks.applyOrientation)
        m_hooks.applyOrientation = [this] { OrientationGate::apply(this->store()); };
    // The neighbours are looked up when called: some are made after this feature.
    if (!m_hooks.localCameraRunning)
        m_hooks.localCameraRunning = [this] {
            auto *intake = this->store().controller<PictureIntake>();
            return intake && intake->camera().running().has_value();
        };
    if (!m_hooks.clearStaticImport)
        m_hooks.clearStaticImport = [this](bool restoreSample) {
            if (auto *intake = this->store().controller<PictureIntake>())
                intake->clearStaticImport(restoreSample);
        };
    if (!m_hooks.clearGestureTip)
        m_hooks.clearGestureTip = [this] {
            if (auto *tip = this->store().controller<GesturePreparing>())
                tip->clear(false);
        };
    SessionEvents &events = store.events();
    connect(&events, &SessionEvents::usbDevice, this, &PhoneConnect::noteUSBDevice);
    connect(&events, &SessionEvents::bothPortsRefused, this, &PhoneConnect::noteBothPortsRefused);
    connect(&events, &SessionEvents::silentPair, this, &PhoneConnect::noteSilentPair);
}

void PhoneConnect::bootStep(BootStep step)
{
    if (step == BootStep::AutoUSBConnect)
        scheduleAutoUSBConnect();
}

// Settles the cable question in a fixed order: a chosen Android phone first, then an iPhone listed
// by usbmuxd, then the charge-only hint, and last the general guide line. With the daemon up but
// no device the sight is mux up, not seen, empty serial.
PhoneProbe PhoneConnect::probeCable(const USBMux &usb, const std::function<PhoneLinkTarget(const QStringList &)> &target,
                                    const QString &androidName)
{
    const PhoneLinkTarget chosen = target(usb.usbSerials());
    // An Android target returns before the daemon's socket is opened. The mux flag is simply set
    // to true here, so it says nothing about usbmuxd.
    if (chosen.isAndroid()) {
        const QString name = androidName.isEmpty() ? chosen.serial().value_or(QString()) : androidName;
        return {{true, false, QString()}, QStringLiteral("已选中安卓手机 ") + name + QStringLiteral("（数据线），正在使用安卓链路。"), true};
    }
    bool muxUp = false;
    // Opened only to learn whether the daemon answers, and closed at once, since the descriptor
    // belongs to this function. The listing below makes its own request.
    if (auto fd = usb.unixSocket()) {
        muxUp = true;
        ::close(*fd);
        if (const auto device = usb.preferredUSB(usb.listMuxDevices()))
            return {{true, true, device->serial}, IPhoneLinkGuide::line(true, true, device->serial), false};
    }
    // No device was found. A charge-only hint, if there is one, goes before the guide line, and
    // detectThenConnect later reads the chosen text to decide whether to connect at all.
    const QString line = AndroidAdbChargeProbe::chargeOnlyRuntimeHintIfNeeded(QString())
                             .value_or(IPhoneLinkGuide::line(muxUp, false, QString()));
    return {{muxUp, false, QString()}, line, false};
}

void PhoneConnect::scheduleAutoUSBConnect()
{
    // Comes before the arming, so a source that rules the connect out leaves the flag unset and a
    // later call can still arm it.
    if (sourceSkips())
        return;
    SessionPlain::Phone &phone = store().phone();
    if (phone.autoConnectArmed) {
        LiveProof::status(QStringLiteral("auto_usb_connect skip reason=armed"));
        return;
    }
    // Set before anything is queued, so a second call during the wait cannot queue a second
    // connect.
    phone.autoConnectArmed = true;
    LiveProof::status(QStringLiteral("auto_usb_connect schedule source=") + TraceText::clean(store().records()->settings().videoSource));
    QPointer self(this);
    // Counted from when the stream's loops run: on a cold desk they wait for the first adb pass.
    store().stream().whenStarted(this, [self] {
        self->m_hooks.after(autoConnectDelay, self, [self] {
            if (self)
                self->autoConnectUSBOnLaunch();
        });
    });
}

// Repeats the checks made when it was scheduled and adds two, since the user may have connected,
// started a probe or changed the source during the wait.
void PhoneConnect::autoConnectUSBOnLaunch()
{
    SessionStore &s = store();
    if (s.phone().connectSessionActive) {
        LiveProof::status(QStringLiteral("auto_usb_connect skip reason=session_active"));
        return;
    }
    if (s.link()->phoneProbeBusy()) {
        LiveProof::status(QStringLiteral("auto_usb_connect skip reason=probe_busy"));
        return;
    }
    if (sourceSkips())
        return;
    const bool up = s.stream().controlUp();
    LiveProof::status(up ? QStringLiteral("auto_usb_connect boot already_up=1") : QStringLiteral("auto_usb_connect boot"));
    s.link()->setLinkStatus(detectingLine);
    s.chat()->setStatusLine(detectingLine);
    // With control already up the kick goes ahead without reconnectUSB, so a working link is not
    // redialled.
    detectThenConnect(!up);
}

// Probes off the main thread, then either shows why no kick is made or kicks. The busy flag admits
// one probe at a time: it goes up before the work is handed over and comes down on each of the
// three ways out of the reply. A new way out must lower it too, or later probes and both buttons
// stay blocked.
void PhoneConnect::detectThenConnect(bool reconnect)
{
    SessionStore &s = store();
    if (s.link()->phoneProbeBusy())
        return;
    s.link()->setPhoneProbeBusy(true);
    s.link()->setPhoneProbeText(detectingLine);
    const AndroidReverse *android = s.stream().android();
    // Read on the main thread and handed over by value, like the probe hook, so the worker touches
    // neither the desk nor this object.
    const QString androidName = android ? android->state().servingName : QString();
    runOffMain(this, [probe = m_hooks.probe, androidName] { return probe(androidName); },
               [this, reconnect](const PhoneProbe &probe) {
        SessionStore &s = store();
        // An Android phone is served by its own link, so the probe's line is shown and no iPhone
        // kick follows.
        if (probe.android) {
            s.link()->setPhoneProbeText(probe.line);
            s.link()->setLinkStatus(probe.line);
            s.chat()->setStatusLine(probe.line);
            s.link()->setPhoneProbeBusy(false);
            return;
        }
        const QString serial = Text::trimmed(probe.sight.usbSerial);
        LiveProof::status(QStringLiteral("phone_sight mux=") + flag(probe.sight.muxUp) + QStringLiteral(" usb=") + flag(probe.sight.usbSeen)
                          + QStringLiteral(" serial=") + (serial.isEmpty() ? QStringLiteral("none") : TraceText::clean(serial)));
        s.link()->setPhoneProbeText(probe.line);
        // The line itself carries the verdict: if it says the cable is the obstacle, it stays on
        // show and the kick, which would overwrite it, is left out.
        if (ConnectionGuide::holdsTheCable(probe.line)) {
            s.link()->setLinkStatus(probe.line);
            s.chat()->setStatusLine(probe.line);
            LiveProof::status(QStringLiteral("g33_charge_only_hint"));
            s.link()->setPhoneProbeBusy(false);
            return;
        }
        connectIPhone(reconnect);
        // Lowered only after the kick, so an entry that checks the flag cannot start a second
        // connect in the middle of it.
        s.link()->setPhoneProbeBusy(false);
    });
}

// The kick itself: starts a new connect with a fresh token and counters, passes the config on,
// redials if asked and sets the timer for the hint. It does not look at the busy flag, so callers
// check that themselves where it matters.
void PhoneConnect::connectIPhone(bool reconnect)
{
    SessionStore &s = store();
    StreamDesk &stream = s.stream();
    SessionPlain::Phone &phone = s.phone();
    // A kick may find no phone at all: the pupil's imported page stays until a phone's picture
    // really arrives, which ends the import itself. Only pictures already flowing end it here.
    if (m_hooks.clearStaticImport && stream.usbPictureOpen())
        m_hooks.clearStaticImport(false);
    // "Connecting" only with a phone on the cable; otherwise the line says the desk looks and what
    // brings a phone in, so each press shows at once, until the hint's time says none came.
    const QString reach = s.link()->usbDeviceSeen() ? PhoneConnectCopy::connectingLine(stream.linkedPhonePlatform())
                                                    : PhoneConnectCopy::lookingLine;
    s.link()->setLinkStatus(reach);
    s.chat()->setStatusLine(reach);
    phone.wakeAttempt.reset();
    // Anything still under way for an earlier kick, such as its hint timer or a launch result,
    // compares its own copy with this token and drops out.
    phone.wakeToken = QUuid::createUuid();
    phone.connectSessionActive = true;
    // Gives the new connect its full three launches and lets the tap line be posted again.
    phone.wakeTriesThisEdge = 0;
    phone.wakeTapPosted = false;
    // Both states are read before the redial below, which may change them.
    const bool control = stream.controlUp();
    const bool picture = stream.usbPictureOpen();
    stream.beginPhoneWake(control);
    // Built without the restart key, so a kick by itself never asks the phone to restart its
    // camera.
    const QJsonObject config = PhoneControl::liveConfig(s.records()->settings(), false);
    stream.setConfigObject(config);
    // Control being up means the app already answers, so the config and the wake request go over
    // the link and no launch is needed.
    if (control) {
        LiveProof::status(QStringLiteral("phone_wake skip link"));
        stream.send(config);
        stream.send(QJsonObject{{"op", "wake"}});
    } else if (picture) {
        LiveProof::status(QStringLiteral("phone_wake skip link"));
    }
    if (reconnect)
        stream.reconnectUSB();
    // Sent whether or not a redial was asked for. With control up this is a second copy, the first
    // having gone out before the redial.
    stream.send(config);
    LiveProof::status(QStringLiteral("connect_iphone kick"));
    const QUuid token = phone.wakeToken;
    QPointer self(this);
    // Speaks only if this is still the latest kick and neither control nor picture has come up.
    // With kicks at 0 s and 3 s, the check at 4 s finds a newer token and stays silent, and the
    // one at 7 s may speak.
    m_hooks.after(wakeHintDelay, this, [self, token] {
        if (!self)
            return;
        SessionStore &s = self->store();
        if (s.phone().wakeToken == token && !s.stream().controlUp() && !s.stream().usbPictureOpen())
            self->postWakeHint();
    });
}

// Goes straight to the kick with a redial and leaves out the probe, so neither the Android check
// nor the charge-only check can stop it.
void PhoneConnect::connectOnly()
{
    if (store().link()->phoneProbeBusy())
        return;
    store().link()->setPhoneProbeText(QStringLiteral("只连接：建立 USB 控制，不跑检测。"));
    LiveProof::status(QStringLiteral("connect_only"));
    connectIPhone(true);
}

// With control down this is an ordinary kick with a redial. With control up it talks to the
// running app over the existing link and keeps the current wake token and counters.
void PhoneConnect::openCameraOnly()
{
    SessionStore &s = store();
    if (s.link()->phoneProbeBusy())
        return;
    LiveProof::status(QStringLiteral("camera_only"));
    s.link()->setPhoneProbeText(QStringLiteral("只开镜头：唤醒画面推流，不安装、不跑完整检测。"));
    StreamDesk &stream = s.stream();
    if (!stream.controlUp()) {
        connectIPhone(true);
        return;
    }
    const bool picture = stream.usbPictureOpen();
    s.link()->setLinkStatus(picture ? PhoneConnectCopy::stateStreaming : PhoneConnectCopy::stateControl);
    s.chat()->setStatusLine(picture ? QStringLiteral("只开镜头：画面已在推流。") : QStringLiteral("只开镜头：正在打开 iPhone 摄像头…"));
    stream.beginPhoneWake(false);
    stream.setConfigObject(PhoneControl::liveConfig(s.records()->settings(), false));
    // Asks for a camera restart only when no picture flows. The config stored just before lacks
    // the restart key, so the restart stays a single message and not part of what the stream
    // holds.
    stream.send(PhoneControl::liveConfig(s.records()->settings(), !picture));
    stream.send(QJsonObject{{"op", "wake"}});
    if (!picture)
        LiveProof::status(QStringLiteral("phone_wake skip link"));
}

// Acts only when a phone goes from unseen to seen; repeated reports of the same phone do nothing.
// The link's flag is updated even if a later check rules the kick out.
void PhoneConnect::noteUSBDevice(bool seen)
{
    SessionStore &s = store();
    // Must be read before the new value is stored, or the change could not be told.
    const bool old = s.link()->usbDeviceSeen();
    s.link()->setUsbDeviceSeen(seen);
    if (!seen || old || s.stream().usbPictureOpen())
        return;
    if (!mayServeByPhone(s.records()->settings().videoSource))
        return;
    // Leaves a launch just made time to work: 2 s after it a reappearing phone is skipped, from 3
    // s on it gets a new kick.
    if (s.phone().connectSessionActive && secondsSince(s.phone().lastPhoneWakeAt) < appearQuietSeconds) {
        LiveProof::status(QStringLiteral("usb appear skip recent"));
        return;
    }
    if (boardCondition()) {
        LiveProof::status(QStringLiteral("usb appear skip board"));
        return;
    }
    LiveProof::status(QStringLiteral("usb appear wake"));
    connectIPhone(true);
}

// Treats a refusal at both ports as a sign that the app is not listening, and passes this on as a
// reason to launch it. Without an active connect session, or with a source the phone does not
// serve, nothing happens.
void PhoneConnect::noteBothPortsRefused()
{
    SessionStore &s = store();
    if (boardCondition()) {
        LiveProof::status(QStringLiteral("phone_wake skip board"));
        return;
    }
    if (!s.phone().connectSessionActive || !mayServeByPhone(s.records()->settings().videoSource))
        return;
    if (s.stream().controlUp() || s.stream().usbPictureOpen()) {
        LiveProof::status(QStringLiteral("phone_wake skip link"));
        return;
    }
    considerAutomaticWake(false, QStringLiteral("refused"));
}

// Decides whether a refusal leads to a launch. The first three accepted calls of a connect launch
// with try=1, 2 and 3; the next finds the counter at 3 and asks the user to tap instead.
void PhoneConnect::considerAutomaticWake(bool listening, const QString &reason)
{
    SessionStore &s = store();
    SessionPlain::Phone &phone = s.phone();
    // The first matching reason is the one traced: switched off, then link up, then app listening.
    QString skip;
    if (!autoWakeEnabled())
        skip = QStringLiteral("disabled");
    else if (s.stream().usbPictureOpen() || s.stream().controlUp())
        skip = QStringLiteral("link");
    else if (listening)
        skip = QStringLiteral("running");
    if (!skip.isEmpty()) {
        LiveProof::status(QStringLiteral("phone_wake skip ") + skip);
        return;
    }
    // Tested before the gap, so after the third launch the next refusal brings up the tap line at
    // once, even within the 8 s.
    if (phone.wakeTriesThisEdge > 2) {
        postWakeTap();
        return;
    }
    // Applies from the second launch on. The first is not held back, as the stored time may belong
    // to an earlier connect.
    if (phone.wakeTriesThisEdge >= 1 && secondsSince(phone.lastPhoneWakeAt) < launchGapSeconds) {
        LiveProof::status(QStringLiteral("phone_wake skip gap"));
        return;
    }
    // Counted when the launch is asked for, so failed launches use up tries as well.
    ++phone.wakeTriesThisEdge;
    phone.lastPhoneWakeAt = s.clock().now();
    const QUuid token = phone.wakeToken;
    LiveProof::status(QStringLiteral("phone_wake launch try=%1 reason=").arg(phone.wakeTriesThisEdge) + TraceText::clean(reason));
    QPointer self(this);
    launch(PhoneAppLaunch::foreground(), true, [self, token](const PhoneWakeLaunch::Outcome &outcome) {
        // The result counts only while the connect session is active; acceptWake then checks that
        // no newer kick has replaced the token.
        if (self && self->store().phone().connectSessionActive)
            self->acceptWake(outcome, token, false);
    });
}

// Shows what is known once the hint's time is up. The state is checked again here, and a visible
// phone board also suppresses the line.
void PhoneConnect::postWakeHint()
{
    SessionStore &s = store();
    s.stream().claimWakeStatus();
    if (s.stream().controlUp() || s.stream().usbPictureOpen() || s.link()->phoneBoardActive())
        return;
    const SessionPlain::Phone &phone = s.phone();
    // The most specific news wins: a request to tap, then the last launch's reason, then
    // "connecting" if a phone is on the cable, and otherwise that none was found.
    const QString line = phone.wakeTapPosted ? PhoneWake::tapLine
                         : phone.wakeAttempt        ? phone.wakeAttempt->reason
                         : s.link()->usbDeviceSeen() ? PhoneConnectCopy::connectingLine(s.stream().linkedPhonePlatform())
                                                     : PhoneConnectCopy::noPhoneLine;
    s.link()->setLinkStatus(line);
    s.chat()->setStatusLine(line);
}

void PhoneConnect::postWakeTap()
{
    SessionStore &s = store();
    if (s.phone().wakeTapPosted)
        return;
    // Set before the checks below, so the request counts as posted for this connect even if an
    // owner line or the board keeps it off the screen.
    s.phone().wakeTapPosted = true;
    LiveProof::status(QStringLiteral("phone_wake tap"));
    if (isOwnerLine(s.chat()->statusLine()) || s.link()->phoneBoardActive())
        return;
    showLine(PhoneWake::tapLine);
}

// Records and traces a launch result, then shows its reason if nothing more important is on
// display. A call without a token is taken whatever the current token is, as the camera entry
// needs; one with an old token is dropped before it leaves a trace.
void PhoneConnect::acceptWake(const PhoneWakeLaunch::Outcome &outcome, const std::optional<QUuid> &token, bool retry)
{
    SessionStore &s = store();
    if (token && *token != s.phone().wakeToken)
        return;
    s.phone().wakeAttempt = outcome;
    LiveProof::status(QStringLiteral("phone_wake ") + (outcome.ok ? QStringLiteral("ok") : QStringLiteral("fail")) + u' '
                      + PhoneWake::toString(outcome.kind) + QStringLiteral(" retry=") + flag(retry) + QStringLiteral(" device=")
                      + TraceText::clean(outcome.device) + u' ' + TraceText::clean(outcome.reason));
    // The outcome is stored by now, so postWakeHint can still use its reason although it is not
    // shown here.
    if (isOwnerLine(s.chat()->statusLine()) || s.link()->phoneBoardActive() || outcome.kind == PhoneWake::Kind::Disabled)
        return;
    showLine(outcome.reason);
}

// Handles a link that is open but silent. It launches nothing, and the closing trace gives the
// reason: the app counts as running, or automatic waking is off.
void PhoneConnect::noteSilentPair()
{
    SessionStore &s = store();
    if (boardCondition()) {
        LiveProof::status(QStringLiteral("usb silent skip board"));
        return;
    }
    s.stream().beginPhoneWake(true);
    LiveProof::status(QStringLiteral("usb silent redial"));
    if (!isOwnerLine(s.chat()->statusLine()) && !s.stream().usbPictureOpen())
        s.chat()->setStatusLine(QStringLiteral("画面停了，正在重新连接 iPhone 镜头…"));
    LiveProof::status(QStringLiteral("phone_wake skip ") + (autoWakeEnabled() ? QStringLiteral("running") : QStringLiteral("disabled")));
}

bool PhoneConnect::autoWakeEnabled() const
{
    // A setting that was never made counts as on.
    return m_hooks.autoWake().value_or(true);
}

// Hands control back to the computer and asks the phone for its camera. Ownership, the board wish
// and the holdoff are all settled before the board flag drops, so a board frame still on its way
// cannot bring the board back.
void PhoneConnect::enterPhoneCamera()
{
    SessionStore &s = store();
    SessionPlain::Phone &phone = s.phone();
    if (auto *control = s.controller<PhoneControl>())
        control->masterMode().adoptComputerPrimary(QStringLiteral("enter_phone_camera"));
    phone.wantPhoneBoard = false;
    phone.lastBoardFrameAt = SessionPlain::distantPast();
    const QDateTime now = s.clock().now();
    // Two windows of equal length with different readers: this one keeps automatic wakes away and
    // stops PhoneControl following mode reports, the next makes noteBoardFrame drop pictures.
    phone.explicitLaunchUntil = now.addSecs(explicitLaunchSeconds);
    phone.boardHoldoffUntil = now.addSecs(explicitLaunchSeconds);
    // Makes pending hints and launch results of an earlier kick stale. The launch below passes no
    // token, so its own result is still taken.
    phone.wakeToken = QUuid::createUuid();
    phone.lastPhoneWakeAt = now;
    if (m_hooks.clearGestureTip)
        m_hooks.clearGestureTip();
    if (s.link()->phoneBoardActive()) {
        // The change signal reaches PhoneControl::boardActiveChanged, which takes the board down.
        s.link()->setPhoneBoardActive(false);
        LiveProof::status(QStringLiteral("phone board off"));
    }
    // Carries an owner prefix, so acceptWake records the result of the launch below without
    // replacing this line while it stands.
    showLine(QStringLiteral("电脑主控：回到摄像头画面"));
    LiveProof::status(QStringLiteral("phone camera request"));
    if (ModeMenuLoop *menu = s.stream().modeLoop())
        menu->forcePick(QStringLiteral("camera"), double(explicitLaunchSeconds));
    QPointer self(this);
    launch(PhoneAppLaunch::camera(), false, [self](const PhoneWakeLaunch::Outcome &outcome) {
        if (self)
            self->acceptWake(outcome, std::nullopt, false);
        LiveProof::status(QStringLiteral("phone camera launch ok=") + flag(outcome.ok));
    });
    if (m_hooks.applyOrientation)
        m_hooks.applyOrientation();
}

// True for the phone itself and for any source that begins with "cam:".
bool PhoneConnect::mayServeByPhone(const QString &source) const
{
    return source == QStringLiteral("phone") || source.startsWith(QStringLiteral("cam:"));
}

// A "cam:" source counts as the phone's until the local camera is really running; from then on the
// picture has a source and the automatic connect is left out.
bool PhoneConnect::sourceSkips() const
{
    const QString source = store().records()->settings().videoSource;
    if (!mayServeByPhone(source)) {
        LiveProof::status(QStringLiteral("auto_usb_connect skip reason=source"));
        return true;
    }
    if (source.startsWith(QStringLiteral("cam:")) && m_hooks.localCameraRunning && m_hooks.localCameraRunning()) {
        LiveProof::status(QStringLiteral("auto_usb_connect skip reason=usb-camera"));
        return true;
    }
    return false;
}

// True while the board is shown, while it is wanted, and for the 25 s after enterPhoneCamera. In
// all three cases an automatic wake would work against the mode just chosen.
bool PhoneConnect::boardCondition() const
{
    SessionStore &s = store();
    return s.link()->phoneBoardActive() || s.phone().wantPhoneBoard || beforeNow(s.phone().explicitLaunchUntil);
}

bool PhoneConnect::beforeNow(const QDateTime &until) const
{
    return store().clock().now() < until;
}

// Keeps the milliseconds, so 2500 ms gives 2.5. A time in the future gives a negative number,
// which the callers' gap checks treat as recent.
double PhoneConnect::secondsSince(const QDateTime &then) const
{
    return double(then.msecsTo(store().clock().now())) / 1000.0;
}

void PhoneConnect::launch(const PhoneAppLaunch::Request &request, bool automatic,
                          std::function<void(const PhoneWakeLaunch::Outcome &)> completion)
{
    // The application as context: the camera entry traces its result even when the session
    // is gone; completions look for the session themselves.
    QObject *context = QCoreApplication::instance();
    m_hooks.launch(request, automatic, context, std::move(completion));
}

void PhoneConnect::showLine(const QString &line)
{
    store().chat()->setStatusLine(line);
    store().link()->setLinkStatus(line);
}
