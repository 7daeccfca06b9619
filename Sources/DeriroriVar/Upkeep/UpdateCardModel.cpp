/*
 * Shows the update state kept in the session's records and passes a press on to the session's
 * UpdateControl; the card keeps no update state of its own. Without a session the button has no
 * title and cannot be pressed, and the status is the text for no check yet.
 */
#include "UpdateCardModel.h"

#include "Updates/SystemPageCopy.h"
#include "Upkeep/UpdateControl.h"
#include "Views/SessionFollow.h"

UpdateCardModel::UpdateCardModel(QObject *parent) : QObject(parent) {}

void UpdateCardModel::setSession(SessionStore *session)
{
    if (!SessionFollow::rebind(this, m_session, session, &SessionStore::records, &UpdateCardModel::changed,
                               &RecordsState::updateButtonTitleChanged, &RecordsState::updateNoteChanged))
        return;
    Q_EMIT sessionChanged();
    // The new session's records may already differ from the old ones, so the bound values are read
    // again without waiting for a change there.
    Q_EMIT changed();
}

QString UpdateCardModel::title()
{
    return SystemPageCopy::updateTitle;
}

QString UpdateCardModel::body()
{
    return SystemPageCopy::updateBody;
}

QString UpdateCardModel::buttonTitle() const
{
    return m_session ? m_session->records()->updateButtonTitle() : QString();
}

bool UpdateCardModel::canPress() const
{
    return m_session && m_session->records()->updatePhase() == QLatin1String("idle");
}

QString UpdateCardModel::status() const
{
    const QString note = m_session ? m_session->records()->updateNote() : QString();
    return note.isEmpty() ? notChecked : note;
}

void UpdateCardModel::press()
{
    if (!m_session)
        return;
    if (auto *update = m_session->controller<UpdateControl>())
        update->press();
}
