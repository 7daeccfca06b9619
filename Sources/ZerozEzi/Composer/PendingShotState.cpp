/*
 * Keeps the one crop waiting to be sent and guards it with a generation counter. begin(), remove()
 * and take() each raise the counter, so a late stage(), fail() or restore() holding an older
 * number changes nothing.
 */
#include "Composer/PendingShotState.h"

QString PendingShotState::caption() const
{
    return preparing && jpeg.isEmpty() ? preparingCaption : readyCaption;
}

QString PendingShotState::placeholder() const
{
    if (preparing && jpeg.isEmpty())
        return preparingPlaceholder;
    return jpeg.isEmpty() ? idlePlaceholder : readyPlaceholder;
}

qint64 PendingShotState::begin()
{
    ++generation;
    preparing = true;
    jpeg.clear();
    withheld = false;
    return generation;
}

bool PendingShotState::stage(qint64 gen, const QByteArray &data)
{
    // An empty result is refused too and leaves preparing set, so the caller has to report it
    // through fail().
    if (gen != generation || !preparing || data.isEmpty())
        return false;
    preparing = false;
    jpeg = data;
    withheld = false;
    return true;
}

void PendingShotState::fail(qint64 gen)
{
    if (gen != generation || !preparing)
        return;
    preparing = false;
    jpeg.clear();
}

void PendingShotState::remove()
{
    ++generation;
    preparing = false;
    jpeg.clear();
    // Removing the crop also keeps a live crop off the next text, once.
    withheld = true;
}

PendingShotState::Taken PendingShotState::take()
{
    Taken taken{jpeg, 0};
    jpeg.clear();
    preparing = false;
    withheld = false;
    // Raised after the crop is copied out: if begin() gave 6, take() returns 7, and restore(7)
    // works until another begin(), remove() or take() moves the counter on.
    taken.generation = ++generation;
    return taken;
}

bool PendingShotState::restore(qint64 gen, const QByteArray &data)
{
    if (gen != generation || preparing || !jpeg.isEmpty() || data.isEmpty())
        return false;
    jpeg = data;
    withheld = false;
    return true;
}

bool PendingShotState::liveCropBlocked()
{
    if (preparing || !jpeg.isEmpty())
        return true;
    // Asking clears the block: after remove() the first call returns true and the second false,
    // unless a new crop has begun.
    if (withheld) {
        withheld = false;
        return true;
    }
    return false;
}
