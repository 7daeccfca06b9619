#pragma once
#include "Session/SessionController.h"
#include "Session/SessionDelay.h"

#include <chrono>

class QKeyEvent;

// Talking by holding a key: the left Alt key, or the left Super key held alone for a quarter
// of a second, opens a listening turn (trigger "key") and its release sends what was heard.
// Both work only while the shortcut map gives "LeftAlt" the action "voice". A Super hold that
// turns into a chord (another key or modifier comes in) ends its turn unsent. The desk's key
// handler routes the keys here. Main thread.
class PushToTalk : public SessionController {
    Q_OBJECT
public:
    explicit PushToTalk(SessionStore &store);
    // Tests run the hold's timer on a clock of their own.
    void setDelay(SessionDelay after) { m_after = std::move(after); }

    // The voice key went down (true) or up (false).
    void holdVoice(bool down);
    // A press or release of the left Super key; never consumes it.
    bool handleCommandHold(const QKeyEvent &event);
    // Another key came in during a Super hold.
    void cancelCommandHold();

    static constexpr std::chrono::milliseconds commandHoldDelay{250};

private:
    [[nodiscard]] bool voiceBound() const;
    void finishOrDrop(bool send);

    SessionDelay m_after = SessionDelays::timer();
};
