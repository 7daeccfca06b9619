#pragma once
#include "Session/SessionStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the system page's update card shows and does: its texts, the button that checks or
// upgrades (pressable only while nothing runs) and the status line under it.
class UpdateCardModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY changed)
    Q_PROPERTY(bool canPress READ canPress NOTIFY changed)
    // The last note, or what the button does before any check.
    Q_PROPERTY(QString status READ status NOTIFY changed)
public:
    explicit UpdateCardModel(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    [[nodiscard]] static QString title();
    [[nodiscard]] static QString body();
    [[nodiscard]] QString buttonTitle() const;
    [[nodiscard]] bool canPress() const;
    [[nodiscard]] QString status() const;

    inline static const QString notChecked =
        QStringLiteral("还没有检查。点「检查更新」才会联网查询，不会自动下载。");

    // The upgrade when a version is on offer, else a check.
    Q_INVOKABLE void press();

Q_SIGNALS:
    void sessionChanged();
    void changed();

private:
    QPointer<SessionStore> m_session;
};
