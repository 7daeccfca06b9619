#pragma once
#include "Platform/GesturePointer.h"
#include "Session/SessionController.h"
#include "TouchPad/PadCommand.h"
#include "TouchPad/PadGate.h"

#include <functional>

// Where pointer commands go: the system pointer unless a test puts its own in.
struct PadPointer {
    std::function<bool(double dx, double dy)> post;
    std::function<bool(GesturePointer::Button button)> postClick;
    std::function<bool(double dy)> postScroll;

    [[nodiscard]] static PadPointer system();
};

// What the desk does with each command of the phone's touch pad: the drawer, scrolling, the
// system pointer, push-to-talk, text, stopping, reading aloud, gesture drawing, the help card
// and the named follow-ups and page moves. Commands that start a model request pass at most
// once per cooldown. Every command ends with a status line saying what the phone just did.
// Main thread, one command at a time in arrival order.
class GestureApply : public SessionController {
    Q_OBJECT
public:
    explicit GestureApply(SessionStore &store);

    void applyGestureCommand(const PadCommand &command);
    // Closes every open layer (pointer work, gesture drawing, pages, viewers, reading,
    // dictation, the drawer, help, sheets, multi-page capture); whether anything was open.
    Q_INVOKABLE bool closeAllLayers();

    void setPointer(PadPointer pointer) { m_pointer = std::move(pointer); }

private:
    void scroll(double dy);
    void named(const PadCommand &command);
    void status(const QString &text);

    PadGate m_gate;
    PadPointer m_pointer = PadPointer::system();
};
