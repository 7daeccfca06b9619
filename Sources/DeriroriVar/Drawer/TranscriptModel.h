#pragma once
#include "Chat/ChatTranscriptMark.h"
#include "Records/ChatMessage.h"

#include <QAbstractListModel>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class ReplyParts;
class SessionStore;

// The session's transcript as a list model, one row per message in order. A reveal tick or a
// streamed piece changes one row (one dataChanged naming only the roles that moved: a tick
// names the shown text and its cursor); an appended bubble is one insert, a removed
// one one remove; only a replaced list is diffed against the rows held. Each row keeps its
// sanitised text, its character count, its decoded picture and its share of the transcript
// mark, so that a tick costs the same with 3 or 300 bubbles; what a bubble shows is worked out
// once per change of its row, not once per role read. Its shown text is kept in parts
// (`ReplyParts`, the role "parts"), so that a tick costs the same on a short and a very long
// bubble: it moves only the part still growing.
class TranscriptModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        SpeakerRole,     // "user", "assistant", "parent"
        RoleLabelRole,   // "你", "zu AI 伴学导师", "导师授权"
        ModelTagRole,    // empty where no tag shows (user, parent, local)
        BodyRole,        // the revealed part of the sanitised text, fractions glued (made when read)
        PartsRole,       // the same in parts (ReplyParts), what the bubble draws
        WritingRole,     // the writing placeholder instead of text
        CursorRole,      // the cursor after the text
        StreamingRole,
        HasPictureRole,  // picture bytes that decode
        PictureRole,     // the decoded picture (null without one)
        PictureSizeRole,
        HasDrawingRole,  // the drawing text holds "<svg"
        DrawingRole,     // the drawing's text to show (a mind map's overview); empty without one
        PageUrlRole,
        CanRetryRole,    // an assistant failure line, no longer streaming, that asking again may mend
        OffersModelSettingsRole, // a failure the model settings mend, or whose line mentions "换模型"
        LocalRole,
        GradeSheetRole,
        ReadingRole,  // being read aloud now
        FollowedRole, // the bubble follow-up questions attach to
        CopiedRole,   // copied by its copy button within the last 1.2 s
        GradeChipsRole, // per graded question in order: {number, verdict, note}
        AnsweredRole,   // not a line the desk or the ask wrote for why no answer came: a next step and the tutor's answer mean something
    };

    explicit TranscriptModel(QObject *parent = nullptr);
    ~TranscriptModel() override;

    [[nodiscard]] SessionStore *session() const;
    void setSession(SessionStore *session);
    [[nodiscard]] int count() const { return int(m_rows.size()); }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The transcript mark of the rows held, with the session's solving and open flags.
    [[nodiscard]] ChatTranscriptMark mark(bool solving, bool open) const;
    // The message held for an identifier, null when none.
    [[nodiscard]] const ChatMessage *message(const QUuid &id) const;
    // The sanitised text of a row (what copying puts on the clipboard).
    [[nodiscard]] QString plainText(const QUuid &id) const;
    void setCopied(const QUuid &id, bool copied);

    inline static const QString userLabel = QStringLiteral("你");
    inline static const QString assistantLabel = QStringLiteral("zu AI 伴学导师");
    // Pictures are kept at most this large (twice the thumbnail's 260 x 120).
    static constexpr int pictureWidth = 520;
    static constexpr int pictureHeight = 240;

Q_SIGNALS:
    void sessionChanged();
    void countChanged();
    // The rows' share of the transcript mark changed (count, pictures or reply growth).
    void markChanged();

private:
    // Rows made in one pass over a changed list; more come in the next turn of the event loop.
    static constexpr qsizetype rowsPerPass = 2000;
    struct Row {
        ChatMessage message;
        QString sanitized;
        qsizetype characters = 0;
        ChatMessage::Reveal shown; // its flags; the body is in parts
        // Owned by the model; made when its bubble first reads it, so that thousands of rows
        // added at once cost no model each.
        mutable ReplyParts *parts = nullptr;
        qsizetype shownCount = 0; // the characters parts shows
        bool bodyMoved = false;      // the last fill changed what shows
        bool canRetry = false;       // a failure that asking again may mend
        bool offersSettings = false; // a failure that the model settings may mend
        bool answered = true;        // not a failure that stands in for the answer
        QImage picture;
        QString drawing;
        ChatTranscriptMark share; // this row's part of the mark
    };
    void watch();
    // Catches the rows up with the session's list; continuing: a pass after the first of
    // a list too long for one.
    void sync(bool continuing = false);
    void editedAt(qsizetype row);
    void fill(Row &row, const ChatMessage &message, const Row *before) const;
    // The roles whose value differs between two states of one row.
    [[nodiscard]] static QList<int> changedRoles(const Row &was, const Row &now);
    void take(qsizetype at, const ChatMessage &message);
    // A row's parts, made for it and let go with it.
    [[nodiscard]] ReplyParts *makeParts();
    // The row's parts, made now if it has none.
    [[nodiscard]] ReplyParts *partsOf(const Row &row) const;
    static void dropParts(Row &row);
    void account(const ChatTranscriptMark &share, int sign);
    void flagChanged(const std::optional<QUuid> &before, const std::optional<QUuid> &now, int role);
    [[nodiscard]] std::optional<qsizetype> rowOf(const QUuid &id) const;
    [[nodiscard]] std::optional<QUuid> readingID() const;

    QPointer<SessionStore> m_session;
    // Held by pointer: a slice of rows put in before thousands moves pointers, not rows.
    QList<std::shared_ptr<Row>> m_rows;
    ChatTranscriptMark m_total; // sums of the rows' shares; its flags unused
    bool m_editSignalled = false; // the next list change is the edit already applied
    bool m_syncing = false;       // a whole list is being taken in: one mark change at its end
    bool m_passQueued = false;    // rows are still to come: another pass is on its way
    std::optional<QUuid> m_reading;
    std::optional<QUuid> m_followed;
    QSet<QUuid> m_copied;
};
