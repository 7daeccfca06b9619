#pragma once
#include "Session/SessionStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the version page and the system page's version card show: the product, the release,
// its build and its change log; and the card's replay of the opening guide. The texts do not
// change while the desk runs.
class VersionPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString productName READ productName CONSTANT)
    // "版本 0.8.75"
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    // "构建日期 2026-11-15"
    Q_PROPERTY(QString buildDateLine READ buildDateLine CONSTANT)
    // "构建号 64"
    Q_PROPERTY(QString buildNumberLine READ buildNumberLine CONSTANT)
    // The packed change log of this release, or "更新日志没有打进安装包。".
    Q_PROPERTY(QString changelog READ changelog CONSTANT)
    // The settings tab of the page, which the system page's card opens.
    Q_PROPERTY(int pageTab READ pageTab CONSTANT)
    // The system page's version card.
    Q_PROPERTY(QString cardTitle READ cardTitle CONSTANT)
    Q_PROPERTY(QString cardBody READ cardBody CONSTANT)
    Q_PROPERTY(QString infoButton READ infoButton CONSTANT)
    Q_PROPERTY(QString replayButton READ replayButton CONSTANT)
    // The brand mark's view file when it is built, else empty.
    Q_PROPERTY(QString brandMarkFile READ brandMarkFile CONSTANT)
public:
    explicit VersionPageModel(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    [[nodiscard]] static QString productName();
    [[nodiscard]] static QString versionLine();
    [[nodiscard]] static QString buildDateLine();
    [[nodiscard]] static QString buildNumberLine();
    [[nodiscard]] QString changelog() const;
    [[nodiscard]] static QString brandMarkFile();
    [[nodiscard]] static int pageTab();
    [[nodiscard]] static QString cardTitle();
    [[nodiscard]] static QString cardBody();
    [[nodiscard]] static QString infoButton();
    [[nodiscard]] static QString replayButton();

    // Closes the settings window; the opening guide plays a moment later.
    Q_INVOKABLE void replayOpeningGuide();

Q_SIGNALS:
    void sessionChanged();

private:
    QPointer<SessionStore> m_session;
    QString m_changelog;
};
