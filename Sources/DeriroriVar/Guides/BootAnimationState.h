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

// The boot animation's end, exactly once: at the page's first message, 2.7 s after the page's
// view was made (once the window has shown its first frame, however late that comes), or on
// the next turn when there is no page to show. Every end runs from a queued turn, never inside
// the web view's callback. Main thread.
class BootAnimationState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QUrl page READ page NOTIFY sessionChanged)
    Q_PROPERTY(bool hasPage READ hasPage NOTIFY sessionChanged)
    Q_PROPERTY(bool done READ isDone NOTIFY finished)
    // The window has shown its first frame: the animation plays from here.
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playingChanged)
    Q_PROPERTY(QColor background READ background CONSTANT)
public:
    using QObject::QObject;

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    [[nodiscard]] QUrl page() const { return pageOrNone().value_or(QUrl()); }
    [[nodiscard]] bool hasPage() const { return pageOrNone().has_value(); }
    [[nodiscard]] bool isDone() const { return m_done; }
    [[nodiscard]] bool isPlaying() const { return m_playing; }
    [[nodiscard]] static QColor background() { return QColor::fromRgbF(0.043f, 0.071f, 0.125f); }

    // The view is made; shown: whether a web view shows the page (false also when the process
    // has no web engine).
    Q_INVOKABLE void begin(bool shown);
    // Any message from the page, whatever its body.
    Q_INVOKABLE void pageMessage();
    // playing comes up once item's window has put a frame on screen, and pageDue once the
    // desk's own mark has played from there (BootPage::markRun): the web engine's start holds
    // the main thread for a moment, and neither the window's first frame nor the mark's frames
    // wait for it.
    Q_INVOKABLE void pageAfterFrame(QQuickItem *item);

    inline static const QString handlerName = QStringLiteral("rodazaBoot");

Q_SIGNALS:
    void sessionChanged();
    void finished();
    void playingChanged();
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
    bool m_playing = false;
    bool m_pageDue = false;
    QMetaObject::Connection m_frameWatch;
};
