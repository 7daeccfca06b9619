#pragma once
#include "Composer/PendingShotState.h"

#include <QByteArray>
#include <QString>

// What one send attempt of the composer, a chip or a spoken sentence does.
struct ComposerSend {
    enum class Kind {
        Hold,   // send nothing; show text as a notice, keep the composer text
        Staged, // send jpeg and text as one question; the crop left the state
        Text,   // send text alone; a live crop only when attachLiveCrop
        Ignore, // nothing to send
    };
    Kind kind = Kind::Ignore;
    QString text;
    QByteArray jpeg;
    qint64 generation = 0;
    bool attachLiveCrop = false;
    bool operator==(const ComposerSend &) const = default;

    [[nodiscard]] static ComposerSend hold(const QString &notice) { return {Kind::Hold, notice}; }
    [[nodiscard]] static ComposerSend staged(const QByteArray &jpeg, const QString &text, qint64 generation)
    {
        return {Kind::Staged, text, jpeg, generation};
    }
    [[nodiscard]] static ComposerSend sendText(const QString &text, bool attachLiveCrop)
    {
        return {Kind::Text, text, {}, 0, attachLiveCrop};
    }
    [[nodiscard]] static ComposerSend ignore() { return {}; }
};

namespace PendingShotSend {
// The composer's own send, which may take the pending crop along.
[[nodiscard]] ComposerSend decide(PendingShotState &state, const QString &text, bool solving);
// Chips and spoken sentences, which never take the pending crop.
[[nodiscard]] ComposerSend decideChip(PendingShotState &state, const QString &text, bool solving);
}
