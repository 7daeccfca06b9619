/*
 * Carries out the drawer's one-letter keys. The constructor hooks into KeyboardShortcuts, which
 * then calls in with each key; runChatBubbleKey traces it and passes the work to ReadAloud,
 * ChatActions or the chat state. Controllers are looked up at every press, and a missing one makes
 * its key do nothing.
 */
#include "BubbleHotKeys.h"

#include "Board/KeyboardShortcuts.h"
#include "Chat/ChatPlain.h"
#include "Drawer/ChatActions.h"
#include "Records/ChatRole.h"
#include "Session/SessionStore.h"
#include "Speech/ReadAloud.h"
#include "Support/LiveProof.h"

#include <QPointer>

BubbleHotKeys::BubbleHotKeys(SessionStore &store) : SessionController(store)
{
    // The key handler is made before this feature.
    if (auto *keys = store.controller<KeyboardShortcuts>()) {
        // The hook lives in another controller and may outlast this object; the QPointer then
        // reads null and the key is dropped.
        keys->hooks().runChatBubbleKey = [self = QPointer<BubbleHotKeys>(this)](ChatBubbleKey key) {
            if (self)
                self->runChatBubbleKey(key);
        };
    }
}

// Walks back from the newest message and returns a copy, so callers can change the chat state
// without holding a reference into its list. Sanitising only decides whether a bubble counts; the
// text comes back as stored.
std::optional<ChatMessage> BubbleHotKeys::latestAssistantForBubbleKey() const
{
    const QList<ChatMessage> &messages = store().chat()->messages();
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        // The desk's own notices (the tips after an answer) are not replies.
        if (it->role == ChatRole::Assistant && !it->local && !ChatPlain::sanitize(it->text).isEmpty())
            return *it;
    }
    return std::nullopt;
}

void BubbleHotKeys::runChatBubbleKey(ChatBubbleKey key)
{
    LiveProof::appendLocked(QStringLiteral("status bubble hotkey ") + ChatBubbleKeys::toString(key) + u'\n');
    SessionStore &s = store();
    auto *actions = s.controller<ChatActions>();
    switch (key) {
    case ChatBubbleKey::ReadAloud: {
        auto *reading = s.controller<ReadAloud>();
        if (!reading)
            return;
        // Checked before any reply is looked up, so the key can stop speech even when no reply
        // qualifies.
        if (reading->readingUnderWay()) {
            reading->stopSpeaking();
        } else if (const auto target = latestAssistantForBubbleKey()) {
            reading->toggleRead(target->id, target->text);
        }
        return;
    }
    case ChatBubbleKey::Copy:
        if (actions)
            actions->proveCopyLast();
        return;
    case ChatBubbleKey::FollowUp:
        // As its bubble's 追问 [Q]: a line in place of an answer is no context for a follow-up.
        if (const auto target = latestAssistantForBubbleKey();
            target && !(target->failureLine && ChatPlain::retryable(target->text, ChatPlain::ReplyKind::Failure))) {
            s.chat()->setFollowID(target->id);
            s.chat()->setStatusLine(followLine);
        }
        return;
    case ChatBubbleKey::NextStep:
        // The reply found here is only a condition: continueStep gets no anchor and prefers the
        // followed reply.
        if (actions && latestAssistantForBubbleKey())
            actions->continueStep();
        return;
    case ChatBubbleKey::Answer:
        if (const auto target = latestAssistantForBubbleKey(); target && actions)
            actions->requestBubbleAnswer(target->id);
        return;
    case ChatBubbleKey::Diagram:
        explainOrStop(QStringLiteral("diagram"));
        return;
    case ChatBubbleKey::Animation:
        explainOrStop(QStringLiteral("animate"));
        return;
    case ChatBubbleKey::Grade:
        explainOrStop(QStringLiteral("grade"));
        return;
    }
}

// With a diagram running, M stops it, while D reaches explain, which does nothing because an
// answer is running.
void BubbleHotKeys::explainOrStop(const QString &kind)
{
    auto *actions = store().controller<ChatActions>();
    if (!actions)
        return;
    const ChatState &chat = *store().chat();
    if (chat.solving() && chat.solvingVisual() == kind)
        actions->stopSolving();
    else
        actions->explain(kind);
}
