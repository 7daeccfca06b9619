/*
 * Tracks one session's chat and works out whether its newest finished reply leaves a chip worth
 * offering. A message change runs readOffered, which asks answerable and signals only when the
 * result flips, so streaming text does not stir QML at each step. Taps are handed to the session's
 * PlainTalkActions and do nothing without a session or that controller.
 */
#include "PlainTalkChipsState.h"

#include "Chat/ChatPlain.h"
#include "Composer/PlainTalk.h"
#include "Drawer/PlainTalkActions.h"
#include "Session/SessionStore.h"

void PlainTalkChipsState::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    // Without this the previous chat would go on driving readOffered after the switch.
    if (m_session)
        disconnect(m_session->chat(), nullptr, this, nullptr);
    m_session = session;
    if (m_session)
        connect(m_session->chat(), &ChatState::messagesChanged, this, &PlainTalkChipsState::readOffered);
    // Read before sessionChanged goes out, so a listener finds the flag already matching the new
    // session.
    readOffered();
    Q_EMIT sessionChanged();
}

void PlainTalkChipsState::readOffered()
{
    const bool offered = !m_session || answerable(m_session->chat()->messages());
    if (offered == m_offered)
        return;
    m_offered = offered;
    Q_EMIT offeredChanged();
}

bool PlainTalkChipsState::answerable(const QList<ChatMessage> &messages)
{
    // Newest first. The pupil's lines and a reply still streaming are passed over, so the last
    // finished reply decides meanwhile.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->role != ChatRole::Assistant || it->streaming)
            continue;
        const ChatPlain::ReplyKind kind = it->failureLine ? ChatPlain::ReplyKind::Failure : ChatPlain::ReplyKind::Unknown;
        const bool failure = ChatPlain::retryable(it->text, kind);
        // A tip or another notice of the desk's own says nothing of what answers.
        if (it->local && !failure)
            continue;
        return !failure || ChatPlain::retryHelps(it->text);
    }
    // An empty chat, or one without a finished reply, has nothing against asking.
    return true;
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
