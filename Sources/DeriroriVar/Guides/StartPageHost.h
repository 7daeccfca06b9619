#pragma once
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class SessionStore;
class StartPageModel;

// The start overlay's way to the session's start page, and to the boot animation's view when
// the app carries it. Main thread.
class StartPageHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(StartPageModel *model READ model NOTIFY sessionChanged)
    // "Start/BootAnimationView.qml" under qml/, or empty while the app has none.
    Q_PROPERTY(QUrl bootAnimation READ bootAnimation CONSTANT)
public:
    using QObject::QObject;

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    [[nodiscard]] StartPageModel *model() const;
    [[nodiscard]] static QUrl bootAnimation();

Q_SIGNALS:
    void sessionChanged();

private:
    QPointer<SessionStore> m_session;
};
