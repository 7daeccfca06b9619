/*
 * Lays a list of chat turns out as one talk record and keeps that record at the front of the list.
 * The costly part, lay, is static and touches no members, so it can run apart from the rest; take
 * then stores its result beside the turns it came from. While the turns stay equal, noteAgain
 * reuses that result. Both ways end in record, which updates or adds the entry and trims the list.
 */
#include "StudyTalkArchive.h"

#include "StudyProcessRules.h"
#include "Support/Text.h"

#include <QJsonArray>

std::optional<StudyTalkArchive::Laid> StudyTalkArchive::lay(const QList<StudyTalkTurn> &turns)
{
    // Pointers save copying the texts; they stay valid because turns isn't changed during the
    // call.
    QList<const StudyTalkTurn *> kept;
    for (const StudyTalkTurn &turn : turns) {
        if (turn.streaming)
            continue;
        if (turn.role != QLatin1String("user") && turn.role != QLatin1String("assistant"))
            continue;
        if (Text::trimmed(turn.text).isEmpty())
            continue;
        kept << &turn;
    }
    if (kept.isEmpty())
        return std::nullopt;
    const StudyTalkTurn *firstUser = nullptr;
    for (const StudyTalkTurn *turn : kept) {
        if (turn->role == QLatin1String("user")) {
            firstUser = turn;
            break;
        }
    }
    Laid laid;
    // Turns added after the first user turn leave this id as it is, so record finds the same entry
    // again. Without a user turn, the first kept turn supplies it.
    laid.id = firstUser ? firstUser->id : kept.first()->id;
    for (const StudyTalkTurn *turn : kept) {
        laid.messages.append(QJsonObject{
            {QStringLiteral("role"), turn->role},
            {QStringLiteral("text"), Text::graphemePrefix(turn->text, StudyProcessRules::maxText)},
        });
    }
    if (firstUser)
        laid.title = Text::graphemePrefix(Text::trimmed(QString(firstUser->text).replace(u'\n', u' ')), 28);
    if (laid.title.isEmpty())
        laid.title = QStringLiteral("问答");
    return laid;
}

void StudyTalkArchive::note(const QList<StudyTalkTurn> &turns, double now)
{
    if (!noteAgain(turns, now))
        take(turns, lay(turns), now);
}

bool StudyTalkArchive::noteAgain(const QList<StudyTalkTurn> &turns, double now)
{
    // Before the first take the optional is unset, which differs from every list, even an empty
    // one.
    if (m_lastTurns != turns)
        return false;
    // Unchanged turns still get a new updated_at and move to the front.
    record(now);
    return true;
}

void StudyTalkArchive::take(const QList<StudyTalkTurn> &turns, std::optional<Laid> laid, double now)
{
    // These two must be set together, since noteAgain takes equal turns as proof that the stored
    // layout fits. An empty layout is stored as well, so repeating turns with nothing to keep adds
    // no record.
    m_lastTurns = turns;
    m_lastLaid = std::move(laid);
    record(now);
}

void StudyTalkArchive::record(double now)
{
    if (!m_lastLaid)
        return;
    const QString &id = m_lastLaid->id;
    const QString &title = m_lastLaid->title;
    const QJsonArray &messages = m_lastLaid->messages;

    qsizetype found = -1;
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        const QJsonValue v = m_records.at(i).value(QStringLiteral("id"));
        if (v.isString() && v.toString() == id) {
            found = i;
            break;
        }
    }
    if (found >= 0) {
        // Taking the entry out and prepending it keeps the newest first; started_at is left alone
        // and so holds the time of the first note.
        QJsonObject record = m_records.takeAt(found);
        record.insert(QStringLiteral("updated_at"), now);
        record.insert(QStringLiteral("title"), title);
        record.insert(QStringLiteral("messages"), messages);
        m_records.prepend(record);
    } else {
        m_records.prepend(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("started_at"), now},
            {QStringLiteral("updated_at"), now},
            {QStringLiteral("messages"), messages},
        });
    }
    while (m_records.size() > StudyProcessRules::maxTalks)
        m_records.removeLast();
}
