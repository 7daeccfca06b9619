/*
 * Turns the session's stored conversations into list rows, keeps the ticks and the opened entry by
 * identifier, and writes the ticked ones to a text file. Rows and detail are computed from the
 * history on each read, and both are announced again when it changes. Ticks and opening travel as
 * text identifiers from the view and are parsed back to QUuid here.
 */
#include "Drawer/HistorySheetState.h"

#include "Drawer/ConversationArchive.h"
#include "Session/RecordsState.h"
#include "Session/SessionStore.h"
#include "Session/SheetsState.h"
#include "Shots/ShotActions.h"
#include "Support/Files.h"
#include "Views/SessionFollow.h"

#include <QDir>

HistorySheetState::HistorySheetState(QObject *parent) : QObject(parent) {}

SessionStore *HistorySheetState::session() const
{
    return m_session;
}

void HistorySheetState::setSession(SessionStore *session)
{
    using SessionFollow::hear;
    // Rows and detail both hang on historyChanged, because the opened entry is looked up in the
    // same history. When rebind returns false nothing is announced.
    if (!SessionFollow::rebind(this, m_session, session,
                               hear(&SessionStore::records, &HistorySheetState::rowsChanged,
                                    &RecordsState::historyChanged),
                               hear(&SessionStore::records, &HistorySheetState::detailChanged,
                                    &RecordsState::historyChanged)))
        return;
    Q_EMIT sessionChanged();
    Q_EMIT rowsChanged();
    Q_EMIT detailChanged();
}

QString HistorySheetState::countLine() const
{
    const qsizetype n = m_session ? m_session->records()->history().size() : 0;
    return QStringLiteral("共 %1 场。点一场查看全文。勾选后点导出。").arg(n);
}

QString HistorySheetState::when(const QDateTime &at)
{
    // The sheet speaks Chinese whatever the computer's language: no month names from the locale.
    return at.toLocalTime().toString(QStringLiteral("yyyy年M月d日 HH:mm"));
}

QVariantList HistorySheetState::rows() const
{
    QVariantList rows;
    if (!m_session)
        return rows;
    for (const HistoryItem &item : m_session->records()->history()) {
        // The identifier has no braces, the same form picked() returns, so the view can compare
        // the two as plain strings.
        rows.append(QVariantMap{{QStringLiteral("id"), item.id.toString(QUuid::WithoutBraces)},
                                {QStringLiteral("title"), item.title},
                                {QStringLiteral("when"), when(item.at)},
                                {QStringLiteral("body"), ConversationArchive::shown(item.body, QStringLiteral("\n"))}});
    }
    return rows;
}

QStringList HistorySheetState::picked() const
{
    // The set has no order, so neither has this list; identifiers are not checked against the
    // history.
    QStringList ids;
    for (const QUuid &id : m_picked)
        ids.append(id.toString(QUuid::WithoutBraces));
    return ids;
}

namespace {

// Null without a session, without an opened entry, or when the history no longer holds it. Callers
// read the item at once and keep only the identifier.
const HistoryItem *find(SessionStore *session, const std::optional<QUuid> &id)
{
    if (!session || !id)
        return nullptr;
    for (const HistoryItem &item : session->records()->history()) {
        if (item.id == *id)
            return &item;
    }
    return nullptr;
}

}

bool HistorySheetState::detailShown() const
{
    // An opened entry that leaves the history closes its detail by itself, though m_openID still
    // names it.
    return find(m_session, m_openID) != nullptr;
}

QString HistorySheetState::detailWhen() const
{
    const HistoryItem *item = find(m_session, m_openID);
    return item ? when(item->at) : QString();
}

QString HistorySheetState::detailBody() const
{
    const HistoryItem *item = find(m_session, m_openID);
    return item ? ConversationArchive::shown(item->body) : QString();
}

void HistorySheetState::toggle(const QString &id)
{
    const QUuid key = QUuid::fromString(id);
    // remove tells whether the identifier was in the set; if it was not, this press is a tick and
    // adds it.
    if (!m_picked.remove(key))
        m_picked.insert(key);
    Q_EMIT pickedChanged();
}

void HistorySheetState::open(const QString &id)
{
    // Replaces any entry opened before. An identifier that matches no conversation leaves the
    // detail hidden.
    m_openID = QUuid::fromString(id);
    Q_EMIT detailChanged();
}

QString HistorySheetState::exportName(const QDateTime &at)
{
    // The time goes to UTC first: 15:04:09 at UTC+8 gives 07-04-09, and the "Z" says so. Dashes
    // replace the colons, which some file systems refuse in names.
    return QStringLiteral("export-") + at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")) + QStringLiteral("Z.txt");
}

void HistorySheetState::exportPicked()
{
    if (!m_session)
        return;
    auto *shots = m_session->controller<ShotActions>();
    const QString text = shots ? shots->exportHistory(m_picked) : QString();
    const QString path = QDir(m_session->root()).filePath(exportName(m_session->clock().now()));
    // Conversations are the pupil's own: the file is private to the user.
    const bool written = Files::writeAtomically(path, text.toUtf8(), Files::Privacy::Private);
    // Both fields are set before exported goes out, since the link and the error are re-read on
    // that one signal. A successful export also clears the error of an earlier one.
    m_link = path;
    m_exportError = written ? QString() : exportFailed;
    Q_EMIT exported();
}

void HistorySheetState::close()
{
    // Only lowers the session's flag; the ticks and the opened entry are left as they are.
    if (m_session)
        m_session->sheets()->setShowHistory(false);
}

// Compiled here, where the types its properties name are complete.
#include "moc_HistorySheetState.cpp"
