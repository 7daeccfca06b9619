/*
 * Turns the transcript into one labelled text, files it as a history entry and hands the list to a
 * background save. archive() goes through filed(), which finds or creates the entry that the
 * session's liveHistoryID names. resume() may first set that id to an entry from an earlier run
 * and remember what stood before the current messages, so that archive() can put it back in front.
 * shown() reads a filed text back into turns, so the label format must stay the same in both
 * directions.
 */
#include "Drawer/ConversationArchive.h"

#include "Ask/AskPipeline.h"
#include "Chat/ChatPlain.h"
#include "Session/SessionStore.h"
#include "Support/Text.h"
#include "VoiceRoute/TranscriptRole.h"

#include <algorithm>
#include <array>

namespace {
constexpr qsizetype titleLength = 24;

QString filedText(const ChatMessage &m)
{
    return m.text.isEmpty() && m.image ? ConversationArchive::pictureOnly : m.text;
}
} // namespace

ConversationArchive::ConversationArchive(SessionStore &store) : SessionController(store) {}

QString ConversationArchive::body(const QList<ChatMessage> &messages)
{
    // Written into one text made at its full size: a restored conversation has thousands of
    // lines, and a text of its own for each held the window.
    const auto labelOf = [labels = std::array{TranscriptRole::label(ChatRoles::toString(ChatRole::User)),
                                              TranscriptRole::label(ChatRoles::toString(ChatRole::Assistant)),
                                              TranscriptRole::label(ChatRoles::toString(ChatRole::Parent))}](ChatRole role) -> const QString & {
        // A role that is neither User nor Assistant takes the third label. The reference points
        // into the lambda's own array, so it holds as long as labelOf does.
        return labels[role == ChatRole::User ? 0 : role == ChatRole::Assistant ? 1 : 2];
    };
    const QString colon = QStringLiteral("：");
    // Counts one line feed per message, one more than is written: three messages need two. The
    // reserve is thus large enough for the whole text.
    qsizetype size = 0;
    for (const ChatMessage &m : messages)
        size += labelOf(m.role).size() + colon.size() + filedText(m).size() + 1;
    QString body;
    body.reserve(size);
    for (const ChatMessage &m : messages) {
        // Compares addresses, not contents, so a later message equal to the first still gets its
        // line feed.
        if (&m != &messages.first())
            body += u'\n';
        body += labelOf(m.role);
        body += colon;
        body += filedText(m);
    }
    return body;
}

QString ConversationArchive::shown(const QString &body, const QString &between)
{
    QStringList labels;
    for (const ChatRole role : {ChatRole::User, ChatRole::Assistant, ChatRole::Parent})
        labels.append(TranscriptRole::label(ChatRoles::toString(role)) + QStringLiteral("："));
    QStringList turns;
    QString label;
    QStringList lines;
    // Ends the turn being collected. With no lines yet, as when the body starts with a label, it
    // adds nothing, so no empty turn leads the result.
    const auto close = [&] {
        if (!lines.isEmpty())
            turns.append(label + ChatPlain::sanitize(lines.join(u'\n')));
        lines.clear();
    };
    for (const QString &line : body.split(u'\n')) {
        const auto starts = std::find_if(labels.cbegin(), labels.cend(), [&line](const QString &l) { return line.startsWith(l); });
        // A line without a label belongs to the turn above it, which is how a reply of several
        // lines stays together.
        if (starts == labels.cend()) {
            lines.append(line);
            continue;
        }
        close();
        label = *starts;
        lines.append(line.mid(label.size()));
    }
    // No further label follows the last turn, so it is closed here.
    close();
    return turns.join(between);
}

QString ConversationArchive::title(const QList<ChatMessage> &messages)
{
    const auto first = std::find_if(messages.cbegin(), messages.cend(),
                                    [](const ChatMessage &m) { return m.role == ChatRole::User; });
    if (first == messages.cend())
        return QStringLiteral("一场对话");
    return Text::graphemePrefix(filedText(*first), titleLength);
}

