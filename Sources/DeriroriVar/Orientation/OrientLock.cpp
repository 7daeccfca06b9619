/*
 * Keeps the direction lock in QSettings alone, with no cached copy, so each query reads the stored
 * value.
 */
#include "Orientation/OrientLock.h"

#include "Support/LiveProof.h"

#include <QSettings>

bool OrientLock::isLocked() const
{
    return QSettings().value(key).toBool();
}

void OrientLock::setLocked(bool locked)
{
    // Read before the write; afterwards both values would match and the signal would never fire.
    const bool was = isLocked();
    QSettings().setValue(key, locked);
    LiveProof::appendLocked(QStringLiteral("status picture direction ")
                            + (locked ? QStringLiteral("locked") : QStringLiteral("unlocked")) + u'\n');
    if (was != locked)
        Q_EMIT lockedChanged();
}
