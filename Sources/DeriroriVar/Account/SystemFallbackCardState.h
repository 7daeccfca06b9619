#pragma once
#include "Session/StateProperty.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class SessionStore;

// The weekly key card of the voice-and-models page: the gateway base, the default model, one
// status line of the cached key (read again after every fetch, through the session's
// systemKeyTick) and the button that asks for a fresh key now. Only the key's last four
// characters ever show. Main thread.
class SystemFallbackCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString gatewayBase READ gatewayBase NOTIFY sessionChanged)
    Q_PROPERTY(QString model READ model NOTIFY sessionChanged)
    // Empty until the first read of the key is in.
    STATE_PROPERTY(QString, statusText, setStatusText)
    // The status says no key is held: drawn muted rather than green.
    Q_PROPERTY(bool missing READ missing NOTIFY statusTextChanged)

public:
    explicit SystemFallbackCardState(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    [[nodiscard]] QString gatewayBase() const;
    [[nodiscard]] static QString model();
    [[nodiscard]] bool missing() const { return m_statusText.contains(u"未获得"); }

    // "重新申请".
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void sessionChanged();

private:
    void reread();

    QPointer<SessionStore> m_session;
    quint64 m_reads = 0; // a slower, older read never replaces a newer one
};
