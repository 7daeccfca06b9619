#pragma once
#include "Ask/AnswerReveal.h"
#include "Records/ChatMessage.h"

// A bubble of role showing all of its text, as a finished answer or a question does.
inline ChatMessage said(ChatRole role, const QString &text)
{
    ChatMessage m;
    m.role = role;
    m.text = text;
    m.revealCount = AnswerReveal::characters(text);
    return m;
}
