#pragma once
#include "Records/ChatMessage.h"

#include <QList>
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
    // Something can answer a chip: the newest line is no failure that asking again meets the same
    // way (the vendor refused the ask, no key).
    Q_PROPERTY(bool offered READ offered NOTIFY offeredChanged)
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

    [[nodiscard]] bool offered() const { return m_offered; }
    // Whether something can answer a question asked after these messages: the newest reply
    // (the desk's own notices such as the tips passed over) is no failure that a retry cannot
    // mend.
    [[nodiscard]] static bool answerable(const QList<ChatMessage> &messages);

    Q_INVOKABLE void plainTalk();
    Q_INVOKABLE void exampleTalk();

Q_SIGNALS:
    void sessionChanged();
    void offeredChanged();

private:
    void readOffered();

    QPointer<SessionStore> m_session;
    bool m_offered = true;
};
