/*
 * Judges whether an engine's reading can be heard: look() turns the engine into the application
 * names its streams carry and passes them, with one snapshot of the playing streams, to of(),
 * which decides from its arguments alone.
 */
#include "SoundLook.h"

#include "Voice/QtSpeechEngines.h"

#include <algorithm>

namespace SoundLook {

Verdict of(const std::optional<QList<PlayingStream>> &streams, const QStringList &applications)
{
    if (!streams)
        return Verdict::Unknown;
    QList<PlayingStream> ours;
    for (const PlayingStream &s : *streams) {
        const bool matches = std::any_of(applications.cbegin(), applications.cend(), [&s](const QString &app) {
            return s.application.contains(app, Qt::CaseInsensitive) || s.binary.contains(app, Qt::CaseInsensitive);
        });
        if (matches)
            ours.append(s);
    }
    // An answered but empty list ends here; no answer has already returned Unknown.
    if (ours.isEmpty())
        return Verdict::Missing;
    const auto any = [&ours](auto &&test) { return std::any_of(ours.cbegin(), ours.cend(), test); };
    // All four flags must be clear on the same stream: a muted stream on a sounding sink beside an
    // unmuted one on a muted sink gives Muted, not Heard.
    if (any([](const PlayingStream &s) { return !s.muted && !s.corked && !s.sinkMuted && !s.sinkSuspended; }))
        return Verdict::Heard;
    if (any([](const PlayingStream &s) { return s.muted || s.sinkMuted; }))
        return Verdict::Muted;
    return Verdict::Silent;
}

QStringList applicationsOf(const QString &engine)
{
    if (engine == u"sayfile")
        return {QString::fromUtf8(PulseSpeakerSinks::clientName())};
    if (engine == u"say")
        return {QStringLiteral("espeak")};
    // Any name other than the two above lands here, an unknown one included.
    return QtSpeechEngines::streamNames();
}

Verdict look(const QString &engine)
{
    return of(PulseSpeakerSinks::playing(), applicationsOf(engine));
}

QString toString(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Unknown:
        return QStringLiteral("unknown");
    case Verdict::Heard:
        return QStringLiteral("heard");
    case Verdict::Missing:
        return QStringLiteral("missing");
    case Verdict::Muted:
        return QStringLiteral("muted");
    case Verdict::Silent:
        return QStringLiteral("silent");
    }
    return {};
}

} // namespace SoundLook
