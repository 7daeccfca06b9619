#pragma once
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class SessionStore;

// The board as a drop target for files and pictures, with no highlight: a dragged file URL
// or picture of an import type is offered to the session, and the drop counts as taken
// exactly when the session's import takes it.
class BoardDropTarget : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
public:
    explicit BoardDropTarget(QQuickItem *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);

Q_SIGNALS:
    void sessionChanged();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QPointer<SessionStore> m_session;
};
