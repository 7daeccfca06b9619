/*
 * Checks the collector that turns separate taps into one command. push() takes the finger count
 * and release time of a tap and returns a command at once when no longer pattern could follow;
 * otherwise the pattern waits in the buffer until nextDeadline(), and flush() at that time
 * delivers the pending command, if there is one. Times are passed in by the caller, so a waiting
 * tap is delivered only if the caller flushes when it falls due.
 */
#include "CommandPrinters.h"
#include "TouchPad/PhoneTapSequence.h"

#include <gtest/gtest.h>

namespace {
using GC = PadCommand;
const GC tap = GC::tap(QStringLiteral("phone-camera-tap"));
const GC tap2 = GC::tap2(QStringLiteral("phone-camera-tap-2"));
} // namespace

TEST(PhoneTapSequence, CommandForEachPattern)
{
    struct Case { const char *pattern; PadCommand expected; };
    // Each digit is the finger count of one tap, so "221" is two two-finger taps and then a
    // one-finger tap. A pattern without a meaning of its own still gives a command, named "seq:"
    // plus the digits, with a shared source.
    const Case cases[] = {
        {"1", tap},
        {"2", tap2},
        {"11", GC::ttsToggle(QStringLiteral("phone-camera-double-tap"))},
        {"221", GC::named(QStringLiteral("mindmap"), QStringLiteral("phone-camera-seq-221"))},
        {"222", GC::named(QStringLiteral("animation"), QStringLiteral("phone-camera-seq-222"))},
        {"3", GC::named(QStringLiteral("seq:3"), QStringLiteral("phone-camera-seq"))},
        {"", GC::named(QStringLiteral("seq:"), QStringLiteral("phone-camera-seq"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(PhoneTapSequence::command(QString::fromLatin1(c.pattern)), c.expected);
    }
}

TEST(PhoneTapSequence, OneFingerTaps)
{
    {
        SCOPED_TRACE("releases 0.30 s apart make a double tap at once");
        PhoneTapSequence seq;
        EXPECT_EQ(seq.push(1, 10.0), std::nullopt);
        EXPECT_EQ(seq.nextDeadline(), 10.32);
        // Flushing early returns nothing and leaves the waiting tap in place, so the next push can
        // still complete the pair.
        EXPECT_EQ(seq.flush(10.31), std::nullopt);
        EXPECT_EQ(seq.push(1, 10.30), GC::ttsToggle(QStringLiteral("phone-camera-double-tap")));
        EXPECT_EQ(seq.nextDeadline(), std::nullopt);
    }
    {
        SCOPED_TRACE("0.40 s apart, flushed at the deadline: two taps");
        PhoneTapSequence seq;
        EXPECT_EQ(seq.push(1, 10.0), std::nullopt);
        EXPECT_EQ(seq.flush(10.32), tap);
        // The first flush emptied the collector, so a repeated timer cannot send the tap twice.
        EXPECT_EQ(seq.flush(10.35), std::nullopt);
        EXPECT_EQ(seq.push(1, 10.40), std::nullopt);
        EXPECT_EQ(seq.flush(10.72), tap);
    }
    {
        SCOPED_TRACE("a late tap without a flush starts over");
        PhoneTapSequence seq;
        (void)seq.push(1, 10.0);
        // The window closed at 10.32, so this tap cannot pair with the first. Without a flush in
        // between, the first tap is lost: the push does not return its command.
        EXPECT_EQ(seq.push(1, 10.40), std::nullopt);
        EXPECT_EQ(seq.buffer, QStringLiteral("1"));
        EXPECT_EQ(seq.pending, QStringLiteral("1"));
        EXPECT_EQ(seq.flush(10.72), tap);
    }
}

TEST(PhoneTapSequence, MultiFingerPatterns)
{
    {
        SCOPED_TRACE("a two-finger tap waits 0.7 s");
        PhoneTapSequence seq;
        EXPECT_EQ(seq.push(2, 1.0), std::nullopt);
        EXPECT_EQ(seq.nextDeadline(), 1.7);
        EXPECT_EQ(seq.flush(1.69), std::nullopt);
        EXPECT_EQ(seq.flush(1.7), tap2);
    }
    {
        SCOPED_TRACE("two two-finger taps wait for a third, and give nothing without it");
        PhoneTapSequence seq;
        (void)seq.push(2, 1.0);
        EXPECT_EQ(seq.push(2, 1.5), std::nullopt);
        // "22" is only the start of "221" or "222" and has no command of its own. The deadline
        // still runs, 0.7 s from the second tap, so that the flush can clear the buffer.
        EXPECT_EQ(seq.pending, std::nullopt);
        EXPECT_EQ(seq.nextDeadline(), 2.2);
        EXPECT_EQ(seq.flush(2.2), std::nullopt);
        EXPECT_EQ(seq.nextDeadline(), std::nullopt);
    }
    {
        SCOPED_TRACE("two-finger then one-finger restarts with the one");
        PhoneTapSequence seq;
        (void)seq.push(2, 1.0);
        EXPECT_EQ(seq.push(1, 1.3), std::nullopt);
        EXPECT_EQ(seq.buffer, QStringLiteral("1"));
        // Written as a sum because EXPECT_EQ compares doubles exactly.
        EXPECT_EQ(seq.nextDeadline(), 1.3 + 0.32);
        EXPECT_EQ(seq.flush(1.62), tap);
    }
    {
        SCOPED_TRACE("one-finger then two-finger restarts with the two");
        PhoneTapSequence seq;
        (void)seq.push(1, 1.0);
        EXPECT_EQ(seq.push(2, 1.2), std::nullopt);
        // The one-finger tap before it is dropped, not sent.
        EXPECT_EQ(seq.pending, QStringLiteral("2"));
        EXPECT_EQ(seq.flush(1.9), tap2);
    }
    {
        SCOPED_TRACE("three fingers and more give nothing");
        PhoneTapSequence seq;
        EXPECT_EQ(seq.push(3, 1.0), std::nullopt);
        EXPECT_EQ(seq.push(5, 1.1), std::nullopt);
        EXPECT_EQ(seq.nextDeadline(), std::nullopt);
        EXPECT_TRUE(seq.buffer.isEmpty());
    }
    {
        SCOPED_TRACE("a third finger ends a pattern in the middle");
        PhoneTapSequence seq;
        (void)seq.push(2, 1.0);
        (void)seq.push(2, 1.3);
        // The "22" collected so far is thrown away, so no later flush can send anything from it.
        EXPECT_EQ(seq.push(3, 1.6), std::nullopt);
        EXPECT_EQ(seq.nextDeadline(), std::nullopt);
    }
    {
        SCOPED_TRACE("zero fingers count as one");
        PhoneTapSequence seq;
        (void)seq.push(0, 1.0);
        EXPECT_EQ(seq.buffer, QStringLiteral("1"));
    }
}
