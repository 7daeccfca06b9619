/*
 * Decides when the opening animation is over and emits finished() once. Only the first begin()
 * counts: it schedules the end with no delay when nothing is shown or there is no page, and in
 * each case after BootPage::fallback, which pageMessage() can forestall. Page and delay come from
 * the session's BootPage, else from the built-in page and the plain timer.
 */
#include "Views/BootAnimationState.h"

#include "Session/BootPage.h"
#include "Session/SessionStore.h"

void BootAnimationState::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    m_session = session;
    Q_EMIT sessionChanged();
}

std::optional<QUrl> BootAnimationState::pageOrNone() const
{
    if (m_session) {
        if (auto *boot = m_session->controller<BootPage>())
            return boot->page();
    }
    return BootPage::builtIn();
}

SessionDelay BootAnimationState::delay() const
{
    if (m_session) {
        if (auto *boot = m_session->controller<BootPage>())
            return boot->delay();
    }
    return SessionDelays::timer();
}

void BootAnimationState::begin(bool shown)
{
    if (m_begun)
        return;
    m_begun = true;
    const SessionDelay after = delay();
    if (!shown || !hasPage())
        after(std::chrono::milliseconds(0), this, [this] { finishOnce(); });
    // Stays scheduled after an earlier end and then does nothing.
    after(BootPage::fallback, this, [this] { finishOnce(); });
}

void BootAnimationState::pageMessage()
{
    delay()(std::chrono::milliseconds(0), this, [this] { finishOnce(); });
}

void BootAnimationState::finishOnce()
{
    if (m_done)
        return;
    // Set before the signal, so a slot that leads back here cannot emit it twice.
    m_done = true;
    Q_EMIT finished();
}
