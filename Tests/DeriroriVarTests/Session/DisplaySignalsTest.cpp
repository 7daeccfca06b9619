/*
 * Runs the display controller inside a whole session and judges it by the trace lines it leaves.
 * The boot test swaps in a fixed list of screens, boots, and checks the published notice together
 * with the place of the hardware line among the other boot lines. The frame test gives the session
 * a clock moved by hand and feeds two board frames through the controller to its latency meter.
 */
#include "Screens/DisplaySignals.h"

#include "GivenScreens.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <gtest/gtest.h>

namespace {

// Matches the start of a line, so callers can leave out the changing tail. Gives the first match,
// or -1.
qsizetype indexOf(const QStringList &lines, const QString &start)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(start))
            return i;
    return -1;
}

}

TEST(DisplaySignals, BootTracesTheScreensAndPublishesTheNotice)
{
    const ScreenFacts panel = givenPanel();
    const ScreenFacts monitor = givenMonitorBeside();
    struct Case {
        const char *name;
        QList<ScreenFacts> screens;
        QString notice;
        QString line;
    };
    const Case cases[] = {
        {"the panel alone", {panel}, QString(), QStringLiteral("status display hardware mirror=0 screens=1 distinct=1 names=eDP-1")},
        {"a monitor beside it", {panel, monitor}, QStringLiteral("检测到扩展屏"),
         QStringLiteral("status display hardware mirror=0 screens=2 distinct=2 names=eDP-1|HDMI-1")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh kit per case, so the trace holds one boot and the count of 1 below means once
        // per boot.
        SessionKit kit;
        auto session = kit.open();
        auto *display = session->controller<DisplaySignals>();
        ASSERT_TRUE(display);
        // The source must be replaced before boot(), which is when the screens are listed; later
        // the real desktop would have been read.
        display->setSource(std::make_unique<GivenScreens>(c.screens));
        session->boot(QStringLiteral("launch"));
        EXPECT_EQ(session->link()->externalNotice(), c.notice);
        // Once, after the machine is held awake and before the old display agent retires.
        const QStringList lines = traceLines(kit.env);
        const qsizetype at = indexOf(lines, QStringLiteral("status display hardware"));
        // Stops here when the line is missing, since an index of -1 would be out of range in the
        // next check.
        ASSERT_GE(at, 0);
        EXPECT_EQ(lines[at], c.line);
        EXPECT_EQ(lines.filter(QStringLiteral("status display hardware")).size(), 1);
        const qsizetype awake = indexOf(lines, QStringLiteral("status session sleep"));
        // A missing line gives -1, which is also less than at, so presence is checked as well as
        // order. The retire check needs no such guard because at is at least 0.
        EXPECT_TRUE(awake >= 0 && awake < at);
        EXPECT_GT(indexOf(lines, QStringLiteral("status retire viewer")), at);
    }
}

TEST(DisplaySignals, TheBoardFrameMeterTracesItsFirstFrame)
{
    SessionKit kit;
    qint64 ms = 5000;
    auto config = kit.config();
    // The second function is the meter's time in milliseconds and reads ms by reference, so adding
    // 40 makes the next frame arrive 40 ms later.
    config.clock = Clock{[] { return QDateTime::currentDateTimeUtc(); }, [&ms] { return ms; }};
    auto session = kit.open(config);
    auto *display = session->controller<DisplaySignals>();
    const auto first = display->noteBoardFrame(12, 3);
    ms += 40;
    const auto second = display->noteBoardFrame(12, 3);
    // There is no earlier frame to measure from, so the gap is unset and not 0.
    EXPECT_FALSE(first.transmitGapMs);
    EXPECT_NEAR(*second.transmitGapMs, 40, 1e-9);
    // The first frame is traced at once; the second is counted by the meter but leaves no line.
    EXPECT_EQ(traceLines(kit.env).filter(QStringLiteral("[ExtDisplayLatency]")).size(), 1);
    EXPECT_EQ(display->latencyMeter().frameCount(), 2);
}
