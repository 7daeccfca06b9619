#include "Guides/BootAnimationState.h"

#include "Guides/BootPage.h"
#include "Session/SessionStore.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <utility>

void BootAnimationState::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    m_session = session;
    Q_EMIT sessionChanged();
}

std::optional<QUrl> BootAnimationState::pageOrNone() const
{
    if (m_session) {
        if (auto *boot = m_session->controller<BootPage>())
            return boot->page();
    }
    return BootPage::builtIn();
}

SessionDelay BootAnimationState::delay() const
{
    if (m_session) {
        if (auto *boot = m_session->controller<BootPage>())
            return boot->delay();
    }
    return SessionDelays::timer();
}

void BootAnimationState::begin(bool shown)
{
    if (m_begun)
        return;
    m_begun = true;
    const SessionDelay after = delay();
    if (!shown || !hasPage()) {
        after(std::chrono::milliseconds(0), this, [this] { finishOnce(); });
        after(BootPage::fallback, this, [this] { finishOnce(); });
        return;
    }
    // The web view is made only after the window's first frame, and its 2.7 s run from then:
    // counted from here, a slow start (a loaded machine takes seconds to map the window) used
    // them up before the pupil saw anything. Until that frame nothing is on screen to end.
}

void BootAnimationState::pageMessage()
{
    delay()(std::chrono::milliseconds(0), this, [this] { finishOnce(); });
}

void BootAnimationState::finishOnce()
{
    if (m_done)
        return;
    m_done = true;
    Q_EMIT finished();
}

void BootAnimationState::pageAfterFrame(QQuickItem *item)
{
    if (!item || m_awaitingFrame)
        return;
    if (QQuickWindow *window = item->window()) {
        awaitFrame(window);
        return;
    }
    // Made before it was placed in its window.
    connect(item, &QQuickItem::windowChanged, this, [this](QQuickWindow *window) {
        if (window)
            awaitFrame(window);
    });
}

void BootAnimationState::awaitFrame(QQuickWindow *window)
{
    if (m_awaitingFrame)
        return;
    m_awaitingFrame = true;
    // Emitted on the render thread where there is one; several may be queued by the time the
    // first arrives.
    m_frameWatch = connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            disconnect(m_frameWatch);
            if (std::exchange(m_playing, true) || m_done)
                return;
            Q_EMIT playingChanged();
            // On the wall clock, like the mark's own frames it leaves alone.
            QTimer::singleShot(BootPage::markRun, this, [this] {
                if (std::exchange(m_pageDue, true) || m_done)
                    return;
                // Stays scheduled after an earlier end and then does nothing.
                delay()(BootPage::fallback, this, [this] { finishOnce(); });
                Q_EMIT pageDue();
            });
        },
        Qt::QueuedConnection);
    window->update();
}

// Compiled here, where the types its properties name are complete.
#include "moc_BootAnimationState.cpp"
