#pragma once
#include "Chat/ChatPlain.h"
#include "Records/ChatRole.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

// A text's sanitised form and its character count, worked out once for that very text.
struct PlainText {
    QString raw;
    QString text;
    qsizetype characters = 0;
    [[nodiscard]] static PlainText of(const QString &raw);
};

// One bubble of the transcript.
struct ChatMessage {
    QUuid id = QUuid::createUuid();
    ChatRole role = ChatRole::User;
    QString text;      // raw; shown only after sanitising
    QString reasoning; // the model's reasoning streamed beside the reply
    std::optional<QByteArray> image; // JPEG of a user bubble's question picture
    std::optional<QUuid> boxID;      // the question box the bubble belongs to
    QString svg;
    QString pageURL;
    bool streaming = false;
    bool gradeSheet = false;
    QList<ChatPlain::GradeItem> gradeItems;
    qsizetype revealCount = 0; // characters of the sanitised text already shown
    QString answerKey;         // the question key of a tutor-authorised final answer
    bool local = false;        // a notice the desk wrote itself
    bool failureLine = false;  // the text says why no answer came; it is not one
    QString modelTag;
    // The sanitised text worked out ahead (off the main thread while an answer streams). It
    // counts only while `text` is the text it was made from, and is no part of the value.
    struct PlainAhead {
        std::shared_ptr<const PlainText> made;
        bool operator==(const PlainAhead &) const { return true; }
    };
    PlainAhead plainAhead;

    bool operator==(const ChatMessage &) const = default;

    // The sanitised text worked out ahead for this very text, else null.
    [[nodiscard]] const PlainText *plainMade() const;

    // A notice: shown whole at once, no model behind it.
    [[nodiscard]] static ChatMessage notice(ChatRole role, const QString &text);

    // How the bubble shows, given its sanitised text and that text's character count (the
    // transcript keeps both so that a reveal tick does not sanitise again).
    struct Reveal {
        bool writing = false; // the writing placeholder instead of text
        bool cursor = false;
        QString body;
        bool operator==(const Reveal &) const = default;
    };
    [[nodiscard]] Reveal reveal(const QString &sanitized, qsizetype characters) const;

    [[nodiscard]] bool showsWriting() const;
    [[nodiscard]] bool showCursor() const;
    [[nodiscard]] QString revealedBody() const;
};
