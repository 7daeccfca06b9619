/*
 * Feeds the latency meter frames with made-up times and checks its three jobs: the sum of decode
 * and render time, the frame rate over a window of at least one second, and the choice of frames
 * that are traced. note() takes two durations in milliseconds and a moment in seconds, and returns
 * a sample; logIfDue() then decides whether that sample is written.
 */
#include "Screens/ExtDisplayLatencyMeter.h"

#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"

#include <gtest/gtest.h>

TEST(ExtDisplayLatencyMeter, FirstSampleHasNoGapAndPasses)
{
    ExtDisplayLatencyMeter meter;
    const auto first = meter.note(30, 20, 100.0);
    EXPECT_FALSE(first.transmitGapMs);
    EXPECT_FALSE(first.encodeMs);
    // No window has closed yet, so the rate is 0 and still passes; a start-up frame is not
    // reported as slow.
    EXPECT_EQ(first.fps, 0);
    EXPECT_TRUE(first.passFPS);
    EXPECT_EQ(first.e2eMs, 50);
    EXPECT_TRUE(first.passE2E);
    EXPECT_EQ(first.probeLine(), QStringLiteral("[ExtDisplayLatency] e2e=50.0ms decode=30.0ms render=20.0ms gap=nil "
                                                "encode=nil fps=0.0 pass_e2e=true pass_fps=true"));
    // The limit includes 50 ms: 30 + 20 passes, 30.1 + 20 = 50.1 does not.
    EXPECT_FALSE(meter.note(30.1, 20, 100.04).passE2E);
}

TEST(ExtDisplayLatencyMeter, TheWindowClosesAtOneSecond)
{
    struct Case {
        const char *name;
        double last;   // seconds after the first frame
        double fps;    // carried by the last sample
        bool passFPS;
    };
    // The rate is frames divided by the time since the first one. At 1.0033 s, 30 frames give
    // about 29.9, just under the pass mark; at 0.999 s nothing is computed yet.
    const Case cases[] = {
        {"0.999 s keeps the window open", 0.999, 0, true},
        {"1.0 s closes it: 30 frames", 1.0, 30.0, true},
        {"1.0033 s: 29.9 a second", 1.0033, 30 / 1.0033, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExtDisplayLatencyMeter meter;
        const double start = 500;
        // 29 frames at 0 to 0.028 s; the case's own frame is the 30th.
        for (int i = 0; i < 29; ++i)
            meter.note(1, 1, start + i * 0.001);
        const auto last = meter.note(1, 1, start + c.last);
        EXPECT_NEAR(last.fps, c.fps, 1e-9);
        EXPECT_EQ(last.passFPS, c.passFPS);
        // Measured from the 29th frame: for the 1.0 s case, (1.0 - 0.028) * 1000 = 972 ms.
        EXPECT_NEAR(*last.transmitGapMs, (c.last - 0.028) * 1000, 1e-6);
        EXPECT_EQ(meter.frameCount(), 30);
    }
}

TEST(ExtDisplayLatencyMeter, TracesTheFirstFrameAndEveryThirtieth)
{
    TestEnvironment env;
    ExtDisplayLatencyMeter meter;
    for (int i = 0; i < 61; ++i) {
        const auto sample = meter.note(10, 5, 1 + i * 0.02);
        meter.logIfDue(sample);
    }
    const QStringList lines = traceLines(env);
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString(); // frames 1, 30 and 60
    for (const QString &line : lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("status [ExtDisplayLatency] e2e=15.0ms decode=10.0ms render=5.0ms")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" gap=nil ")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" gap=20.0 ")));
    // Frame 60 set the count back, so frame 61 is the one frame since.
    EXPECT_EQ(meter.framesSinceLog(), 1);
}
