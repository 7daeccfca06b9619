#pragma once
#include "Platform/SpeakerSinks.h"

#include <QString>
#include <QStringList>

#include <optional>

// Whether the sound of a reading reaches the ear, as the sound server's streams tell: a stream
// the server takes can still play into a muted or suspended speaker, and nobody hears it.
namespace SoundLook {
enum class Verdict {
    Unknown, // no sound server answered: nothing to judge by
    Heard,   // a stream of the reading plays on a speaker that sounds
    Missing, // the server plays no stream of the reading
    Muted,   // the reading's streams, or the speakers they play on, are muted
    Silent,  // the reading's streams play into a suspended speaker, or are held
};

// The streams of applications (each matched, without case, within the stream's application
// name or program) by the first that holds: one heard, one muted, else silent; none: missing.
[[nodiscard]] Verdict of(const std::optional<QList<PlayingStream>> &streams, const QStringList &applications);
// Whose streams carry the reading of an engine: the desk's own for "sayfile", espeak-ng's for
// "say", the speech service's for "nsspeech" and "avspeech".
[[nodiscard]] QStringList applicationsOf(const QString &engine);
// Asks the sound server about the engine's streams. Blocking (at most 2 s): off the main thread.
[[nodiscard]] Verdict look(const QString &engine);
// "heard", "missing", …: the names the status trace uses.
[[nodiscard]] QString toString(Verdict verdict);
}
