/*
 * Links key tokens, bubble keys and their trace names, and tells whether typing currently belongs
 * to a text field, by asking the focused object itself.
 */
#include "ChatBubbleKeys.h"

#include <QCoreApplication>
#include <QInputMethodQueryEvent>
#include <QWindow>

namespace ChatBubbleKeys {

QString toString(ChatBubbleKey key)
{
    switch (key) {
    case ChatBubbleKey::ReadAloud: return QStringLiteral("readToggle");
    case ChatBubbleKey::Copy: return QStringLiteral("copy");
    case ChatBubbleKey::FollowUp: return QStringLiteral("followAsk");
    case ChatBubbleKey::NextStep: return QStringLiteral("continueStep");
    case ChatBubbleKey::Answer: return QStringLiteral("answer");
    case ChatBubbleKey::Diagram: return QStringLiteral("diagram");
    case ChatBubbleKey::Animation: return QStringLiteral("animate");
    case ChatBubbleKey::Grade: return QStringLiteral("grade");
    }
    return {};
}

// Only a single character is upper-cased: "r" matches as "R", while a longer token such as "F1"
// stays as it is and matches nothing.
std::optional<ChatBubbleKey> action(const QString &token)
{
    const QString key = token.size() == 1 ? token.toUpper() : token;
    if (key == u"R") return ChatBubbleKey::ReadAloud;
    if (key == u"C") return ChatBubbleKey::Copy;
    if (key == u"Q") return ChatBubbleKey::FollowUp;
    if (key == u"N") return ChatBubbleKey::NextStep;
    if (key == u"A") return ChatBubbleKey::Answer;
    if (key == u"M") return ChatBubbleKey::Diagram;
    if (key == u"D") return ChatBubbleKey::Animation;
    if (key == u"G") return ChatBubbleKey::Grade;
    return std::nullopt;
}

bool composerFocused(QWindow *window)
{
    if (!window)
        return false;
    QObject *focus = window->focusObject();
    // A plain QWindow names itself as focus object when nothing inside it has focus.
    if (!focus || focus == window)
        return false;
    // Every text field and editor takes input-method text; buttons and views do not.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    // sendEvent returns after delivery, so the answer can be read at once; an object that leaves
    // the query unanswered counts as false.
    QCoreApplication::sendEvent(focus, &query);
    return query.value(Qt::ImEnabled).toBool();
}

} // namespace ChatBubbleKeys
