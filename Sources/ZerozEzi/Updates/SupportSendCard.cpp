/*
 * Runs a card's sends by number: start hands out a generation, and settle or expire changes the
 * paint only while that generation is the newest and still sending; either one ends the sending,
 * so the second to arrive is dropped.
 */
#include "Updates/SupportSendCard.h"

#include "Support/Text.h"

quint64 SupportSendCard::start(const QString &message, const QString &adminEmail)
{
    if (Text::trimmed(message).isEmpty()) {
        // Sending and the generation stay untouched, so a send already under way can still settle.
        m_paint.ok = false;
        m_paint.note = SupportSendMachine::emptyMessageNote;
        return 0;
    }
    ++m_generation;
    m_paint = {true, false, SupportSendMachine::sendingNote(adminEmail)};
    return m_generation;
}

bool SupportSendCard::accepts(quint64 generation) const
{
    // Only the newest send, and only its first answer: the other racer lost.
    return generation != 0 && generation == m_generation && m_paint.sending;
}

void SupportSendCard::settle(quint64 generation, bool ok, const QString &note)
{
    if (accepts(generation))
        m_paint = SupportSendMachine::paint(ok, note);
}

void SupportSendCard::expire(quint64 generation)
{
    if (accepts(generation))
        m_paint = SupportSendMachine::timeoutPaint();
}
