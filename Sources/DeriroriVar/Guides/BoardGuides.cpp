#include "Guides/BoardGuides.h"

#include "Session/SessionStore.h"
#include "Session/SheetsState.h"

void BoardGuides::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    m_session = session;
    Q_EMIT sessionChanged();
}

void BoardGuides::closeGuide()
{
    if (m_session)
        m_session->sheets()->setShowGuide(false);
}

void BoardGuides::closeKeyboardGuide()
{
    if (m_session)
        m_session->sheets()->setShowKeyboardGuide(false);
}

void BoardGuides::openKeyboardSettings()
{
    if (!m_session)
        return;
    SheetsState &sheets = *m_session->sheets();
    sheets.setShowKeyboardGuide(false);
    sheets.setSettingsTab(keyboardTab);
    sheets.setShowSettings(true);
}

// Compiled here, where the types its properties name are complete.
#include "moc_BoardGuides.cpp"
