/*
 * Drives the state machine that decides when to take a sharp still of the desk and when to give it
 * up. Times are passed in as plain seconds, so no test waits. Samples carry a 64-bit fingerprint
 * of the view, and four calm seconds in Watch lead to Fetch, an arriving still leads to Hold, and
 * motion, hands or the extended flag lead back to Watch. Each event returns one word telling the
 * caller what to do. A fetch that is spoiled stays in Fetch until its still arrives, and that
 * still is then discarded.
 */
#include "Capture/StillClarity.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

using Word = StillClarity::Word;
using Phase = StillClarity::Phase;

// The value itself has no meaning here; only the number of differing bits counts. XOR with 0x3f
// flips the lowest six bits and with 0x7f the lowest seven, one on each side of the motion limit.
constexpr quint64 calm = 0x0123456789abcdefULL;
constexpr quint64 sixBitsOff = calm ^ 0x3fULL;
constexpr quint64 sevenBitsOff = calm ^ 0x7fULL;

// Samples the same fingerprint every half second from `from` up to the first "fetch".
double sampleUntilFetch(StillClarity &machine, double from)
{
    // Gives up after ten seconds and returns -1, so callers check for a result above 0. Calm
    // counts from the first sample, so a start at 0 normally returns 4.
    for (double t = from; t < from + 10; t += StillClarity::sampleInterval) {
        if (machine.onSample(t, calm) == Word::Fetch)
            return t;
    }
    return -1;
}

}

TEST(StillClarity, CalmDeskFetchesAfterFourSeconds)
{
    StillClarity machine;
    // Samples at 0 to 3.5 stay idle. The one at 4.0 completes four seconds counted from the first
    // sample, and reaching the limit exactly is enough.
    for (double t = 0; t < 4; t += 0.5)
        EXPECT_EQ(machine.onSample(t, calm), Word::Idle) << t;
    EXPECT_EQ(machine.onSample(4.0, calm), Word::Fetch);
    EXPECT_EQ(machine.phase(), Phase::Fetch);
    EXPECT_EQ(machine.onSample(4.5, calm), Word::Idle) << "nothing more while fetching";
    EXPECT_EQ(machine.onStillReady(4.7), Word::Show);
    EXPECT_EQ(machine.phase(), Phase::Hold);
    // The grace period runs from the arrival of the still, not from the request for it: 4.7 + 0.6
    // = 5.3.
    EXPECT_DOUBLE_EQ(machine.graceUntil(), 4.7 + 0.6);
}

TEST(StillClarity, MotionIsMoreThanSixBits)
{
    StillClarity machine;
    EXPECT_EQ(machine.onSample(0, calm), Word::Idle);
    EXPECT_EQ(machine.onSample(2, sixBitsOff), Word::Idle);
    EXPECT_EQ(machine.stableSince(), 0.0) << "six bits are no motion";
    // Compared with the previous sample only, so a slow drift is no motion.
    EXPECT_EQ(machine.onSample(3, sixBitsOff ^ (0x3fULL << 8)), Word::Idle);
    // The third sample differs from the second by six bits but from the first by twelve. Measured
    // against the first it would have restarted the calm.
    EXPECT_EQ(machine.stableSince(), 0.0);
    EXPECT_EQ(StillClarity::hamming(sixBitsOff, calm), 6);
    EXPECT_EQ(StillClarity::hamming(sevenBitsOff, calm), 7);

    StillClarity moved;
    EXPECT_EQ(moved.onSample(0, calm), Word::Idle);
    EXPECT_EQ(moved.onSample(2, sevenBitsOff), Word::Idle);
    EXPECT_EQ(moved.stableSince(), 2.0) << "seven bits restart the calm";
    // Calm now counts from 2.0, so the fetch is due at 6.0; without the restart 5.5 would already
    // have been late enough.
    EXPECT_EQ(moved.onSample(5.5, sevenBitsOff), Word::Idle);
    EXPECT_EQ(moved.onSample(6.0, sevenBitsOff), Word::Fetch);
}

TEST(StillClarity, HandsDuringAFetchDiscardTheStill)
{
    StillClarity machine;
    EXPECT_EQ(machine.onHands(0, 0), Word::Idle);
    ASSERT_GT(sampleUntilFetch(machine, 0), 0);
    // The request is already out and cannot be called back, so the hands only mark its result as
    // unwanted. The mark is cleared when that still arrives, which leaves the next fetch
    // unspoiled.
    EXPECT_EQ(machine.onHands(4.1, 1), Word::Discard);
    EXPECT_EQ(machine.phase(), Phase::Fetch) << "the fetch only ends with its still";
    EXPECT_EQ(machine.onSample(4.5, calm), Word::Discard) << "hands still in view";
    EXPECT_EQ(machine.onStillReady(4.8), Word::Discard);
    EXPECT_EQ(machine.phase(), Phase::Watch);
    EXPECT_FALSE(machine.isDiscarding());
}

TEST(StillClarity, HandsWhileWatchingRestartTheCalm)
{
    StillClarity machine;
    EXPECT_EQ(machine.onSample(0, calm), Word::Idle);
    // The first count only sets the count; the next sample sees the hands.
    EXPECT_EQ(machine.onHands(1, 2), Word::Idle);
    // Four seconds after the first sample this would have been a fetch. The hands instead clear
    // the anchor, so the old calm cannot be resumed.
    EXPECT_EQ(machine.onSample(4.0, calm), Word::Idle) << "no samples count with hands in view";
    EXPECT_FALSE(machine.anchor());
    EXPECT_EQ(machine.onHands(4.2, 0), Word::Idle);
    // The calm starts over with the first sample after the hands have left: 4.5 + 4 = 8.5.
    EXPECT_EQ(sampleUntilFetch(machine, 4.5), 8.5);
}

