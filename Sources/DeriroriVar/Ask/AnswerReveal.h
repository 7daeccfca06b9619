#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

class ChatState;
struct ChatMessage;

// The steady writing of answers: one shared 32 ms timer moves each answer or parent bubble's
// shown part forward by 1, 2 or 3 characters a tick (more when more waits), and stops itself
// one tick after nothing is left to show. User bubbles are never touched. A tick costs the
// same with 3 or 300 bubbles: it visits only the bubbles with text waiting, edits them where
// they stand, and knows each bubble's sanitised length from a cache.
class AnswerReveal : public QObject {
    Q_OBJECT
public:
    explicit AnswerReveal(ChatState &chat, QObject *parent = nullptr);

    // Characters (grapheme clusters) of the sanitised text: what a bubble can show in all.
    [[nodiscard]] static qsizetype characters(const QString &raw);
    // The same for a bubble's text, from its sanitised form when that was worked out ahead.
    [[nodiscard]] static qsizetype characters(const ChatMessage &message);
    // Sets a bubble's text and works out its sanitised form once, for every reader of that text
    // to share (a long answer is not sanitised again by each). Its characters in all.
    static qsizetype setText(ChatMessage &message, const QString &raw);

    // Starts the timer when some bubble has text waiting; stops it when none has.
    void armReveal();
    // One step over every bubble with text waiting.
    void tickReveal();
    [[nodiscard]] bool isRunning() const { return m_timer.isActive(); }

private:
    // The count of a bubble's sanitised text, worked out again only when its text changed.
    [[nodiscard]] qsizetype shownLength(const ChatMessage &message);
    // Which bubbles wait, from the whole transcript; after any change but the reveal's own.
    void rescan();
    [[nodiscard]] qsizetype rowOf(const QUuid &id, qsizetype hint) const;

    struct Sanitised {
        QString raw;
        qsizetype characters = 0;
    };
    struct Waiting {
        QUuid id;
        qsizetype row = 0; // where it stood last; checked before use
    };
    ChatState &m_chat;
    QHash<QUuid, Sanitised> m_cache;
    QList<Waiting> m_waiting;
    bool m_stale = true;   // the transcript changed since the last scan
    bool m_editing = false; // the change is the reveal's own
    QTimer m_timer;
};
