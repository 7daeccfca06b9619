#pragma once
#include "Drawer/ChatBubbleKeys.h"
#include "Records/ChatMessage.h"
#include "Session/SessionController.h"

#include <QString>

#include <optional>

// The drawer's one-letter keys act on the newest reply of the model: read it aloud (or stop
// speech), copy it, point follow-ups at it, take the next step, ask for the tutor's answer,
// and ask for (or stop) a drawing, a lesson or a page grading. The key handler decides when a
// letter is a bubble key; this runs it. Main thread.
class BubbleHotKeys : public SessionController {
    Q_OBJECT
public:
    explicit BubbleHotKeys(SessionStore &store);

    // The newest assistant bubble with text left after sanitising; tutor-released answers,
    // questions and blank bubbles never count.
    [[nodiscard]] std::optional<ChatMessage> latestAssistantForBubbleKey() const;
    // Traces the key ("status bubble hotkey <name>"), then runs it.
    void runChatBubbleKey(ChatBubbleKey key);

    inline static const QString followLine = QStringLiteral("已针对最新回复追问。在输入框打字后回车发送。");

private:
    // M, D and G stop the request of their own kind while it runs, else ask for it.
    void explainOrStop(const QString &kind);
};
