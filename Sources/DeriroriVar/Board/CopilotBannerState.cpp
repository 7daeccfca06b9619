/*
 * Keeps the banner in step with the session's records and chat. setSession() binds their change
 * signals to follow(), which rebuilds the cached face and emits changed(); colours and labels are
 * then read from that face, but wanted(), title() and message() go straight to the records. Button
 * presses go to the copilot actions, if the session has them.
 */
#include "Board/CopilotBannerState.h"

#include "Board/CopilotActions.h"
#include "Session/ChatState.h"
#include "Session/RecordsState.h"
#include "Session/SessionStore.h"
#include "Views/SessionFollow.h"

// The face comes from a blank decision, so the getters have something to return before a session
// is set.
CopilotBannerState::CopilotBannerState(QObject *parent)
    : QObject(parent)
    , m_face(CopilotBannerFace::of({}, 0))
{
}

void CopilotBannerState::setSession(SessionStore *session)
{
    using SessionFollow::hear;
    if (!SessionFollow::rebind(this, m_session, session,
                               hear(&SessionStore::records, &CopilotBannerState::follow,
                                    &RecordsState::copilotDecisionChanged, &RecordsState::copilotElapsedMsChanged),
                               hear(&SessionStore::chat, &CopilotBannerState::follow, &ChatState::visualPageURLChanged,
                                    &ChatState::chatShotChanged)))
        return;
    Q_EMIT sessionChanged();
    // Rebuilt at once, since the new session's decision may have been set before the signals were
    // bound.
    follow();
}

void CopilotBannerState::follow()
{
    AiAutomationCopilot::CopilotDecision decision;
    qint64 elapsed = 0;
    if (m_session) {
        // With no pending decision the blank one stays in place, so the previous face does not
        // linger.
        decision = m_session->records()->copilotDecision().value_or(decision);
        elapsed = m_session->records()->copilotElapsedMs();
    }
    m_face = CopilotBannerFace::of(decision, elapsed);
    // Sent even when the face is equal: wanted, title and message are not part of it and may have
    // changed.
    Q_EMIT changed();
}

bool CopilotBannerState::wanted() const
{
    if (!m_session)
        return false;
    const auto &decision = m_session->records()->copilotDecision();
    const ChatState &chat = *m_session->chat();
    return decision && decision->needNotify && !chat.visualPageURL() && !chat.chatShot();
}

QString CopilotBannerState::title() const
{
    if (!m_session || !m_session->records()->copilotDecision())
        return {};
    return m_session->records()->copilotDecision()->userTitle;
}

QString CopilotBannerState::message() const
{
    if (!m_session || !m_session->records()->copilotDecision())
        return {};
    return m_session->records()->copilotDecision()->userMessage;
}

void CopilotBannerState::act()
{
    if (auto *copilot = m_session ? m_session->controller<CopilotActions>() : nullptr)
        copilot->applyCopilotAction();
}

void CopilotBannerState::dismiss()
{
    if (auto *copilot = m_session ? m_session->controller<CopilotActions>() : nullptr)
        copilot->dismissCopilotBanner();
}

// Compiled here, where the types its properties name are complete.
#include "moc_CopilotBannerState.cpp"
