#pragma once
#include "Board/BoardViewState.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class SessionStore;

// A view state of one part of the board: it reads the board's own state and, through it, the
// session, follows the published values it shows and reads them all again when one moves or
// the board gets another session. Main thread.
class BoardPart : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(BoardViewState *board READ board WRITE setBoard NOTIFY boardChanged)
public:
    using QObject::QObject;

    [[nodiscard]] BoardViewState *board() const { return m_board; }
    void setBoard(BoardViewState *board);

Q_SIGNALS:
    void boardChanged();

protected:
    [[nodiscard]] SessionStore *session() const;
    // The board's own signals to follow; they go with the board.
    virtual void followBoard(BoardViewState &board);
    // The session's signals to follow, through on(); they go with the session.
    virtual void followSession(SessionStore &session);
    virtual void refresh();

    template <typename Sender, typename Signal>
    void on(Sender *sender, Signal signal)
    {
        m_watching.append(connect(sender, signal, this, [this] { refresh(); }));
    }

private:
    void watch();

    QPointer<BoardViewState> m_board;
    QList<QMetaObject::Connection> m_watching;
};
