/*
 * Keeps a part tied to its board in two layers: setBoard() swaps the links to the board itself,
 * and watch() swaps those recorded through on() whenever the board or its session changes. watch()
 * ends in refresh() even without a session, so old values get cleared.
 */
#include "Board/BoardPart.h"

#include "Session/SessionStore.h"

void BoardPart::setBoard(BoardViewState *board)
{
    if (m_board == board)
        return;
    if (m_board)
        disconnect(m_board, nullptr, this, nullptr);
    m_board = board;
    if (m_board) {
        connect(m_board, &BoardViewState::sessionChanged, this, &BoardPart::watch);
        followBoard(*m_board);
    }
    watch();
    Q_EMIT boardChanged();
}

SessionStore *BoardPart::session() const
{
    return m_board ? m_board->session() : nullptr;
}

void BoardPart::followBoard(BoardViewState &) {}

void BoardPart::followSession(SessionStore &) {}

void BoardPart::refresh() {}

void BoardPart::watch()
{
    for (const QMetaObject::Connection &c : m_watching)
        disconnect(c);
    m_watching.clear();
    if (SessionStore *s = session())
        followSession(*s);
    refresh();
}
