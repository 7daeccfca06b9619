#pragma once
#include "Session/SessionController.h"

#include <QString>

// The small actions behind the phone pad and a few other callers: push-to-talk held on the
// phone (the desk listens itself, or waits for the phone's own text when it may not), dropping
// a voice turn that never started, zooming and panning the open page or drawing, cancelling a
// mouse drawing or box edit, and counting a suspected false trigger
// while the false-touch watch is on. Main thread; all return at once.
class PhonePadActions : public SessionController {
    Q_OBJECT
public:
    explicit PhonePadActions(SessionStore &store);

    Q_INVOKABLE void beginPadVoice();
    Q_INVOKABLE void endPadVoice(bool send);
    // Text the phone recognised itself goes out as a composer message.
    Q_INVOKABLE void acceptPhoneUtterance(const QString &text);
    // proof adds the trace line of a released voice key.
    Q_INVOKABLE void cancelPendingVoice(bool proof);

    Q_INVOKABLE void applyViewZoom(double factor);
    Q_INVOKABLE void applyViewPan(double dx, double dy);
    Q_INVOKABLE void resetChatShotZoom();

    // Whether a mouse drawing or box edit was cancelled.
    Q_INVOKABLE bool cancelPointer();
    Q_INVOKABLE void noteMisTouch();

    // The neighbours' actions the pad takes part in; each does nothing while its owner is absent.
    void stopSpeaking();
    void finishVoice(bool send);
    void sendComposer();

    inline static const QString listenTrigger = QStringLiteral("click");
    inline static const QString keyTrigger = QStringLiteral("key");

private:
    void releasePhoneMicrophone();
    void restoreEnergyBargeIfStillSpeaking();
};
