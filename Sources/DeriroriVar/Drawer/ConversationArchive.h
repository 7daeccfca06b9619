#pragma once
#include "Records/ChatMessage.h"
#include "Records/HistoryItem.h"
#include "Session/SessionController.h"
#include "Support/NewestSave.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <chrono>
#include <optional>

// Files the running conversation into the history: one entry per conversation (the store's
// liveHistoryID), refreshed and moved to the front on every filing, a new one once that is
// cleared. The ask road files after each answer and after a stop, a new conversation before
// it clears the transcript. Main thread.
class ConversationArchive : public SessionController
{
    Q_OBJECT
public:
    explicit ConversationArchive(SessionStore &store);

    // Publishes the history after filing the transcript (at most 40, newest first) and writes
    // "history.json" whole, on a thread of its own; a failed write leaves the file as it was and
    // is not reported. The newest filing is on disk before the archive is gone.
    void archive();
    // The questions a quit left held are in the drawer again. When an entry of the history
    // ends with just them (but for the line that says why they wait), as the last run filed
    // them, this run files into that entry, after what it held before them; else a new one.
    void resume();
    // Returns once every filing so far is on disk.
    void flush();
    // The same, waiting at most limit; whether they are.
    [[nodiscard]] bool flush(std::chrono::milliseconds limit);

    // The history after filing messages under liveID, which a new entry sets.
    // lead: what the entry held before these messages; its title then stays.
    [[nodiscard]] static QList<HistoryItem> filed(const QList<ChatMessage> &messages, QList<HistoryItem> history,
                                                  std::optional<QUuid> &liveID, const QDateTime &now,
                                                  const QString &lead = {});
    // What stands for a question the pupil sent as a picture alone.
    inline static const QString pictureOnly = QStringLiteral("（题目图片）");
    // One "<speaker>：<text>" line per bubble, joined by line feeds; a bubble of a picture alone
    // reads pictureOnly.
    [[nodiscard]] static QString body(const QList<ChatMessage> &messages);
    // A filed body as the drawer shows its bubbles: each "<speaker>：" turn's text laid out as a
    // reply is ("## 解题思路" a plain line, "**重点**" plain words), turns joined by between.
    [[nodiscard]] static QString shown(const QString &body, const QString &between = QStringLiteral("\n\n"));
    // The first 24 characters of the first user bubble (pictureOnly for a picture alone),
    // untrimmed; "一场对话" without one.
    [[nodiscard]] static QString title(const QList<ChatMessage> &messages);

private:
    NewestSave m_save{QStringLiteral("voze-history")};
    // What the entry m_leadFor held before the conversation in the drawer.
    QString m_lead;
    QUuid m_leadFor;
};
