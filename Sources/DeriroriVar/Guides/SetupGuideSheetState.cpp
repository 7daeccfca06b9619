/*
 * Feeds the setup guide sheet with the texts of the session's current step and passes its button
 * presses to SetupGuideActions. The step itself lives in the session's SheetsState; a change of
 * its index arrives as stepChanged, on which the text properties are read again through index().
 */
#include "Guides/SetupGuideSheetState.h"

#include "Guides/SetupGuide.h"
#include "Guides/SetupGuideActions.h"
#include "Session/SessionStore.h"
#include "Views/SessionFollow.h"

#include <algorithm>

void SetupGuideSheetState::setSession(SessionStore *session)
{
    // Nothing is announced when rebind reports no change. Otherwise stepChanged follows as well,
    // since the new session may stand at another step.
    if (!SessionFollow::rebind(this, m_session, session, &SessionStore::sheets, &SetupGuideSheetState::stepChanged,
                               &SheetsState::setupGuideIndexChanged))
        return;
    Q_EMIT sessionChanged();
    Q_EMIT stepChanged();
}

int SetupGuideSheetState::index() const
{
    // Without a session the texts are those of step 0. The clamp comes before the narrowing to
    // int, so a huge index cannot wrap: with three steps, 10 reads as 3 and -7 as -1.
    if (!m_session)
        return 0;
    // Far out of range reads as the nearest step, as the step lookup clamps.
    return int(std::clamp<qint64>(m_session->sheets()->setupGuideIndex(), -1, SetupGuide::steps().size()));
}

QString SetupGuideSheetState::title() const
{
    return SetupGuide::step(index()).title;
}

QString SetupGuideSheetState::body() const
{
    return SetupGuide::step(index()).body;
}

QString SetupGuideSheetState::action() const
{
    return SetupGuide::step(index()).action;
}

QString SetupGuideSheetState::trailing() const
{
    return SetupGuide::trailingTitle(index());
}

QString SetupGuideSheetState::later()
{
    return SetupGuide::laterTitle;
}

QString SetupGuideSheetState::windowTitle()
{
    return SetupGuide::windowTitle;
}

double SetupGuideSheetState::minimumWidth()
{
    return SetupGuide::minWidth;
}

void SetupGuideSheetState::act()
{
    // A press without a session, or without its guide controller, does nothing.
    if (auto *guide = m_session ? m_session->controller<SetupGuideActions>() : nullptr)
        guide->setupGuideAct();
}

void SetupGuideSheetState::advance()
{
    if (auto *guide = m_session ? m_session->controller<SetupGuideActions>() : nullptr)
        guide->setupGuideAdvance();
}

void SetupGuideSheetState::putOff()
{
    if (auto *guide = m_session ? m_session->controller<SetupGuideActions>() : nullptr)
        guide->dismissSetupGuide(QStringLiteral("later"));
}

// Compiled here, where the types its properties name are complete.
#include "moc_SetupGuideSheetState.cpp"
