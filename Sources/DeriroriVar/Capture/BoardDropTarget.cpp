#include "Capture/BoardDropTarget.h"

#include "Capture/ImportImageTypes.h"
#include "Capture/PictureImport.h"
#include "Session/SessionStore.h"

#include <QMimeData>

namespace {

// File URLs first, then the import's picture types, as the drop is read.
bool offersSomething(const QMimeData *data)
{
    if (!data)
        return false;
    if (data->hasUrls() || data->hasText() || data->hasImage())
        return true;
    for (const QString &type : ImportImageTypes::content()) {
        if (data->hasFormat(type))
            return true;
    }
    return false;
}
}

BoardDropTarget::BoardDropTarget(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemAcceptsDrops, true);
}

void BoardDropTarget::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    m_session = session;
    Q_EMIT sessionChanged();
}

// Entering is answered as every later move over the board is.
void BoardDropTarget::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
}

void BoardDropTarget::dragMoveEvent(QDragMoveEvent *event)
{
    if (m_session && offersSomething(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void BoardDropTarget::dropEvent(QDropEvent *event)
{
    auto *import = m_session ? m_session->controller<PictureImport>() : nullptr;
    const bool taken = import && event->mimeData() && import->importDropped(*event->mimeData());
    if (taken)
        event->acceptProposedAction();
    else
        event->ignore();
}

// Compiled here, where the types its properties name are complete.
#include "moc_BoardDropTarget.cpp"
