#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class SessionStore;

// What the drawer's two plain-talk chips show and do: their titles, tooltips and
// identifiers, and a tap passed on to the session's plain-talk feature, which decides
// everything else. Main thread.
class PlainTalkChipsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString plainTitle READ plainTitle CONSTANT)
    Q_PROPERTY(QString plainHelp READ plainHelp CONSTANT)
    Q_PROPERTY(QString plainID READ plainID CONSTANT)
    Q_PROPERTY(QString exampleTitle READ exampleTitle CONSTANT)
    Q_PROPERTY(QString exampleHelp READ exampleHelp CONSTANT)
    Q_PROPERTY(QString exampleID READ exampleID CONSTANT)
public:
    using QObject::QObject;

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);

    [[nodiscard]] static QString plainTitle();
    [[nodiscard]] static QString plainHelp();
    [[nodiscard]] static QString plainID();
    [[nodiscard]] static QString exampleTitle();
    [[nodiscard]] static QString exampleHelp();
    [[nodiscard]] static QString exampleID();

    Q_INVOKABLE void plainTalk();
    Q_INVOKABLE void exampleTalk();

Q_SIGNALS:
    void sessionChanged();

private:
    QPointer<SessionStore> m_session;
};
