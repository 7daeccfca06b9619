#pragma once
#include <QString>

#include <optional>

class QWindow;

// The drawer's one-letter keys for the latest answer.
enum class ChatBubbleKey { ReadAloud, Copy, FollowUp, NextStep, Answer, Diagram, Animation, Grade };

namespace ChatBubbleKeys {
// The name the status trace gives a key: "readToggle", "copy", "followAsk", "continueStep",
// "answer", "diagram", "animate", "grade".
[[nodiscard]] QString toString(ChatBubbleKey key);
// "R" read aloud, "C" copy, "Q" follow-up question, "N" next step, "A" answer, "M" diagram,
// "D" animation, "G" grade; a one-character token counts in either case.
[[nodiscard]] std::optional<ChatBubbleKey> action(const QString &token);
// Whether the window's focused item takes typed text (a text field or editor); false for no
// window.
[[nodiscard]] bool composerFocused(QWindow *window);
}
