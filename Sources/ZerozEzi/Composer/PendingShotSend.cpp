/*
 * Decides what a send attempt does from the text, the solving flag and the pending crop, changing
 * the crop's state only when something is really sent.
 */
#include "Composer/PendingShotSend.h"

#include "Support/Text.h"

namespace PendingShotSend {

ComposerSend decide(PendingShotState &state, const QString &text, bool solving)
{
    const QString t = Text::trimmed(text);
    const bool hasPicture = !state.jpeg.isEmpty();
    if (solving) {
        // Holding leaves the crop in the state, so it can go with the next attempt.
        if (!t.isEmpty() || state.preparing || hasPicture)
            return ComposerSend::hold(PendingShotState::holdSolving);
        return ComposerSend::ignore();
    }
    if (state.preparing && !hasPicture)
        return ComposerSend::hold(PendingShotState::holdPreparing);
    if (hasPicture) {
        // take() empties the state; the generation it returns is what restore() needs to put the
        // crop back. The text may be empty here, as a picture alone is a question.
        const PendingShotState::Taken taken = state.take();
        return ComposerSend::staged(taken.jpeg, t, taken.generation);
    }
    if (t.isEmpty())
        return ComposerSend::ignore();
    // liveCropBlocked() uses up a one-time block, so it must be asked only after the empty and
    // hold cases have returned.
    return ComposerSend::sendText(t, !state.liveCropBlocked());
}

ComposerSend decideChip(PendingShotState &state, const QString &text, bool solving)
{
    const QString t = Text::trimmed(text);
    if (t.isEmpty())
        return ComposerSend::ignore();
    if (solving)
        return ComposerSend::hold(PendingShotState::holdSolving);
    return ComposerSend::sendText(t, !state.liveCropBlocked());
}
}
