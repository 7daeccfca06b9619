/*
 * Checks how the program decides that a real extra monitor is attached. Name tests and a panel
 * identity test tell built-in and virtual screens apart from ordinary ones. Separately, a list of
 * ScreenSignal values is reduced by probe() to "none" or "present", and line() turns the same list
 * into the message for the user, or into nothing.
 */
#include "DeskShell/ExternalScreenNotice.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(ExternalScreenNotice, ScreenNames)
{
    struct Case { const char *name; QString screen; bool builtin, virtualScreen; };
    // Matching ignores letter case and accents, so "BÙILT-IN" and "Dümmy" are recognised, and both
    // Chinese spellings of built-in count. An ordinary monitor name and an empty one match neither
    // rule.
    const Case cases[] = {
        {"sidecar any case", QStringLiteral("iPad SIDECAR"), false, true},
        {"color lcd", QStringLiteral("Color LCD"), true, false},
        {"traditional 內建", QStringLiteral("內建 Retina 顯示器"), true, false},
        {"simplified 内建", QStringLiteral("内建视网膜显示器"), true, false},
        {"accented built-in", QStringLiteral("BÙILT-IN Retina"), true, false},
        {"liquid retina", QStringLiteral("Liquid Retina XDR Display"), true, false},
        {"screen sharing", QStringLiteral("Screen Sharing Display"), false, true},
        {"accented dummy", QStringLiteral("HDMI Dümmy Plug"), false, true},
        {"plain monitor", QStringLiteral("DELL U2720Q"), false, false},
        {"empty", QString(), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExternalScreenNotice::nameLooksBuiltin(c.screen), c.builtin);
        EXPECT_EQ(ExternalScreenNotice::nameLooksVirtual(c.screen), c.virtualScreen);
    }
    // Both numbers must be zero; a single non-zero one is enough identity.
    EXPECT_TRUE(ExternalScreenNotice::lacksPanelIdentity(0, 0));
    EXPECT_FALSE(ExternalScreenNotice::lacksPanelIdentity(0x10AC, 0));
    EXPECT_FALSE(ExternalScreenNotice::lacksPanelIdentity(0, 0xA0C5));
}

TEST(ExternalScreenNotice, PhysicalExternalScreen)
{
    // Each of the first three signals sets a different flag, and any one of them rules the screen
    // out. The plain monitor sets none.
    const ScreenSignal builtin{true, false, false};
    const ScreenSignal mirroredProjector{false, true, false};
    const ScreenSignal airplay{false, false, true};
    const ScreenSignal monitor{false, false, false};
    struct Case { const char *name; QList<ScreenSignal> screens; QString probe; };
    // One screen with no flag set is enough for "present", whether or not a built-in screen is
    // listed beside it.
    const Case cases[] = {
        {"nothing attached", {}, QStringLiteral("none")},
        {"built-in and mirrored projector", {builtin, mirroredProjector}, QStringLiteral("none")},
        {"built-in and airplay", {builtin, airplay}, QStringLiteral("none")},
        {"built-in and monitor", {builtin, monitor}, QStringLiteral("present")},
        {"monitor only", {monitor}, QStringLiteral("present")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExternalScreenNotice::probe(c.screens), c.probe);
        const auto line = ExternalScreenNotice::line(c.screens);
        // The message must exist exactly when the probe says "present", so the two results cannot
        // drift apart.
        EXPECT_EQ(line, c.probe == u"present" ? std::optional<QString>(QStringLiteral("检测到扩展屏")) : std::nullopt);
    }
}
