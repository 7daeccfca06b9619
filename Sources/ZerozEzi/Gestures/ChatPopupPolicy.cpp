/*
 * Lets the newest event decide: a queued solve or chat traffic opens the drawer, drawing or
 * closing shuts it.
 */
#include "Gestures/ChatPopupPolicy.h"

namespace ChatPopupPolicy {

bool chatOpen(const QList<Event> &events, bool starting)
{
    if (events.isEmpty())
        return starting;
    switch (events.last()) {
    case Event::SolveQueued:
    case Event::ChatSend:
    case Event::ChatStream: return true;
    case Event::DrawStart:
    case Event::UserClose: return false;
    }
    return starting;
}

}
