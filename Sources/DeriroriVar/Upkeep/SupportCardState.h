#pragma once
#include "Session/StateProperty.h"
#include "Updates/SupportSendCard.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class SessionStore;

// The system page's support card, made afresh with the page: the message being written, the
// send under way, and the line under the input with its colour. Only the newest send, and only
// while it is under way, may paint; a send that outlives the page paints nowhere. Main thread.
class SupportCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    STATE_PROPERTY(QString, draft, setDraft)
    Q_PROPERTY(bool sending READ sending NOTIFY paintChanged)
    // Hidden while empty.
    Q_PROPERTY(QString status READ status NOTIFY paintChanged)
    // null while nothing was sent or a send is under way; else whether the last one went out.
    Q_PROPERTY(QVariant ok READ ok NOTIFY paintChanged)
    // ok is null: drawn in the regular weight.
    Q_PROPERTY(bool neutral READ neutral NOTIFY paintChanged)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY paintChanged)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY paintChanged)
    Q_PROPERTY(QString adminEmail READ adminEmail CONSTANT)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(QString placeholder READ placeholder CONSTANT)

public:
    explicit SupportCardState(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);

    [[nodiscard]] bool sending() const { return m_card.paint().sending; }
    [[nodiscard]] QString status() const { return m_card.paint().note; }
    [[nodiscard]] QVariant ok() const;
    [[nodiscard]] bool neutral() const;
    [[nodiscard]] QColor statusColor() const;
    [[nodiscard]] QString buttonTitle() const;
    [[nodiscard]] static QString adminEmail();
    [[nodiscard]] static QString intro();

    // "发送给管理员": a blank message is refused here and sends nothing; otherwise the send
    // runs and this returns at once.
    Q_INVOKABLE void send();

    [[nodiscard]] static QString placeholder() { return QStringLiteral("请输入您遇到的问题或建议内容…"); }

Q_SIGNALS:
    void sessionChanged();
    void paintChanged();

private:
    void finish(quint64 generation, bool sent, const QString &note);

    QPointer<SessionStore> m_session;
    SupportSendCard m_card;
};
