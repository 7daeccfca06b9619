/*
 * Finds the computer's own speaker among the sound server's sinks and brings speech to it.
 * builtIn() drops the excluded sinks and ranks the rest, and both instance methods choose through
 * it from a freshly read list, so no choice is kept between calls. pushBuiltInForSpeech() only
 * traces and returns the choice, leaving its caller to play there, while
 * ensureBuiltInStillSelected() moves streams that already play elsewhere.
 */
#include "SpeakerOutput.h"

#include "Support/LiveProof.h"

#include <algorithm>

namespace {

bool excluded(const AudioSink &s)
{
    const QString words = (s.name + u' ' + s.description).toLower();
    for (const char *word : {"hdmi", "displayport", "huawei", "aggregate", "bluez", "bluetooth"}) {
        if (words.contains(QLatin1String(word)))
            return true;
    }
    // Catches a Bluetooth or combined sink whose name and description give no hint; these two
    // comparisons are case-sensitive.
    return s.bus == u"bluetooth" || s.driver.contains(u"combine");
}

QString label(const AudioSink &s)
{
    // A line feed in a description would split the trace entry in two.
    return QString::number(s.index) + u' ' + QString(s.description).replace(u'\n', u' ');
}

} // namespace

SpeakerOutput &SpeakerOutput::system()
{
    static SpeakerOutput *const output = new SpeakerOutput(*new PulseSpeakerSinks);
    return *output;
}

std::optional<AudioSink> SpeakerOutput::builtIn(const QList<AudioSink> &sinks)
{
    QList<AudioSink> candidates;
    std::copy_if(sinks.cbegin(), sinks.cend(), std::back_inserter(candidates), [](const AudioSink &s) { return !excluded(s); });
    const auto first = [&candidates](auto &&test) -> std::optional<AudioSink> {
        const auto it = std::find_if(candidates.cbegin(), candidates.cend(), test);
        return it == candidates.cend() ? std::nullopt : std::optional(*it);
    };
    // Each test runs through all candidates before the next is tried, so a PCI sink at the end of
    // the list beats a "Built-in" description at its start.
    if (auto s = first([](const AudioSink &s) { return s.formFactor == u"internal" || s.bus == u"pci"; }))
        return s;
    if (auto s = first([](const AudioSink &s) { return s.description.contains(u"built-in", Qt::CaseInsensitive); }))
        return s;
    return first([](const AudioSink &s) {
        return s.description.contains(u"speaker", Qt::CaseInsensitive) || s.description.contains(u"扬声器")
            || s.name.contains(u"speaker", Qt::CaseInsensitive);
    });
}

std::optional<AudioSink> SpeakerOutput::pushBuiltInForSpeech()
{
    const QList<AudioSink> sinks = m_sinks.sinks();
    const auto speaker = builtIn(sinks);
    if (!speaker) {
        LiveProof::appendLocked(QStringLiteral("status audio out builtIn miss\n"));
        return std::nullopt;
    }
    const QString current = m_sinks.defaultSink();
    if (current == speaker->name) {
        LiveProof::appendLocked(QStringLiteral("status audio out switch already id=%1\n").arg(label(*speaker)));
        return speaker;
    }
    const auto previous = std::find_if(sinks.cbegin(), sinks.cend(), [&current](const AudioSink &s) { return s.name == current; });
    // The default can be absent from the list, for instance when it changed between the two
    // queries; the trace then shows "0 ?".
    const QString from = previous == sinks.cend() ? QStringLiteral("0 ?") : label(*previous);
    LiveProof::appendLocked(QStringLiteral("status audio out route from=%1 to=%2 (default kept)\n").arg(from, label(*speaker)));
    return speaker;
}

std::optional<AudioSink> SpeakerOutput::ensureBuiltInStillSelected(const QStringList &applications)
{
    const auto speaker = builtIn(m_sinks.sinks());
    if (!speaker || applications.isEmpty())
        return speaker;
    for (const AudioStream &stream : m_sinks.streams()) {
        const bool ours = std::any_of(applications.cbegin(), applications.cend(),
                                      [&stream](const QString &app) { return stream.application.contains(app, Qt::CaseInsensitive); });
        // A stream already on the speaker is left alone, so repeated calls move only the strays.
        if (!ours || stream.sink == speaker->index)
            continue;
        // A failed move is traced and the loop goes on; the returned speaker does not tell whether
        // the moves worked.
        if (m_sinks.moveStream(stream.index, speaker->name))
            LiveProof::appendLocked(QStringLiteral("status audio out re-push stream=%1 from=%2 to=%3\n")
                                        .arg(QString::number(stream.index), QString::number(stream.sink), label(*speaker)));
        else
            LiveProof::appendLocked(QStringLiteral("status audio out re-push fail id=%1\n").arg(speaker->index));
    }
    return speaker;
}
