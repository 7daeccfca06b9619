#pragma once
#include <QList>
#include <QRectF>

// The board's controls step aside once a drawn box is more than a speck.
namespace DrawChrome {
[[nodiscard]] bool hidesChrome(const QRectF &box); // either side above 0.02
}

// Whether the chat drawer is open after the latest box and chat events.
namespace ChatPopupPolicy {
enum class Event { DrawStart, SolveQueued, ChatSend, ChatStream, UserClose };
// Only the last event counts; with none the drawer keeps its state.
// [drawStart, chatSend] from closed -> open.
[[nodiscard]] bool chatOpen(const QList<Event> &events, bool starting);
}
