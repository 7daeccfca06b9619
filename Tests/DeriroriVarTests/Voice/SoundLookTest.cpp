/*
 * Checks how a list of playing streams becomes one verdict on whether a reading can be heard. Each
 * case passes a list to SoundLook::of, together with the application names that applicationsOf
 * gives for an engine, and compares the verdict.
 */
#include "Support/Printers.h"
#include "Voice/SoundLook.h"

#include <gtest/gtest.h>

TEST(SoundLook, TheReadingsStreamsTellWhetherItReachesTheEar)
{
    using V = SoundLook::Verdict;
    const PlayingStream espeak{.application = QStringLiteral("eSpeak"), .binary = QStringLiteral("espeak-ng")};
    PlayingStream mutedSink = espeak;
    mutedSink.sinkMuted = true;
    PlayingStream mutedStream = espeak;
    mutedStream.muted = true;
    PlayingStream suspended = espeak;
    suspended.sinkSuspended = true;
    PlayingStream held = espeak;
    held.corked = true;
    const PlayingStream other{.application = QStringLiteral("Firefox"), .binary = QStringLiteral("firefox")};
    struct Case {
        const char *name;
        std::optional<QList<PlayingStream>> streams;
        V verdict;
    };
    // An absent list and a list without the reading's stream are told apart: std::nullopt gives
    // Unknown, a list holding only Firefox gives Missing. One audible stream outweighs a suspended
    // one.
    const Case cases[] = {
        {"no server answered", std::nullopt, V::Unknown},
        {"no stream of the reading", QList<PlayingStream>{other}, V::Missing},
        {"playing", QList<PlayingStream>{other, espeak}, V::Heard},
        {"its speaker muted", QList<PlayingStream>{mutedSink}, V::Muted},
        {"the stream muted", QList<PlayingStream>{mutedStream}, V::Muted},
        {"its speaker suspended", QList<PlayingStream>{suspended}, V::Silent},
        {"held", QList<PlayingStream>{held}, V::Silent},
        {"one of two heard", QList<PlayingStream>{suspended, espeak}, V::Heard},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SoundLook::of(c.streams, SoundLook::applicationsOf(QStringLiteral("say"))), c.verdict);
    }
    // Only the application name is set here, so the match for nsspeech has to work without a
    // binary.
    EXPECT_EQ(SoundLook::of(QList<PlayingStream>{{.application = QStringLiteral("speech-dispatcher-espeak-ng")}},
                            SoundLook::applicationsOf(QStringLiteral("nsspeech"))),
              V::Heard);
}
