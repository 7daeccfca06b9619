#pragma once
#include "Session/SessionController.h"

#include <QString>

// The three-step guide shown at launch until it is finished or put off once. A step's button
// may open a settings page; the guide then waits hidden and comes back when the settings
// window closes.
class SetupGuideActions : public SessionController {
    Q_OBJECT
public:
    using SessionController::SessionController;

    void bootStep(BootStep step) override;

    Q_INVOKABLE void presentSetupGuideIfNeeded();
    // The action button of the step on show.
    Q_INVOKABLE void setupGuideAct();
    // The forward button; finishes the guide at the last step.
    Q_INVOKABLE void setupGuideAdvance();
    // "done", "later" or "esc": the guide will not show again.
    Q_INVOKABLE void dismissSetupGuide(const QString &reason);
    // The settings window closed: the guide held for it shows again.
    Q_INVOKABLE void resumeSetupGuideIfHeld();

    [[nodiscard]] QString markerPath() const;
};
