#pragma once
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

// The board's keys come home: when the control that holds the keyboard leaves the screen (the
// drawer closing over its field, a lesson page going), the focus goes back to the home item at
// once. Left in a hidden field, the keys would type into it, so Return and Space would do
// nothing the pupil sees until the board was clicked. Main thread.
class BoardKeyHome : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *home READ home WRITE setHome NOTIFY homeChanged)
public:
    explicit BoardKeyHome(QObject *parent = nullptr);

    [[nodiscard]] QQuickItem *home() const;
    void setHome(QQuickItem *home);

Q_SIGNALS:
    void homeChanged();

private:
    void watchWindow();
    void followFocus();
    void bringHome();

    QPointer<QQuickItem> m_home;
    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_focus;
    QMetaObject::Connection m_windowLink;
    QMetaObject::Connection m_focusLink;
};
