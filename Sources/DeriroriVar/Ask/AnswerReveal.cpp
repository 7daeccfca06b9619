/*
 * Moves the visible part of assistant and parent bubbles forward in timed steps. A transcript
 * change marks the waiting list stale; armReveal or the next tick then scans the transcript again,
 * and later ticks walk only that list and raise revealCount through ChatState::editMessage. Code
 * that changes a bubble has to call armReveal afterwards, because the change signal marks the list
 * but starts no timer.
 */
#include "AnswerReveal.h"

#include "Chat/ChatPlain.h"
#include "Session/ChatState.h"
#include "Support/Text.h"

AnswerReveal::AnswerReveal(ChatState &chat, QObject *parent)
    : QObject(parent)
    , m_chat(chat)
{
    m_timer.setInterval(ChatPlain::revealInterval);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AnswerReveal::tickReveal);
    // Without the m_editing check, a step that tickReveal takes itself would mark the list stale
    // and cost a full scan on the next tick.
    connect(&m_chat, &ChatState::messagesChanged, this, [this] {
        if (!m_editing)
            m_stale = true;
    });
}

qsizetype AnswerReveal::characters(const QString &raw)
{
    return Text::graphemeCount(ChatPlain::sanitize(raw));
}

qsizetype AnswerReveal::characters(const ChatMessage &message)
{
    const PlainText *made = message.plainMade();
    return made ? made->characters : characters(message.text);
}

// Leaves revealCount alone, so text added at the end is written out from where the bubble already
// stands.
qsizetype AnswerReveal::setText(ChatMessage &message, const QString &raw)
{
    const auto plain = std::make_shared<const PlainText>(PlainText::of(raw));
    message.text = plain->raw;
    message.plainAhead.made = plain;
    return plain->characters;
}

qsizetype AnswerReveal::shownLength(const ChatMessage &message)
{
    auto found = m_cache.find(message.id);
    if (found != m_cache.end() && found->raw == message.text)
        return found->characters;
    const qsizetype count = characters(message);
    m_cache.insert(message.id, {message.text, count});
    return count;
}

void AnswerReveal::rescan()
{
    // With 10 messages the cache is emptied once it holds more than 36 entries (10 * 2 + 16); the
    // loop below fills it again.
    const QList<ChatMessage> &messages = m_chat.messages();
    // Bubbles that left the transcript leave the cache too.
    if (m_cache.size() > messages.size() * 2 + 16)
        m_cache.clear();
    m_waiting.clear();
    for (qsizetype row = 0; row < messages.size(); ++row) {
        // Compared with != so that a bubble showing more than its text holds is listed too; the
        // tick then clamps it.
        const ChatMessage &m = messages[row];
        if (m.role != ChatRole::User && m.revealCount != shownLength(m))
            m_waiting.append({m.id, row});
    }
    m_stale = false;
}

qsizetype AnswerReveal::rowOf(const QUuid &id, qsizetype hint) const
{
    const QList<ChatMessage> &messages = m_chat.messages();
    if (hint < messages.size() && messages[hint].id == id)
        return hint;
    for (qsizetype row = 0; row < messages.size(); ++row) {
        if (messages[row].id == id)
            return row;
    }
    return -1;
}

void AnswerReveal::armReveal()
{
    rescan();
    bool waiting = false;
    for (const Waiting &w : std::as_const(m_waiting)) {
        const ChatMessage &m = m_chat.messages()[w.row];
        waiting = waiting || m.revealCount < shownLength(m);
    }
    if (!waiting)
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
}

void AnswerReveal::tickReveal()
{
    if (m_stale)
        rescan();
    bool advanced = false;
    QList<Waiting> still;
    m_editing = true;
    for (Waiting w : std::as_const(m_waiting)) {
        w.row = rowOf(w.id, w.row);
        if (w.row < 0)
            continue;
        const qsizetype count = shownLength(m_chat.messages()[w.row]);
        // Negative when the text shrank: 10 characters with 12 shown gives -2, so next becomes 10
        // and advanced stays false.
        const qsizetype waiting = count - m_chat.messages()[w.row].revealCount;
        if (waiting == 0)
            continue;
        // A text that became shorter than what shows is clamped; that is no step forward.
        const qsizetype next = waiting > 0 ? m_chat.messages()[w.row].revealCount + ChatPlain::revealStep(waiting) : count;
        m_chat.editMessage(w.row, [next](ChatMessage &m) { m.revealCount = next; });
        if (waiting > 0) {
            advanced = true;
            if (next < count)
                still.append(w);
        }
    }
    m_editing = false;
    m_waiting = still;
    if (!advanced)
        m_timer.stop();
}
