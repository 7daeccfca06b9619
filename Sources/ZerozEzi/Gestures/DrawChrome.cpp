#include "Gestures/DrawChrome.h"

namespace DrawChrome {

bool hidesChrome(const QRectF &box)
{
    return box.width() > 0.02 || box.height() > 0.02;
}

}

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
