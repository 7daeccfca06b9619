#include "Guides/OpeningGuideReplay.h"

#include "Session/SessionStore.h"
#include "Support/LiveProof.h"

#include <QPointer>
#include <QTimer>

OpeningGuideReplay::OpeningGuideReplay(SessionStore &store) : SessionController(store) {}

void OpeningGuideReplay::replay()
{
    store().sheets()->setShowSettings(false);
    // After the window has gone, so the guide plays over the desk and not under the sheet.
    QTimer::singleShot(delay, this, [this] {
        LiveProof::appendLocked(QStringLiteral("status guide replay\n"));
        Q_EMIT openingGuideWanted(true, QString());
    });
}
