#pragma once
#include "PhoneLink/PhoneAppLaunch.h"
#include "PhoneLink/PhoneLinkTarget.h"
#include "Session/PhoneHooks.h"
#include "Session/SessionController.h"
#include "Session/SessionDelay.h"
#include "Transport/PhoneWakeLaunch.h"
#include "Transport/USBMux.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// How the session gets the phone link going and wakes the phone app when the link does not
// come up by itself: the automatic connect after launch, the connect kick and the phone
// page's two buttons, the reactions to a phone on the cable, to both ports refused and to a
// silent USB link, automatic launches (three per connect, 8 s apart) with their hints, and
// the way back from the phone's board to the camera. Main thread.
class PhoneConnect : public SessionController
{
    Q_OBJECT
public:
    explicit PhoneConnect(SessionStore &store, PhoneConnectHooks hooks = {});

    void bootStep(BootStep step) override;

    // What usbmuxd and the pick say about the cable. Blocks on the daemon; off the main thread.
    [[nodiscard]] static PhoneProbe probeCable(const USBMux &usb,
                                               const std::function<PhoneLinkTarget(const QStringList &)> &target,
                                               const QString &androidName);

    void scheduleAutoUSBConnect();
    void autoConnectUSBOnLaunch();
    void detectThenConnect(bool reconnect);
    void connectIPhone(bool reconnect);
    void connectOnly();
    void openCameraOnly();
    void noteUSBDevice(bool seen);
    void noteBothPortsRefused();
    void noteSilentPair();
    void considerAutomaticWake(bool listening, const QString &reason);
    void postWakeHint();
    void postWakeTap();
    void acceptWake(const PhoneWakeLaunch::Outcome &outcome, const std::optional<QUuid> &token, bool retry);
    [[nodiscard]] bool autoWakeEnabled() const;
    void enterPhoneCamera();

private:
    [[nodiscard]] bool mayServeByPhone(const QString &source) const;
    // The source rules the automatic connect out: traced with its reason.
    [[nodiscard]] bool sourceSkips() const;
    [[nodiscard]] bool boardCondition() const;
    [[nodiscard]] bool beforeNow(const QDateTime &until) const;
    [[nodiscard]] double secondsSince(const QDateTime &then) const;
    void launch(const PhoneAppLaunch::Request &request, bool automatic,
                std::function<void(const PhoneWakeLaunch::Outcome &)> completion);
    void showLine(const QString &line); // statusLine, then linkStatus

    PhoneConnectHooks m_hooks;
};