TEST(StillClarity, ShownStillGraceThenDrop)
{
    StillClarity machine;
    const double fetchAt = sampleUntilFetch(machine, 0);
    ASSERT_EQ(fetchAt, 4.0);
    // With the still shown at 4.2 the grace period lasts until 4.8, so the samples below at 4.5
    // and 4.7 fall inside it and the one at 5.2 after it.
    const double t = 4.2;
    ASSERT_EQ(machine.onStillReady(t), Word::Show);
    EXPECT_EQ(machine.onSample(t + 0.3, calm), Word::Idle);
    EXPECT_EQ(machine.anchor(), calm);
    EXPECT_EQ(machine.onSample(t + 0.5, ~calm), Word::Idle) << "inside the grace period";
    // During the grace period the anchor follows the view, even through a change of all 64 bits.
    // That is why going back to calm afterwards counts as motion and drops the still; against the
    // old anchor it would have matched.
    EXPECT_EQ(machine.anchor(), ~calm);
    EXPECT_EQ(machine.onSample(t + 1.0, calm), Word::Drop);
    EXPECT_EQ(machine.phase(), Phase::Watch);
    EXPECT_FALSE(machine.anchor());
}

TEST(StillClarity, HeldStillSurvivesCalmAndDropsOnHands)
{
    StillClarity machine;
    ASSERT_GT(sampleUntilFetch(machine, 0), 0);
    ASSERT_EQ(machine.onStillReady(4.1), Word::Show);
    // The first sample falls within the grace period and the later ones after it. More than four
    // calm seconds pass, yet a held still does not set off another fetch.
    for (double t = 4.5; t < 10; t += 0.5)
        EXPECT_EQ(machine.onSample(t, calm), Word::Idle) << t;
    EXPECT_EQ(machine.phase(), Phase::Hold);
    // One reported hand is enough in Hold, and it takes effect at once without waiting for a
    // sample.
    EXPECT_EQ(machine.onHands(10.2, 1), Word::Drop);
    EXPECT_EQ(machine.phase(), Phase::Watch);
}

TEST(StillClarity, ExtendedFlag)
{
    StillClarity machine;
    EXPECT_EQ(machine.onExtended(true), Word::Idle);
    EXPECT_EQ(machine.onExtended(true), Word::Idle) << "unchanged flag changes nothing";
    EXPECT_EQ(machine.onSample(0, calm), Word::Idle);
    EXPECT_FALSE(machine.anchor()) << "no samples while extended";
    EXPECT_EQ(machine.onExtended(false), Word::Idle);
    ASSERT_GT(sampleUntilFetch(machine, 1), 0);

    // Setting the flag spoils a running fetch just as hands do, and the result stays spoiled after
    // the flag is cleared. The fetch still has to end through onStillReady before sampling can
    // begin a new one.
    EXPECT_EQ(machine.onExtended(true), Word::Discard);
    EXPECT_EQ(machine.onExtended(false), Word::Idle);
    EXPECT_TRUE(machine.isDiscarding()) << "turning it off again does not rescue the fetch";
    EXPECT_EQ(machine.onStillReady(6), Word::Discard);
    EXPECT_EQ(machine.phase(), Phase::Watch);

    ASSERT_GT(sampleUntilFetch(machine, 7), 0);
    ASSERT_EQ(machine.onStillReady(12), Word::Show);
    // In Hold there is no request left to wait for, so the flag drops the still and returns to
    // Watch directly.
    EXPECT_EQ(machine.onExtended(true), Word::Drop);
    EXPECT_EQ(machine.phase(), Phase::Watch);
}

TEST(StillClarity, StillWithoutAFetch)
{
    StillClarity machine;
    // A still nobody asked for is thrown away without disturbing Watch, and a failure report in
    // that phase is ignored.
    EXPECT_EQ(machine.onStillReady(1), Word::Discard);
    EXPECT_EQ(machine.phase(), Phase::Watch);
    EXPECT_EQ(machine.onStillFailed(1), Word::Idle);

    ASSERT_GT(sampleUntilFetch(machine, 2), 0);
    // A failed fetch also ends in Watch but needs no action from the caller. The anchor is cleared
    // with it.
    EXPECT_EQ(machine.onStillFailed(6.5), Word::Idle);
    EXPECT_EQ(machine.phase(), Phase::Watch);
    EXPECT_FALSE(machine.anchor());
}

TEST(StillClarity, Names)
{
    EXPECT_EQ(StillClarity::toString(Phase::Watch), "watch");
    EXPECT_EQ(StillClarity::toString(Phase::Fetch), "fetch");
    EXPECT_EQ(StillClarity::toString(Phase::Hold), "hold");
    const std::pair<Word, const char *> words[] = {
        {Word::Idle, "idle"}, {Word::Fetch, "fetch"}, {Word::Show, "show"}, {Word::Discard, "discard"}, {Word::Drop, "drop"}};
    for (const auto &[word, text] : words)
        EXPECT_EQ(StillClarity::toString(word), text);
}
