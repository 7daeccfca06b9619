#include "PlainTalkChipsState.h"

#include "Composer/PlainTalk.h"
#include "Drawer/PlainTalkActions.h"
#include "Session/SessionStore.h"

void PlainTalkChipsState::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    m_session = session;
    Q_EMIT sessionChanged();
}

QString PlainTalkChipsState::plainTitle()
{
    return PlainTalk::chipTitle;
}

QString PlainTalkChipsState::plainHelp()
{
    return PlainTalk::chipHelp;
}

QString PlainTalkChipsState::plainID()
{
    return PlainTalk::chipID;
}

QString PlainTalkChipsState::exampleTitle()
{
    return PlainTalk::exampleTitle;
}

QString PlainTalkChipsState::exampleHelp()
{
    return PlainTalk::exampleHelp;
}

QString PlainTalkChipsState::exampleID()
{
    return PlainTalk::exampleID;
}

void PlainTalkChipsState::plainTalk()
{
    if (auto *talk = m_session ? m_session->controller<PlainTalkActions>() : nullptr)
        talk->plainTalk();
}

void PlainTalkChipsState::exampleTalk()
{
    if (auto *talk = m_session ? m_session->controller<PlainTalkActions>() : nullptr)
        talk->exampleTalk();
}

// Compiled here, where the types its properties name are complete.
#include "moc_PlainTalkChipsState.cpp"
