/*
 * Supplies the texts of the version page and the version card, and passes a replay request to the
 * session's OpeningGuideReplay. The change log is prepared once at construction and kept, while
 * the other texts are fetched at each read. Only the replay needs a session; without one, or
 * without that controller, the request does nothing.
 */
#include "VersionPageModel.h"

#include "Guides/OpeningGuideReplay.h"
#include "Support/DeskVersion.h"
#include "Updates/AppChangelog.h"
#include "Updates/ProductFace.h"
#include "Updates/SystemPageContract.h"
#include "Updates/SystemPageCopy.h"

#include <QFile>

VersionPageModel::VersionPageModel(QObject *parent) : QObject(parent), m_changelog(AppChangelog::shown(AppChangelog::text())) {}

void VersionPageModel::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    m_session = session;
    Q_EMIT sessionChanged();
}

QString VersionPageModel::productName()
{
    return ProductFace::name;
}

QString VersionPageModel::versionLine()
{
    return QStringLiteral("版本 ") + DeskVersion::marketing();
}

QString VersionPageModel::buildDateLine()
{
    return QStringLiteral("构建日期 ") + DeskVersion::buildDate;
}

QString VersionPageModel::buildNumberLine()
{
    return QStringLiteral("构建号 ") + DeskVersion::buildNumber();
}

QString VersionPageModel::changelog() const
{
    return m_changelog;
}

QString VersionPageModel::brandMarkFile()
{
    // QFile finds a packed resource by its ":/" path, but QML loads it by URL, so "qrc" is put in
    // front: ":/qt/qml/…" becomes "qrc:/qt/qml/…".
    const QString file = QStringLiteral(":/qt/qml/Voze/qml/Board/BrandMarkView.qml");
    return QFile::exists(file) ? QStringLiteral("qrc") + file : QString();
}

int VersionPageModel::pageTab()
{
    return SystemPageContract::versionTab;
}

QString VersionPageModel::cardTitle()
{
    return SystemPageCopy::versionTitle;
}

QString VersionPageModel::cardBody()
{
    return SystemPageCopy::versionBody;
}

QString VersionPageModel::infoButton()
{
    return SystemPageCopy::versionInfo;
}

QString VersionPageModel::replayButton()
{
    return SystemPageCopy::replay;
}

void VersionPageModel::replayOpeningGuide()
{
    if (!m_session)
        return;
    if (auto *replay = m_session->controller<OpeningGuideReplay>())
        replay->replay();
}
