/*
 * Reads the screens of a live X server through ScreenSource and checks the signals, the mirror
 * state and the boot line derived from them. The fixture makes one source per test; the layout
 * test changes the monitors over RandR and then asks that same source again, so it has to report
 * the server's present state. The first and last tests expect the bare 1440x900 screen, so no
 * layout may still be in place when they run.
 */
#include "Platform/ScreenFacts.h"
#include "Screens/DisplayMirror.h"
#include "Screens/ExternalScreenReader.h"

#include "Support/Printers.h"
#include "Support/RandrLayout.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"

#include <QGuiApplication>

#include <memory>

#include <gtest/gtest.h>

class ScreenSignalsOnXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test uses the source on
        // another platform.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "runs on the Xvfb of its wrapper";
        source = ScreenSource::forThisDesktop();
    }
    TestEnvironment env;
    std::unique_ptr<ScreenSource> source;
};

TEST_F(ScreenSignalsOnXvfb, TheBareServerIsOneScreenWithoutPanelIdentity)
{
    const auto screens = source->screens();
    ASSERT_TRUE(screens);
    ASSERT_EQ(screens->size(), 1);
    EXPECT_EQ(screens->at(0).name, QStringLiteral("screen"));
    EXPECT_EQ(screens->at(0).frame, QRectF(0, 0, 1440, 900));
    EXPECT_FALSE(DisplayMirror::isHardwareMirrored(*source));
    // No EDID: nothing says a panel is there, so it counts as a virtual screen.
    EXPECT_EQ(ExternalScreenReader::allSignals(*source), (QList<ScreenSignal>{{false, false, true}}));
    EXPECT_EQ(DisplayMirror::bootLine(*source), QStringLiteral("status display hardware mirror=0 screens=1 distinct=1 names=screen\n"));
}

TEST_F(ScreenSignalsOnXvfb, TwoMonitorsSideBySideAndOnTopOfEachOther)
{
    struct Monitor {
        const char *name;
        // Each monitor is 720 wide, half of the 1440 pixel screen: x 720 puts it beside the first
        // one, x 0 right on top of it.
        int x;
        bool onOutput; // else a region without an output
    };
    struct Case {
        const char *name;
        QList<Monitor> monitors;
        // The flags of a signal are, in order: a name that looks built-in, sharing its place with
        // another screen, and counting as virtual.
        QList<ScreenSignal> expected;
        QString line;
    };
    // In the boot line "distinct" counts places, not monitors: two monitors at x 0 give screens=2
    // distinct=1. The hardware mirror stays 0 even then, as each is still a monitor of its own.
    const Case cases[] = {
        {"extended: a panel and a region beside it",
         {{"LEFT", 0, true}, {"RIGHT", 720, false}},
         {{false, false, false}, {false, false, true}},
         QStringLiteral("status display hardware mirror=0 screens=2 distinct=2 names=LEFT|RIGHT\n")},
        {"mirrored in software: both at one place",
         {{"LEFT", 0, true}, {"TWIN", 0, false}},
         {{false, true, false}, {false, true, true}},
         QStringLiteral("status display hardware mirror=0 screens=2 distinct=1 names=LEFT|TWIN\n")},
        {"a name that looks built-in is never virtual",
         {{"LEFT", 0, true}, {"Color LCD", 720, false}},
         {{false, false, false}, {true, false, false}},
         QStringLiteral("status display hardware mirror=0 screens=2 distinct=2 names=LEFT|Color LCD\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RandrLayout layout;
        ASSERT_TRUE(layout.ok());
        const xcb_randr_output_t output = layout.output();
        ASSERT_NE(output, xcb_randr_output_t(XCB_NONE));
        // The EDID gives LEFT its vendor and model, and with them the panel identity that keeps it
        // from counting as virtual.
        ASSERT_TRUE(layout.giveEdid(output, 0x10ac, 0x4123));
        bool first = true;
        for (const Monitor &m : c.monitors) {
            // A monitor without an output has no EDID to be known by, so RIGHT and TWIN count as
            // virtual; "Color LCD" escapes that by its name alone.
            ASSERT_TRUE(layout.monitor(m.name, m.x, 0, 720, 900, m.onOutput ? output : XCB_NONE, first));
            first = false;
        }
        const auto screens = source->screens();
        ASSERT_TRUE(screens);
        ASSERT_EQ(screens->size(), c.monitors.size());
        EXPECT_EQ(screens->at(0).vendor, 0x10acu);
        EXPECT_EQ(screens->at(0).model, 0x4123u);
        // The display number is the RandR output's own id.
        EXPECT_EQ(screens->at(0).displayNumber, std::optional<quint32>(output));
        EXPECT_EQ(ExternalScreenReader::allSignals(*source), c.expected);
        EXPECT_EQ(DisplayMirror::bootLine(*source), c.line);
    }
}

TEST_F(ScreenSignalsOnXvfb, TheBootLineGoesToTheTrace)
{
    DisplayMirror::log(*source);
    // The whole trace is compared, so the line must be there once and nothing beside it.
    EXPECT_EQ(traceLines(env), QStringList{QStringLiteral("status display hardware mirror=0 screens=1 distinct=1 names=screen")});
}
