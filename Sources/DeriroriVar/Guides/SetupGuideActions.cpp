/*
 * Shows the setup guide at launch, moves it through its steps and ends it. The SheetsState holds
 * the visible flag and the step index, while setupGuideHold in the session's start state says that
 * the guide is only hidden behind the settings window. A step's button either advances or sets the
 * hold and opens settings; when settings close, resumeSetupGuideIfHeld brings the guide back at
 * the same step. Dismissing writes the marker file under the store's root, which
 * SetupGuide::needed consults before the guide is shown or resumed.
 */
#include "SetupGuideActions.h"

#include "Guides/SetupGuide.h"
#include "Session/SessionStore.h"
#include "Support/LiveProof.h"

#include <QPointer>
#include <QTimer>

void SetupGuideActions::bootStep(BootStep step)
{
    if (step == BootStep::SetupGuide)
        presentSetupGuideIfNeeded();
}

QString SetupGuideActions::markerPath() const
{
    return store().root() + u'/' + SetupGuide::fileName;
}

void SetupGuideActions::presentSetupGuideIfNeeded()
{
    SheetsState &sheets = *store().sheets();
    // The hold counts as being on show: without it, a second call while settings are open would
    // restart the guide at step 0.
    if (!SetupGuide::needed(markerPath()) || sheets.showSetupGuide() || store().start().setupGuideHold)
        return;
    sheets.setSetupGuideIndex(0);
    sheets.setShowSetupGuide(true);
    LiveProof::appendLocked(QStringLiteral("status setup guide show\n"));
}

void SetupGuideActions::setupGuideAct()
{
    SheetsState &sheets = *store().sheets();
    const SetupGuide::Step &step = SetupGuide::step(int(sheets.setupGuideIndex()));
    if (step.advances) {
        setupGuideAdvance();
        return;
    }
    if (!step.settingsTab)
        return;
    // Set before the guide hides, so hidden without a hold means that no return is due.
    store().start().setupGuideHold = true;
    sheets.setSettingsTab(*step.settingsTab);
    sheets.setShowSetupGuide(false);
    LiveProof::appendLocked(QStringLiteral("status setup guide action tab=%1\n").arg(*step.settingsTab));
    // The guide sheet is gone before the settings window shows.
    QTimer::singleShot(0, this, [this] { store().sheets()->setShowSettings(true); });
}

void SetupGuideActions::setupGuideAdvance()
{
    SheetsState &sheets = *store().sheets();
    // With three steps, index 1 moves on to 2, and the next press finishes.
    if (sheets.setupGuideIndex() >= SetupGuide::steps().size() - 1) {
        dismissSetupGuide(QStringLiteral("done"));
        return;
    }
    sheets.setSetupGuideIndex(sheets.setupGuideIndex() + 1);
}

void SetupGuideActions::dismissSetupGuide(const QString &reason)
{
    store().start().setupGuideHold = false;
    // A marker that cannot be written only means the guide shows again next time.
    (void)SetupGuide::markDone(markerPath());
    store().sheets()->setShowSetupGuide(false);
    LiveProof::appendLocked(QStringLiteral("status setup guide ") + reason + u'\n');
}

void SetupGuideActions::resumeSetupGuideIfHeld()
{
    if (!store().start().setupGuideHold)
        return;
    if (!SetupGuide::needed(markerPath())) {
        store().start().setupGuideHold = false;
        return;
    }
    // The settings window has gone before the guide comes back.
    QTimer::singleShot(0, this, [this] {
        // Checked again, since the guide may have been dismissed or settings reopened in the
        // meantime. In the second case the hold stays set for the next close.
        if (!store().start().setupGuideHold || store().sheets()->showSettings())
            return;
        store().sheets()->setShowSetupGuide(true);
        store().start().setupGuideHold = false;
    });
}
