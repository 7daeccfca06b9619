#pragma once
#include <QList>
#include <QString>

// The user text of a follow-up question about one chat bubble, quoting the conversation up
// to that bubble.
namespace FollowContext {
struct Turn {
    QString role; // "user", "assistant" or "parent"
    QString text;
    bool operator==(const Turn &) const = default;
};
// "针对这条继续问：\n" + the anchor and up to seven turns before it as "role：text" lines
// + "\n" + extra. Turns after the anchor are never quoted; an anchor outside the list
// quotes the nearest turns.
[[nodiscard]] QString text(const QList<Turn> &turns, qsizetype anchor, const QString &extra);
}
