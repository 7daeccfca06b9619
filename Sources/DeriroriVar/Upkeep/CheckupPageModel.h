#pragma once
#include "Checkup/CheckupEngine.h"
#include "Session/SessionStore.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What the checkup page and the system page's checkup card show and do: the rows by group
// with their chip colours and help topics, the start button, the summary once every row is
// settled, and the help pages.
class CheckupPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    // [{id, title, status, detail, color, help}] of the group "电脑" / "手机", in table order;
    // help is the row's help topic, empty when the row has none.
    Q_PROPERTY(QVariantList computerRows READ computerRows NOTIFY changed)
    Q_PROPERTY(QVariantList phoneRows READ phoneRows NOTIFY changed)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool ran READ ran NOTIFY changed)
    Q_PROPERTY(bool finished READ finished NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    // The settings tab of the page, which the system page's card opens.
    Q_PROPERTY(int pageTab READ pageTab CONSTANT)
    // The system page's checkup card.
    Q_PROPERTY(QString cardTitle READ cardTitle CONSTANT)
    Q_PROPERTY(QString cardBody READ cardBody CONSTANT)
    Q_PROPERTY(QString cardButton READ cardButton CONSTANT)
    Q_PROPERTY(QString helpButton READ helpButton CONSTANT)
    Q_PROPERTY(QString helpCaption READ helpCaption CONSTANT)
public:
    explicit CheckupPageModel(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    [[nodiscard]] QVariantList computerRows() const;
    [[nodiscard]] QVariantList phoneRows() const;
    // "正在检测…" while busy, "重新检测" after a run began, else "开始检测".
    [[nodiscard]] QString buttonTitle() const;
    [[nodiscard]] bool busy() const;
    [[nodiscard]] bool ran() const;
    [[nodiscard]] bool finished() const;
    [[nodiscard]] QString summary() const;
    [[nodiscard]] static int pageTab();
    [[nodiscard]] static QString cardTitle();
    [[nodiscard]] static QString cardBody();
    [[nodiscard]] static QString cardButton();
    [[nodiscard]] static QString helpButton();
    [[nodiscard]] static QString helpCaption();

    // A run was started, none is busy, exactly fourteen rows and none pending or running.
    [[nodiscard]] static bool finished(bool ran, bool busy, const QList<CheckRow> &rows);
    // "正常" green, "检测中" yellow, "待检测" and "未检测" muted, "未开启" and "未发现" orange,
    // any other word red.
    [[nodiscard]] static QColor statusColor(const QString &status);

    Q_INVOKABLE void run();
    // The help page of a topic in the browser; "" opens the help centre.
    Q_INVOKABLE void openHelp(const QString &topic);

Q_SIGNALS:
    void sessionChanged();
    void changed();

private:
    [[nodiscard]] QVariantList rowsOf(const QString &group) const;

    QPointer<SessionStore> m_session;
};
