#include "Records/ChatMessage.h"

#include "Support/Text.h"

ChatMessage ChatMessage::notice(ChatRole role, const QString &text)
{
    ChatMessage m;
    m.role = role;
    m.text = text;
    m.local = true;
    m.revealCount = Text::graphemeCount(ChatPlain::sanitize(text));
    return m;
}

ChatMessage::Reveal ChatMessage::reveal(const QString &sanitized, qsizetype characters) const
{
    if (role == ChatRole::User)
        return {false, false, sanitized};
    Reveal r;
    r.writing = sanitized.isEmpty() && streaming && revealCount == 0;
    r.cursor = streaming || revealCount < characters;
    if (revealCount >= 1 && !sanitized.isEmpty())
        r.body = revealCount >= characters ? sanitized : Text::graphemePrefix(sanitized, revealCount);
    return r;
}

bool ChatMessage::showsWriting() const
{
    const QString s = ChatPlain::sanitize(text);
    return reveal(s, Text::graphemeCount(s)).writing;
}

bool ChatMessage::showCursor() const
{
    const QString s = ChatPlain::sanitize(text);
    return reveal(s, Text::graphemeCount(s)).cursor;
}

QString ChatMessage::revealedBody() const
{
    const QString s = ChatPlain::sanitize(text);
    return reveal(s, Text::graphemeCount(s)).body;
}
