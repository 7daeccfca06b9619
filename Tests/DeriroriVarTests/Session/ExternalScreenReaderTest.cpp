/*
 * Checks two readings of the same screen facts: which signal a screen gives, and how the boot line
 * sums up the layout. Both get their screens from a GivenScreens source, whose list may be missing
 * altogether, and both must then give an empty result and not fail. The helper starts from an
 * ordinary numbered monitor, and a case changes just the facts it is about.
 */
#include "Screens/DisplayMirror.h"
#include "Screens/ExternalScreenReader.h"

#include "GivenScreens.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {
// Vendor and model of 0 stand for a screen that reports no panel numbers.
ScreenFacts screen(const QString &name, quint32 vendor = 0x10ac, quint32 model = 0x4123)
{
    return givenScreen(name, vendor, model);
}
}

TEST(ExternalScreenReader, JudgesEachScreen)
{
    ScreenFacts builtinMirror = screen(QStringLiteral("eDP-1"), 0, 0);
    builtinMirror.builtin = true;
    builtinMirror.mirrored = true;
    ScreenFacts unnumbered = screen(QStringLiteral("HDMI-1"));
    unnumbered.displayNumber.reset();
    struct Case {
        const char *name;
        ScreenFacts screen;
        std::optional<ScreenSignal> expected;
    };
    // In the expected values the first flag is built-in, the second mirrored, the third virtual.
    // Missing panel numbers make a screen virtual unless it is built-in, whether by its flag or by
    // its name. A virtual-looking name is enough even when the numbers are there. Without a
    // display number there is no signal at all, which differs from a signal with three false
    // flags.
    const Case cases[] = {
        {"a panel that mirrors another", builtinMirror, ScreenSignal{true, true, false}},
        {"no panel numbers, ordinary name", screen(QStringLiteral("HDMI-1"), 0, 0), ScreenSignal{false, false, true}},
        {"a monitor with its numbers", screen(QStringLiteral("HDMI-1")), ScreenSignal{false, false, false}},
        {"a name that looks virtual", screen(QStringLiteral("Dummy Plug")), ScreenSignal{false, false, true}},
        {"a name that looks built-in", screen(QStringLiteral("Built-in Display"), 0, 0), ScreenSignal{true, false, false}},
        {"no display number: no signal", unnumbered, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExternalScreenReader::signal(c.screen), c.expected);
    }
}

TEST(ExternalScreenReader, ListsOnlyScreensWithASignal)
{
    ScreenFacts unnumbered = screen(QStringLiteral("B"));
    unnumbered.displayNumber.reset();
    GivenScreens two({{screen(QStringLiteral("A")), unnumbered}});
    // A gives a signal with no flag set and stays in the list; B has no display number and is left
    // out, so one entry remains.
    EXPECT_EQ(ExternalScreenReader::allSignals(two), (QList<ScreenSignal>{{false, false, false}}));
    // A desktop that cannot list its screens gives an empty list, the same as one without usable
    // screens.
    GivenScreens none(std::nullopt);
    EXPECT_TRUE(ExternalScreenReader::allSignals(none).isEmpty());
}

TEST(DisplayMirror, TheBootLineCountsPlacesAndNamesScreens)
{
    ScreenFacts clone = screen(QStringLiteral("DP-2"));
    // The flag alone makes the mirror answer true. The frame stays at the origin, so the clone
    // also shares the first screen's place.
    clone.hardwareMirror = true;
    ScreenFacts nearly = screen(QStringLiteral("DP-3"));
    nearly.frame.translate(0.5, 0); // within a point: the same place
    struct Case {
        const char *name;
        std::optional<QList<ScreenFacts>> screens;
        bool mirrored;
        QString line;
    };
    // The mirror value and the distinct count are independent: the clone gives mirror=1 with
    // distinct=1, while the screen moved by half a point gives mirror=0 with distinct=1. Names
    // follow the order of the list, joined by a bar. Without a listing the line is still written,
    // with zeros and no names.
    const Case cases[] = {
        {"one screen", QList<ScreenFacts>{screen(QStringLiteral("eDP-1"))}, false,
         QStringLiteral("status display hardware mirror=0 screens=1 distinct=1 names=eDP-1\n")},
        {"a hardware clone", QList<ScreenFacts>{screen(QStringLiteral("eDP-1")), clone}, true,
         QStringLiteral("status display hardware mirror=1 screens=2 distinct=1 names=eDP-1|DP-2\n")},
        {"two screens at nearly one place", QList<ScreenFacts>{screen(QStringLiteral("eDP-1")), nearly}, false,
         QStringLiteral("status display hardware mirror=0 screens=2 distinct=1 names=eDP-1|DP-3\n")},
        {"no listing", std::nullopt, false, QStringLiteral("status display hardware mirror=0 screens=0 distinct=0 names=\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GivenScreens source(c.screens);
        EXPECT_EQ(DisplayMirror::isHardwareMirrored(source), c.mirrored);
        EXPECT_EQ(DisplayMirror::bootLine(source), c.line);
    }
}
