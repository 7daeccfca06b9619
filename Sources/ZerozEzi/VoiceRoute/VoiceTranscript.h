#pragma once
#include "VoiceRoute/VoiceAsrModes.h"

#include <QString>
#include <QStringList>
#include <optional>

// What a listening turn shows, keeps and releases. The placeholder "正在听…" is shown while
// nothing is recognised and is never taken for speech. Pure; safe on any thread.
namespace VoiceTranscript {

// What releasing the voice key or button does.
struct Release {
    enum class Kind {
        Send,          // send text
        Cancel,        // end the turn without sending
        PendingCancel, // drop a turn still being set up
        NoSpeech,      // heard nothing: show the no-speech title
        Ignore,        // a second release after a no-speech turn
        NotStarted,    // the turn never started listening
    };
    Kind kind = Kind::Cancel;
    QString text; // only for Send
    [[nodiscard]] static Release send(const QString &text) { return {Kind::Send, text}; }
    [[nodiscard]] static Release of(Kind kind) { return {kind, {}}; }
    bool operator==(const Release &) const = default;
};

// What the composer's send does while a turn is open.
struct ComposerSend {
    enum class Kind {
        SendEdited,       // the pupil edited the recognised text: send the composer's text
        Typed,            // nothing recognised, but typed: send the typed text
        FinishTranscript, // end the turn and send the transcript
        EmptyRelease,     // nothing recognised, nothing typed
        Plain,            // no turn open: an ordinary send
    };
    Kind kind = Kind::Plain;
    QString text; // for SendEdited and Typed
    [[nodiscard]] static ComposerSend of(Kind kind, const QString &text = {}) { return {kind, text}; }
    bool operator==(const ComposerSend &) const = default;
};

// One recognition trace line (without "status " and the line feed) and the character counts
// of the last partial and final lines written once it is.
struct Proof {
    QString line;
    int partial = 0;
    int final = 0;
    bool operator==(const Proof &) const = default;
};

// Trimmed partial text, or "正在听…" when that is empty.
[[nodiscard]] QString subtitle(const QString &partial);
// The longer of the recogniser's draft and the card's text; a tie keeps the draft.
[[nodiscard]] QString releasable(const QString &boxed, const QString &published);
// The trimmed formatted text, else the segments joined and trimmed.
[[nodiscard]] QString recognized(const QString &formatted, const QStringList &segments);
// Partial results are kept and shown in every mode.
[[nodiscard]] bool keepHypothesis(VoiceAsrMode mode);
[[nodiscard]] ComposerSend composerSend(bool listening, const QString &transcript, const QString &composer);
[[nodiscard]] Release release(bool send, bool listening, bool pending, const QString &cardTitle,
                              const QString &transcript);
// Writes a final once per new length, a partial only when the text grew and, after the first,
// at least gap seconds since the last partial line.
[[nodiscard]] std::optional<Proof> liveProof(bool isFinal, int chars, int lastPartial, int lastFinal, double since,
                                             double gap);
}
