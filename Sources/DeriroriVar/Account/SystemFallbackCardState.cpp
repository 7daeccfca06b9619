/*
 * Feeds the weekly key card its gateway base, default model and status line. A new session or a
 * key tick leads to reread, which peeks at the key asynchronously and sets the text; refresh only
 * requests a fetch and does not touch the text itself.
 */
#include "SystemFallbackCardState.h"

#include "Account/SystemPageActions.h"
#include "Chat/LLMDefaults.h"
#include "Clients/SystemFallbackStore.h"
#include "Services/SharedDefaults.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Views/SessionFollow.h"

SystemFallbackCardState::SystemFallbackCardState(QObject *parent) : QObject(parent) {}

void SystemFallbackCardState::setSession(SessionStore *session)
{
    if (!SessionFollow::rebind(this, m_session, session, &SessionStore::records, &SystemFallbackCardState::reread,
                               &RecordsState::systemKeyTickChanged))
        return;
    Q_EMIT sessionChanged();
    reread();
}

QString SystemFallbackCardState::gatewayBase() const
{
    return m_session ? SharedDefaults::systemGatewayBase(m_session->env()) : QString();
}

QString SystemFallbackCardState::model()
{
    return SharedDefaults::defaultLLMModel();
}

void SystemFallbackCardState::reread()
{
    if (!m_session)
        return;
    // Each read takes a number and only the latest may write. If read 4 finishes after read 5 has
    // started, 4 no longer equals m_reads and its result is dropped.
    const quint64 read = ++m_reads;
    QCoro::connect(m_session->services().weeklyKey().peek(), this, [this, read](const WeeklyKeyPeek &peek) {
        if (read != m_reads)
            return;
        setStatusText(LLMDefaults::statusText(peek.key, peek.valid, peek.expiresAt, peek.lastStatus));
    });
}

void SystemFallbackCardState::refresh()
{
    if (auto *actions = m_session ? m_session->controller<SystemPageActions>() : nullptr)
        actions->refreshSystemKey();
}

// Compiled here, where the types its properties name are complete.
#include "moc_SystemFallbackCardState.cpp"
