/*
 * Feeds an update card from the session's records and hands its button press to the session's
 * UpdateControl. Session values are read anew on each call, and changed tells readers to ask again
 * after a new session, button title or note.
 */
#include "UpdateCardModel.h"

#include "Session/UpdateControl.h"
#include "Updates/SystemPageCopy.h"

UpdateCardModel::UpdateCardModel(QObject *parent) : QObject(parent) {}

void UpdateCardModel::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    // Must come before m_session is replaced, or the old records would go on emitting changed
    // here.
    if (m_session)
        disconnect(m_session->records(), nullptr, this, nullptr);
    m_session = session;
    if (m_session) {
        RecordsState *records = m_session->records();
        connect(records, &RecordsState::updateButtonTitleChanged, this, &UpdateCardModel::changed);
        connect(records, &RecordsState::updateNoteChanged, this, &UpdateCardModel::changed);
    }
    Q_EMIT sessionChanged();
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
    // An empty note, or no session at all, shows the notChecked text.
    return note.isEmpty() ? notChecked : note;
}

void UpdateCardModel::press()
{
    if (!m_session)
        return;
    // Without an UpdateControl in the session the press does nothing.
    if (auto *update = m_session->controller<UpdateControl>())
        update->press();
}
