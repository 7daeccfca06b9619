#pragma once
#include "Records/ChatMessage.h"
#include "Session/AnswerReveal.h"

// A bubble of role showing all of its text, as a finished answer or a question does.
inline ChatMessage said(ChatRole role, const QString &text)
{
    ChatMessage m;
    m.role = role;
    m.text = text;
    m.revealCount = AnswerReveal::characters(text);
    return m;
}
