/*
 * Works out what a chat bubble shows from its raw text and the number of characters already
 * revealed. reveal() holds the rules and takes text that is sanitised already; the three short
 * queries sanitise and count anew on each call, so a caller that asks often keeps both values and
 * calls reveal() itself. Counts are graphemes of the sanitised text, not of the raw one.
 */
#include "Records/ChatMessage.h"

#include "Support/Text.h"

PlainText PlainText::of(const QString &raw)
{
    PlainText plain{raw, ChatPlain::sanitize(raw)};
    plain.characters = Text::graphemeCount(plain.text);
    return plain;
}

const PlainText *ChatMessage::plainMade() const
{
    const PlainText *made = plainAhead.made.get();
    // Mostly the very same string, shared; a text equal but made apart counts too.
    return made && made->raw.size() == text.size() && (made->raw.constData() == text.constData() || made->raw == text)
        ? made
        : nullptr;
}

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
    // With 5 characters and a revealCount of 2 the body is the first 2; at 5 or more it is the
    // whole text.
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
