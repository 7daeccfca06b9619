/*
 * Turns recogniser text, composer text and turn flags into plain values: text to show or send, a
 * decision with its kind, or a trace line. No state is kept, so liveProof() takes the last written
 * counts as arguments and hands back the updated pair in its Proof. Texts are trimmed before they
 * are compared or tested for emptiness.
 */
#include "VoiceRoute/VoiceTranscript.h"

#include "Chat/HintBook.h"
#include "Support/Text.h"

namespace VoiceTranscript {

namespace {

// The card's placeholder counts as nothing heard.
QString heard(const QString &shown)
{
    const QString t = Text::trimmed(shown);
    return t == HintBook::listenSubtitle ? QString() : t;
}

} // namespace

QString subtitle(const QString &partial)
{
    const QString t = Text::trimmed(partial);
    return t.isEmpty() ? HintBook::listenSubtitle : t;
}

QString releasable(const QString &boxed, const QString &published)
{
    const QString draft = Text::trimmed(boxed);
    const QString shown = heard(published);
    // Graphemes are counted so that an emoji of several code units weighs one. A card showing the
    // placeholder counts 0, so the draft wins.
    return Text::graphemeCount(shown) > Text::graphemeCount(draft) ? shown : draft;
}

QString recognized(const QString &formatted, const QStringList &segments)
{
    const QString t = Text::trimmed(formatted);
    return t.isEmpty() ? Text::trimmed(segments.join(QString())) : t;
}

bool keepHypothesis(VoiceAsrMode)
{
    return true;
}

ComposerSend composerSend(bool listening, const QString &transcript, const QString &composer)
{
    using Kind = ComposerSend::Kind;
    if (!listening)
        return ComposerSend::of(Kind::Plain);
    const QString t = Text::trimmed(transcript);
    const QString c = heard(composer);
    // With transcript "abc", a composer holding "abc" or nothing finishes the transcript, while
    // "abd" is sent as edited.
    if (!t.isEmpty())
        return c.isEmpty() || c == t ? ComposerSend::of(Kind::FinishTranscript) : ComposerSend::of(Kind::SendEdited, c);
    return c.isEmpty() ? ComposerSend::of(Kind::EmptyRelease) : ComposerSend::of(Kind::Typed, c);
}

Release release(bool send, bool listening, bool pending, const QString &cardTitle, const QString &transcript)
{
    using Kind = Release::Kind;
    if (!send)
        return Release::of(!listening && pending ? Kind::PendingCancel : Kind::Cancel);
    if (listening) {
        const QString t = Text::trimmed(transcript);
        return t.isEmpty() ? Release::of(Kind::NoSpeech) : Release::send(t);
    }
    return Release::of(cardTitle == HintBook::noSpeechTitle ? Kind::Ignore : Kind::NotStarted);
}

std::optional<Proof> liveProof(bool isFinal, int chars, int lastPartial, int lastFinal, double since, double gap)
{
    if (isFinal) {
        if (chars < 1 || chars == lastFinal)
            return std::nullopt;
        return Proof{QStringLiteral("stt final chars=") + QString::number(chars), lastPartial, chars};
    }
    // With gap 1, a first partial of 5 characters passes at once; 8 characters 0.4 later are held
    // back.
    if (lastPartial >= chars || (lastPartial > 0 && since < gap))
        return std::nullopt;
    return Proof{QStringLiteral("stt partial chars=") + QString::number(chars), chars, lastFinal};
}

}
