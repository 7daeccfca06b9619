#pragma once
#include <QString>
#include <optional>

// Fingerprints of the chat transcript, so that the drawer pins its tail only when something
// worth seeing arrived, and leaves the pupil's scroll position alone otherwise.
enum class ChatPinReason { Screenshot, Reply, Action };
[[nodiscard]] QString toString(ChatPinReason reason); // "screenshot", "reply", "action"
[[nodiscard]] std::optional<ChatPinReason> chatPinReasonFromString(const QString &raw);

struct ChatTurnMark {
    QString role;           // "user", "assistant" or "parent"
    qint64 textCount = 0;   // characters shown (revealed so far for answers)
    qint64 imageBytes = 0;
    qint64 svgCount = 0;
    qint64 pageCount = 0;   // characters of the page address
    qint64 reasoningCount = 0;
    bool streaming = false;
    bool operator==(const ChatTurnMark &) const = default;
};

struct ChatTranscriptMark {
    qint64 count = 0;
    qint64 imageBytes = 0;
    qint64 replyMark = 0; // growth of everything that is not the pupil's
    bool solving = false;
    bool open = false;
    bool operator==(const ChatTranscriptMark &) const = default;

    static inline const QString tailID = QStringLiteral("chat-tail");
    static constexpr double awaySlack = 48; // points above the tail that count as scrolled away
    static constexpr ChatTranscriptMark empty() { return {}; }

    // Called on the new mark; nullopt when the tail need not be pinned.
    [[nodiscard]] std::optional<ChatPinReason> pinReason(const ChatTranscriptMark &previous) const;
};