QList<HistoryItem> ConversationArchive::filed(const QList<ChatMessage> &messages, QList<HistoryItem> history,
                                              std::optional<QUuid> &liveID, const QDateTime &now, const QString &lead)
{
    const auto live = liveID ? std::find_if(history.begin(), history.end(),
                                            [&liveID](const HistoryItem &h) { return h.id == *liveID; })
                             : history.end();
    HistoryItem entry;
    if (live != history.end()) {
        // Copied out before the erase, which makes the iterator invalid.
        entry = *live;
        history.erase(live);
    } else {
        // The live entry fell off the list (or there is none yet): a new one.
        entry.id = QUuid::createUuid();
        // Written back through the reference, so the next filing finds this entry instead of
        // adding another.
        liveID = entry.id;
    }
    if (lead.isEmpty() || entry.title.isEmpty())
        entry.title = title(messages);
    entry.body = lead.isEmpty() ? body(messages) : lead + u'\n' + body(messages);
    entry.at = now;
    history.prepend(entry);
    // The entry was just put in front, so the cut drops the ones at the back, the longest without
    // a filing.
    if (history.size() > HistoryItem::maxKept)
        history.resize(HistoryItem::maxKept);
    return history;
}

void ConversationArchive::archive()
{
    SessionStore &s = store();
    // The lead belongs to one entry only. Once liveHistoryID is cleared or names another, it is
    // left out. This is decided before filed(), which may set the id.
    const bool led = !m_lead.isEmpty() && s.asks().liveHistoryID == m_leadFor;
    const QList<HistoryItem> history = filed(s.chat()->messages(), s.records()->history(), s.asks().liveHistoryID,
                                             s.clock().now(), led ? m_lead : QString());
    s.records()->setHistory(history);
    // A long conversation takes a while to turn into JSON and write; the desk goes on meanwhile.
    m_save.save([root = s.root(), history] { (void)HistoryItem::saveAll(root, history); });
}

namespace {

// A filed body without its last line when that is the desk's line about held questions.
QStringView withoutHeldNotice(QStringView body)
{
    // Without a line feed, cut is -1 and the whole body counts as the last line; if that is the
    // notice, nothing remains.
    const qsizetype cut = body.lastIndexOf(u'\n');
    const QStringView last = body.mid(cut + 1);
    const QString label = TranscriptRole::label(ChatRoles::toString(ChatRole::Assistant)) + QStringLiteral("：");
    if (!last.startsWith(label) || !AskPipeline::isHeldNotice(last.mid(label.size()).toString()))
        return body;
    return cut < 0 ? QStringView() : body.left(cut);
}

} // namespace

void ConversationArchive::resume()
{
    SessionStore &s = store();
    if (!s.asks().liveHistoryID) {
        // Kept in a named string because the view on the next line points into it.
        const QString all = body(s.chat()->messages());
        const QStringView now = withoutHeldNotice(all);
        for (const HistoryItem &item : s.records()->history()) {
            const QStringView was = withoutHeldNotice(item.body);
            // Every text ends with an empty one, so an empty transcript would match the first
            // entry.
            if (now.isEmpty() || !was.endsWith(now))
                continue;
            const qsizetype lead = was.size() - now.size();
            // The match must begin at the start of a line. For "A\nB" and "B", lead is 2, the
            // character before is a line feed, and m_lead becomes "A".
            if (lead > 0 && was[lead - 1] != u'\n')
                continue;
            s.asks().liveHistoryID = item.id;
            m_leadFor = item.id;
            m_lead = lead > 0 ? was.left(lead - 1).toString() : QString();
            break;
        }
    }
    // Also runs when no entry matched; filed() then creates a new one.
    archive();
}

void ConversationArchive::flush()
{
    m_save.flush();
}

bool ConversationArchive::flush(std::chrono::milliseconds limit)
{
    return m_save.flush(limit);
}
