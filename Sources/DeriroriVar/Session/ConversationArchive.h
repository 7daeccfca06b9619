#pragma once
#include "Records/ChatMessage.h"
#include "Records/HistoryItem.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// Files the running conversation into the history: one entry per conversation, refreshed and
// moved to the front on every filing, a new one only after startNew(). Main thread.
class ConversationArchive
{
public:
    ConversationArchive(QString root, std::function<QDateTime()> now);

    // The history after filing messages (at most 40, newest first); "history.json" is written
    // whole. A failed write changes nothing but the file, which keeps its earlier content.
    [[nodiscard]] QList<HistoryItem> file(const QList<ChatMessage> &messages, QList<HistoryItem> history);
    // The next filing begins a new entry.
    void startNew() { m_liveID.reset(); }
    [[nodiscard]] std::optional<QUuid> liveID() const { return m_liveID; }

    // One "<speaker>：<text>" line per bubble, joined by line feeds.
    [[nodiscard]] static QString body(const QList<ChatMessage> &messages);
    // The first 24 characters of the first user bubble, untrimmed; "一场对话" without one.
    [[nodiscard]] static QString title(const QList<ChatMessage> &messages);

private:
    const QString m_root;
    const std::function<QDateTime()> m_now;
    std::optional<QUuid> m_liveID;
};
