#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class SessionStore;

// What the setup guide sheet shows of the session's current step (clamped into the three
// steps) and where its three buttons go: the session's setup guide actions. Main thread.
class SetupGuideSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString title READ title NOTIFY stepChanged)
    Q_PROPERTY(QString body READ body NOTIFY stepChanged)
    Q_PROPERTY(QString action READ action NOTIFY stepChanged)
    // "下一步", or "完成" on the last step.
    Q_PROPERTY(QString trailing READ trailing NOTIFY stepChanged)
    // "以后再说"
    Q_PROPERTY(QString later READ later CONSTANT)
    // "开始使用zu"
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
    Q_PROPERTY(double minimumWidth READ minimumWidth CONSTANT)
    Q_PROPERTY(double minimumHeight READ minimumHeight CONSTANT)
public:
    using QObject::QObject;

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString body() const;
    [[nodiscard]] QString action() const;
    [[nodiscard]] QString trailing() const;
    [[nodiscard]] static QString later();
    [[nodiscard]] static QString windowTitle();
    [[nodiscard]] static double minimumWidth();
    [[nodiscard]] static double minimumHeight() { return 280; }

    // The step's action button.
    Q_INVOKABLE void act();
    // The trailing button: the next step, or the guide done on the last.
    Q_INVOKABLE void advance();
    // "以后再说": the guide is done for good.
    Q_INVOKABLE void putOff();

Q_SIGNALS:
    void sessionChanged();
    void stepChanged();

private:
    [[nodiscard]] int index() const;

    QPointer<SessionStore> m_session;
};
