/*
 * Gives QML the checkup as plain values and passes its button presses on. The model holds only a
 * guarded session pointer: each getter that shows checkup state reads the session's records
 * afresh, and the one changed signal tells the page to read them all again. Without a session the
 * row lists and the summary are empty, the flags are false, and run and openHelp do nothing.
 */
#include "CheckupPageModel.h"

#include "Guides/HelpWiki.h"
#include "Settings/SettingsPages.h"
#include "Updates/SystemPageContract.h"
#include "Updates/SystemPageCopy.h"
#include "Upkeep/CheckupRun.h"
#include "Views/DeskChrome.h"
#include "Views/SessionFollow.h"

#include <QVariantMap>

CheckupPageModel::CheckupPageModel(QObject *parent) : QObject(parent) {}

void CheckupPageModel::setSession(SessionStore *session)
{
    // A false result ends the call without signals. Otherwise both are sent, since the new
    // session's records may already hold rows that the page has not read.
    if (!SessionFollow::rebind(this, m_session, session, &SessionStore::records, &CheckupPageModel::changed,
                               &RecordsState::checkupChanged, &RecordsState::checkupBusyChanged,
                               &RecordsState::checkupRanChanged))
        return;
    Q_EMIT sessionChanged();
    Q_EMIT changed();
}

QVariantList CheckupPageModel::rowsOf(const QString &group) const
{
    QVariantList out;
    if (!m_session)
        return out;
    for (const CheckRow &row : m_session->records()->checkup()) {
        if (row.group != group)
            continue;
        // The label serves twice: it is shown as text, and statusColor reads it back into a
        // status.
        const QString status = CheckupEngine::label(row.status);
        out.append(QVariantMap{{QStringLiteral("id"), row.id},
                               {QStringLiteral("title"), row.title},
                               {QStringLiteral("status"), status},
                               {QStringLiteral("detail"), row.detail},
                               {QStringLiteral("color"), statusColor(status)},
                               {QStringLiteral("help"), CheckupEngine::helpTopic(row).value_or(QString())}});
    }
    return out;
}

QVariantList CheckupPageModel::computerRows() const
{
    return rowsOf(QStringLiteral("电脑"));
}

QVariantList CheckupPageModel::phoneRows() const
{
    return rowsOf(QStringLiteral("手机"));
}

QString CheckupPageModel::buttonTitle() const
{
    // Asked first because runCheckup sets ran before busy, so both are true even during a first
    // run.
    if (busy())
        return QStringLiteral("正在检测…");
    return ran() ? QStringLiteral("重新检测") : QStringLiteral("开始检测");
}

bool CheckupPageModel::busy() const
{
    return m_session && m_session->records()->checkupBusy();
}

bool CheckupPageModel::ran() const
{
    return m_session && m_session->records()->checkupRan();
}

bool CheckupPageModel::finished() const
{
    return m_session && finished(ran(), busy(), m_session->records()->checkup());
}

QString CheckupPageModel::summary() const
{
    return m_session ? CheckupEngine::summary(m_session->records()->checkup()) : QString();
}

int CheckupPageModel::pageTab()
{
    return SystemPageContract::checkupTab;
}

QString CheckupPageModel::cardTitle()
{
    return SystemPageCopy::checkupTitle;
}

QString CheckupPageModel::cardBody()
{
    return SystemPageCopy::checkupBody;
}

QString CheckupPageModel::cardButton()
{
    return SystemPageCopy::checkupButton;
}

QString CheckupPageModel::helpButton()
{
    return SystemPageCopy::helpButton;
}

QString CheckupPageModel::helpCaption()
{
    return HelpWiki::centerCaption;
}

bool CheckupPageModel::finished(bool ran, bool busy, const QList<CheckRow> &rows)
{
    // The row count matters because none_of is true for an empty list, which would otherwise pass
    // as finished.
    if (!ran || busy || rows.size() != CheckupEngine::itemCount)
        return false;
    // Skipped and Problem rows count as settled: one skipped row among healthy ones still gives
    // true.
    return std::none_of(rows.cbegin(), rows.cend(), [](const CheckRow &row) {
        return row.status == CheckRow::Status::Pending || row.status == CheckRow::Status::Running;
    });
}

QColor CheckupPageModel::statusColor(const QString &status)
{
    using Status = CheckRow::Status;
    const std::optional<Status> known = CheckupEngine::statusFromLabel(status);
    // A word that is no known label becomes Problem and leaves the switch for the red below.
    switch (known.value_or(Status::Problem)) {
    case Status::Healthy:
        return DeskChrome::green();
    case Status::Running:
        return QColor(0xff, 0xcc, 0x00);
    // A row this run did not look at is no problem: grey like a row not yet checked.
    case Status::Pending:
    case Status::Skipped:
        return DeskChrome::muted();
    case Status::Off:
    case Status::NotFound:
        return QColor(0xff, 0x95, 0x00);
    case Status::Problem:
        break;
    }
    return QColor(0xff, 0x3b, 0x30);
}

void CheckupPageModel::run()
{
    if (!m_session)
        return;
    // Not held back while busy: runCheckup takes a new token each time, and the earlier run stops
    // at its next token check. The results arrive later through the records' signals.
    if (auto *checkup = m_session->controller<CheckupRun>())
        checkup->runCheckup();
}

void CheckupPageModel::openHelp(const QString &topic)
{
    if (!m_session)
        return;
    if (auto *pages = m_session->controller<SettingsPages>())
        pages->openHelp(topic);
}
