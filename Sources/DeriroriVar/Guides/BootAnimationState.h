#pragma once
#include "Session/SessionDelay.h"

#include <QColor>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQuickItem;
class QQuickWindow;
class SessionStore;

// The boot animation's end, exactly once: at the page's first message, 2.7 s after the view was
// made, or on the next turn when there is no page to show. Every end runs from a queued turn,
// never inside the web view's callback. Main thread.
class BootAnimationState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QUrl page READ page NOTIFY sessionChanged)
    Q_PROPERTY(bool hasPage READ hasPage NOTIFY sessionChanged)
    Q_PROPERTY(bool done READ isDone NOTIFY finished)
    Q_PROPERTY(QColor background READ background CONSTANT)
public:
    using QObject::QObject;

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    [[nodiscard]] QUrl page() const { return pageOrNone().value_or(QUrl()); }
    [[nodiscard]] bool hasPage() const { return pageOrNone().has_value(); }
    [[nodiscard]] bool isDone() const { return m_done; }
    [[nodiscard]] static QColor background() { return QColor::fromRgbF(0.043f, 0.071f, 0.125f); }

    // The view is made; shown: whether a web view shows the page (false also when the process
    // has no web engine).
    Q_INVOKABLE void begin(bool shown);
    // Any message from the page, whatever its body.
    Q_INVOKABLE void pageMessage();
    // pageDue comes once item's window has put a frame on screen: the web view's engine takes
    // a while to come up and never holds back the window's first frame.
    Q_INVOKABLE void pageAfterFrame(QQuickItem *item);

    inline static const QString handlerName = QStringLiteral("rodazaBoot");

Q_SIGNALS:
    void sessionChanged();
    void finished();
    void pageDue();

private:
    [[nodiscard]] std::optional<QUrl> pageOrNone() const;
    [[nodiscard]] SessionDelay delay() const;
    void finishOnce();
    void awaitFrame(QQuickWindow *window);

    QPointer<SessionStore> m_session;
    bool m_begun = false;
    bool m_done = false;
    bool m_awaitingFrame = false;
    bool m_pageDue = false;
    QMetaObject::Connection m_frameWatch;
};
