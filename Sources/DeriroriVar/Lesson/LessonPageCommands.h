#pragma once
#include "Session/SessionController.h"

#include <QString>

// Steers the open lesson or animation page: zoom and pan from phone gestures or the page's
// own footer come here as scripts for the web view.
class LessonPageCommands : public SessionController {
    Q_OBJECT
public:
    using SessionController::SessionController;

    // Hands the script to the web view, which runs each one exactly once (the token moves
    // on every call, so the same script twice runs twice). Dropped, not queued, while no page
    // is open.
    Q_INVOKABLE void runVisualPage(const QString &script);

    // How much of a script the trace keeps.
    static constexpr qsizetype tracedCharacters = 48;
};
