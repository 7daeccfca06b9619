/*
 * Mirrors the chat's pending picture for a row in the drawer: it keeps the decoded thumbnail,
 * while caption and visibility are read from the chat on demand. follow subscribes to the chat,
 * pendingChanged refreshes the thumbnail, and the two buttons go to session controllers.
 */
#include "Drawer/PendingShotRow.h"

#include "Capture/FalseTouch.h"
#include "Composer/PendingShotState.h"
#include "Drawer/ChatActions.h"
#include "Gestures/FalseTouchSample.h"
#include "Session/SessionStore.h"

void PendingShotRow::follow(SessionStore *session)
{
    if (m_session)
        disconnect(m_session->chat(), nullptr, this, nullptr);
    m_session = session;
    if (m_session)
        connect(m_session->chat(), &ChatState::pendingShotChanged, this, &PendingShotRow::pendingChanged);
    // Takes over the state the new session already has; with no session this clears the thumbnail.
    pendingChanged();
}

void PendingShotRow::pendingChanged()
{
    const QByteArray jpeg = m_session ? m_session->chat()->pendingShot().jpeg : QByteArray();
    // Decoded once per staged picture, not on every change of the state around it.
    if (jpeg != m_jpeg || jpeg.isEmpty()) {
        // The bytes are remembered even when they do not decode, so a bad picture is not tried
        // again on each change.
        m_jpeg = jpeg;
        m_thumbnail = jpeg.isEmpty() ? QImage() : QImage::fromData(jpeg);
    }
    Q_EMIT changed();
}

bool PendingShotRow::shown() const
{
    return m_session && m_session->chat()->pendingShot().showsRow();
}

QString PendingShotRow::caption() const
{
    return m_session ? m_session->chat()->pendingShot().caption() : QString();
}

QSizeF PendingShotRow::thumbnailSize() const
{
    return hasThumbnail() ? fitted(m_thumbnail.size()) : QSizeF();
}

QString PendingShotRow::removeTitle()
{
    return PendingShotState::removeTitle;
}

QString PendingShotRow::falseTouchID()
{
    return FalseTouchSample::pendingID;
}

QSizeF PendingShotRow::fitted(const QSizeF &picture)
{
    // An empty size has no shape to keep.
    if (picture.isEmpty())
        return {};
    // The tighter limit decides: 1400 x 1000 becomes 100.8 x 72, and 1600 x 400 becomes 140 x 35.
    // Smaller pictures are enlarged to the limit too.
    return picture.scaled(QSizeF(PendingShotState::thumbMaxWidth, PendingShotState::thumbMaxHeight),
                          Qt::KeepAspectRatio);
}

void PendingShotRow::remove()
{
    if (auto *actions = m_session ? m_session->controller<ChatActions>() : nullptr)
        actions->removePendingShot();
}

void PendingShotRow::markFalseTouch()
{
    if (auto *falseTouch = m_session ? m_session->controller<FalseTouch>() : nullptr)
        falseTouch->markPendingFalseTouch();
}
