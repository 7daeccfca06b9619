/*
 * Pins how heard text moves from the live subtitle to a sent message. subtitle() and recognized()
 * prepare the text, releasable() picks between draft and card, composerSend() and release() turn
 * the state of the turn into one action, and liveProof() decides which progress lines are written.
 * The functions get their state as arguments, and liveProof() hands its updated counters back in
 * the result. The placeholder shown while listening must never be taken for speech.
 */
#include "VoiceRoute/VoiceTranscript.h"

#include "Chat/HintBook.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace VoiceTranscript {
// The kind is printed as its number, so a failure has to be read against the order of the
// enumerators.
void PrintTo(const Release &r, std::ostream *os) { *os << "Release{" << int(r.kind) << ", " << r.text.toStdString() << '}'; }
void PrintTo(const ComposerSend &c, std::ostream *os) { *os << "ComposerSend{" << int(c.kind) << ", " << c.text.toStdString() << '}'; }
void PrintTo(const Proof &p, std::ostream *os) { *os << "Proof{" << p.line.toStdString() << ", " << p.partial << ", " << p.final << '}'; }
}

using namespace VoiceTranscript;

TEST(VoiceTranscript, SubtitleAndRecognized)
{
    EXPECT_EQ(subtitle(QStringLiteral(" \n\t ")), QStringLiteral("正在听…"));
    EXPECT_EQ(subtitle(QStringLiteral(" 三加四\n")), QStringLiteral("三加四"));
    EXPECT_EQ(recognized(QStringLiteral(" 七乘八 "), {QStringLiteral("x")}), QStringLiteral("七乘八"));
    // The segments count only when the full text is blank. They are joined without a separator and
    // trimmed at the outer ends: " 七", "乘" and "八 " give "七乘八".
    EXPECT_EQ(recognized(QStringLiteral(" \n"), {QStringLiteral(" 七"), QStringLiteral("乘"), QStringLiteral("八 ")}),
              QStringLiteral("七乘八"));
    EXPECT_EQ(recognized(QString(), {}), QString());
    EXPECT_TRUE(keepHypothesis(VoiceAsrMode::Sentence));
    EXPECT_TRUE(keepHypothesis(VoiceAsrMode::Stream));
}

TEST(VoiceTranscript, Releasable)
{
    struct Case { const char *name; QString boxed; QString published; QString expected; };
    // Both texts are trimmed and the placeholder counts as empty; then the longer one wins and a
    // tie keeps the draft. Length is measured in visible characters: two thumbs with skin tone are
    // 8 UTF-16 units but 2 characters, so "abc" with 3 wins.
    const Case cases[] = {
        {"placeholder is nothing", "三加", " 正在听… ", "三加"},
        {"empty draft takes the card", "", " 三加四等于几\n", "三加四等于几"},
        {"tie keeps the draft", "三加四", "三加五", "三加四"},
        {"longer card wins", "三加", "三加四", "三加四"},
        {"characters, not code units", "👍🏽👍🏽", "abc", "abc"},
        {"both empty", " ", "正在听…", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(releasable(c.boxed, c.published), c.expected);
    }
}

TEST(VoiceTranscript, ComposerSendWhileListening)
{
    using K = ComposerSend::Kind;
    struct Case { const char *name; bool listening; QString transcript; QString composer; ComposerSend expected; };
    // Outside a turn the answer is Plain, whatever the texts say. While listening, a composer that
    // is empty, shows the placeholder or equals the trimmed transcript finishes the transcript.
    // Differing text is sent as edited, or as typed when nothing was heard, and with both sides
    // empty the result is EmptyRelease.
    const Case cases[] = {
        {"no turn", false, "三加四", "别的", ComposerSend::of(K::Plain)},
        {"composer shows the placeholder", true, "三加四", "正在听…", ComposerSend::of(K::FinishTranscript)},
        {"composer equals transcript", true, " 三加四 ", "三加四\n", ComposerSend::of(K::FinishTranscript)},
        {"composer empty", true, "三加四", "", ComposerSend::of(K::FinishTranscript)},
        {"edited", true, "三加四", " 三加五 ", ComposerSend::of(K::SendEdited, "三加五")},
        {"typed", true, " ", " 你好 ", ComposerSend::of(K::Typed, "你好")},
        {"nothing at all", true, "", "正在听…", ComposerSend::of(K::EmptyRelease)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(composerSend(c.listening, c.transcript, c.composer), c.expected);
    }
}

TEST(VoiceTranscript, Release)
{
    using K = Release::Kind;
    struct Case { const char *name; bool send; bool listening; bool pending; QString title; QString transcript; Release expected; };
    // On cancel, a running turn outranks a pending one. On send without a running turn the title
    // decides: the no-speech title means that the turn has already ended, so the release is
    // ignored, and another title means NotStarted. The title must match exactly, as the row with
    // the added blank shows.
    const Case cases[] = {
        {"cancel while listening and pending", false, true, true, "", "三加四", Release::of(K::Cancel)},
        {"cancel a turn being set up", false, false, true, "", "", Release::of(K::PendingCancel)},
        {"cancel idle", false, false, false, "", "", Release::of(K::Cancel)},
        {"send trimmed", true, true, false, "", " 三加四\n", Release::send("三加四")},
        {"heard nothing", true, true, false, "", " \n", Release::of(K::NoSpeech)},
        {"second release after no speech", true, false, false, HintBook::noSpeechTitle, "", Release::of(K::Ignore)},
        {"never started", true, false, false, HintBook::listenTitle, "", Release::of(K::NotStarted)},
        {"title with a blank is another title", true, false, false, HintBook::noSpeechTitle + " ", "", Release::of(K::NotStarted)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(release(c.send, c.listening, c.pending, c.title, c.transcript), c.expected);
    }
}

TEST(VoiceTranscript, LiveProof)
{
    struct Case {
        const char *name;
        bool isFinal; int chars; int lastPartial; int lastFinal; double since;
        // nullopt means that no line is due; otherwise the Proof carries the line together with
        // the partial and final counts that follow from it.
        std::optional<Proof> expected;
    };
    // A partial needs growth and a since of at least the gap, but the first one skips the wait:
    // from 3 to 5 characters, 0.1 yields nothing and 0.25 already yields a line. A final ignores
    // the gap; it needs a non-zero count that has not been reported as final yet. Each kind
    // updates its own counter and passes the other through, as 10 and 12 in the final row show.
    const Case cases[] = {
        {"first partial whatever since says", false, 3, 0, 0, 0.0, Proof{"stt partial chars=3", 3, 0}},
        {"grown but too soon", false, 5, 3, 0, 0.1, std::nullopt},
        {"grown after the gap", false, 5, 3, 2, 0.3, Proof{"stt partial chars=5", 5, 2}},
        {"exactly the gap", false, 5, 3, 0, 0.25, Proof{"stt partial chars=5", 5, 0}},
        {"did not grow", false, 3, 3, 0, 9.0, std::nullopt},
        {"shrank", false, 2, 3, 0, 9.0, std::nullopt},
        {"final", true, 12, 10, 0, 0.0, Proof{"stt final chars=12", 10, 12}},
        {"same final again", true, 12, 10, 12, 5.0, std::nullopt},
        {"empty final", true, 0, 0, 0, 1.0, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // 0.25 is the gap. Binary floating point holds it exactly, so the row that sits right on
        // the limit is reliable.
        EXPECT_EQ(liveProof(c.isFinal, c.chars, c.lastPartial, c.lastFinal, c.since, 0.25), c.expected);
    }
}
