/*
 * Gives the start overlay its session's StartPageModel, or null without a session, and the address
 * of the boot animation.
 */
#include "Guides/StartPageHost.h"

#include "Guides/StartPageModel.h"
#include "Session/SessionStore.h"

#include <QFile>

void StartPageHost::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    m_session = session;
    Q_EMIT sessionChanged();
}

StartPageModel *StartPageHost::model() const
{
    return m_session ? m_session->controller<StartPageModel>() : nullptr;
}

QUrl StartPageHost::bootAnimation()
{
    // The same resource is spelled ":/..." for QFile and "qrc:/..." for a QML URL.
    const QString file = QStringLiteral("/qt/qml/Voze/qml/Start/BootAnimationView.qml");
    return QFile::exists(u':' + file) ? QUrl(QStringLiteral("qrc:") + file) : QUrl();
}

// Compiled here, where the types its properties name are complete.
#include "moc_StartPageHost.cpp"
