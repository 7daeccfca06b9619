/*
 * Derives the update button's title from the update phase and the offered version, and announces
 * it when either changes.
 */
#include "RecordsState.h"

RecordsState::RecordsState(QObject *parent) : QObject(parent)
{
    // The title is computed and has no setter, so without these links QML would keep showing the
    // old one.
    connect(this, &RecordsState::updatePhaseChanged, this, &RecordsState::updateButtonTitleChanged);
    connect(this, &RecordsState::updateOfferVersionChanged, this, &RecordsState::updateButtonTitleChanged);
}

QString RecordsState::updateButtonTitle() const
{
    if (m_updatePhase == QLatin1String("checking"))
        return QStringLiteral("正在检查…");
    if (m_updatePhase == QLatin1String("downloading"))
        return QStringLiteral("正在下载");
    if (m_updatePhase == QLatin1String("opening"))
        return QStringLiteral("正在打开安装包");
    // Reached in any phase not named above, "idle" included.
    if (m_updateOfferVersion.isEmpty())
        return QStringLiteral("检查更新");
    return QStringLiteral("升级到 ") + m_updateOfferVersion;
}
