#pragma once
#include "Phone/GestureClipNote.h"
#include "Session/SessionController.h"
#include "Session/SessionDelay.h"

#include <optional>

class QKeyEvent;

// Marking gesture clips from the keyboard: F9 right after a gesture fired that was not meant
// marks a false trigger (a second F9 within 5 s undoes it); Shift-F9 marks a gesture that was
// made but not seen. The next-track and fast-forward media keys act as F9. Each mark goes
// into the clip recorder's files and shows a toast for 2.5 s.
class GestureClips : public SessionController {
    Q_OBJECT
public:
    explicit GestureClips(SessionStore &store, SessionDelay after = SessionDelays::timer());

    // None: not a clip key; false: mark a false trigger; true: mark a missed gesture. Function
    // and media keys are traced whatever they are.
    [[nodiscard]] static std::optional<bool> gestureClipKey(const QKeyEvent &event);
    // Always true: the key is taken.
    bool markGestureClip(bool missed);

    [[nodiscard]] GestureClipNote &note() { return *m_note; }
    // Tests run the toast's time on a clock of their own.
    void setDelay(SessionDelay after);

private:
    GestureClipNote *m_note = nullptr;
};
