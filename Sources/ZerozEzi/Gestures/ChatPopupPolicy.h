#pragma once
#include <QList>

// Whether the chat drawer is open after the latest box and chat events.
namespace ChatPopupPolicy {
enum class Event { DrawStart, SolveQueued, ChatSend, ChatStream, UserClose };
// Only the last event counts; with none the drawer keeps its state.
// [drawStart, chatSend] from closed -> open.
[[nodiscard]] bool chatOpen(const QList<Event> &events, bool starting);
}
