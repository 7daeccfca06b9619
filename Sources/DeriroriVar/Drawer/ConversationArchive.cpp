#include "Drawer/ConversationArchive.h"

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
        return labels[role == ChatRole::User ? 0 : role == ChatRole::Assistant ? 1 : 2];
    };
    const QString colon = QStringLiteral("：");
    qsizetype size = 0;
    for (const ChatMessage &m : messages)
        size += labelOf(m.role).size() + colon.size() + filedText(m).size() + 1;
    QString body;
    body.reserve(size);
    for (const ChatMessage &m : messages) {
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
    const auto close = [&] {
        if (!lines.isEmpty())
            turns.append(label + ChatPlain::sanitize(lines.join(u'\n')));
        lines.clear();
    };
    for (const QString &line : body.split(u'\n')) {
        const auto starts = std::find_if(labels.cbegin(), labels.cend(), [&line](const QString &l) { return line.startsWith(l); });
        if (starts == labels.cend()) {
            lines.append(line);
            continue;
        }
        close();
        label = *starts;
        lines.append(line.mid(label.size()));
    }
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
                                              std::optional<QUuid> &liveID, const QDateTime &now)
{
    const auto live = liveID ? std::find_if(history.begin(), history.end(),
                                            [&liveID](const HistoryItem &h) { return h.id == *liveID; })
                             : history.end();
    HistoryItem entry;
    if (live != history.end()) {
        entry = *live;
        history.erase(live);
    } else {
        // The live entry fell off the list (or there is none yet): a new one.
        entry.id = QUuid::createUuid();
        liveID = entry.id;
    }
    entry.title = title(messages);
    entry.body = body(messages);
    entry.at = now;
    history.prepend(entry);
    if (history.size() > HistoryItem::maxKept)
        history.resize(HistoryItem::maxKept);
    return history;
}

void ConversationArchive::archive()
{
    SessionStore &s = store();
    const QList<HistoryItem> history =
        filed(s.chat()->messages(), s.records()->history(), s.asks().liveHistoryID, s.clock().now());
    s.records()->setHistory(history);
    // A long conversation takes a while to turn into JSON and write; the desk goes on meanwhile.
    m_save.save([root = s.root(), history] { (void)HistoryItem::saveAll(root, history); });
}

void ConversationArchive::flush()
{
    m_save.flush();
}

bool ConversationArchive::flush(std::chrono::milliseconds limit)
{
    return m_save.flush(limit);
}
