#pragma once
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class SessionStore;

// The answer QR sheet's code: the session's QR picture drawn to fit the item, keeping its
// aspect, without smoothing so the modules stay sharp at any scale; nothing while the session
// has no picture. Also the sheet's close, which ends the waiting request. Main thread.
class AnswerQrImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(bool present READ present NOTIFY imageChanged)
    // "请求答案，请求已发出，请让导师扫这个码授权。"
    Q_PROPERTY(QString message READ message CONSTANT)
public:
    explicit AnswerQrImage(QQuickItem *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    [[nodiscard]] bool present() const;
    [[nodiscard]] static QString message();

    // "关闭": the sheet goes, and the gate stops waiting for this request.
    Q_INVOKABLE void close();

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sessionChanged();
    void imageChanged();

private:
    QPointer<SessionStore> m_session;
};
