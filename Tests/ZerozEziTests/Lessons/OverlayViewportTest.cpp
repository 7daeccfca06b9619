/*
 * Checks the arithmetic that keeps pan and zoom in range, and the script text that applies them to
 * a page. Zoom ends between 0.5 and 3 and pan between -2000 and 2000 on each axis. Input that is
 * not finite is replaced by a usable value, so it can't reach the page's style.
 */
#include "Lessons/OverlayViewport.h"
#include "Support/Numbers.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

#include <limits>

TEST(OverlayViewport, PanAndZoomStayInTheirRanges)
{
    struct ZoomCase {
        const char *name;
        double current;
        double factor;
        double expected;
    };
    const ZoomCase zooms[] = {
        {"doubles", 1, 2, 2},          {"capped", 2, 2, 3},
        {"zero factor steps in", 1, 0, 1.25}, {"negative factor steps in", 1, -3, 1.25},
        {"tiny current clamped first", 0.1, 1, 0.5}, {"not finite current starts at 1", notANumber, 1, 1},
        {"infinity factor steps in", 2.9, infinity, 3},
    };
    // A factor that can't be used becomes 1.25: from 2.9, infinity gives 2.9 * 1.25 = 3.625, which
    // the cap brings to 3.
    for (const auto &c : zooms) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OverlayViewport::scaledZoom(c.current, c.factor), c.expected);
    }
    EXPECT_EQ(OverlayViewport::shiftedPan(1990, 50), 2000);
    EXPECT_EQ(OverlayViewport::shiftedPan(-1990, -50), -2000);
    EXPECT_EQ(OverlayViewport::shiftedPan(12, notANumber), 12);
    // The bad step counts as 0, yet the old position is still brought into range.
    EXPECT_EQ(OverlayViewport::shiftedPan(5000, notANumber), 2000);
    EXPECT_EQ(OverlayViewport::shiftedPan(infinity, 3), 3);
}

TEST(OverlayViewport, PageScriptWritesFixedDecimals)
{
    EXPECT_EQ(OverlayViewport::pageScript(1, 12.34, -5),
              QStringLiteral("(function(){var b=document.body;if(!b)return;b.style.transformOrigin='0 0';"
                             "b.style.transform='translate(12.3px,-5.0px) scale(1.000)';})()"));
    EXPECT_TRUE(OverlayViewport::pageScript(notANumber, 9999, notANumber)
                    .contains(QStringLiteral("translate(2000.0px,0.0px) scale(1.000)")));
    EXPECT_TRUE(OverlayViewport::pageScript(7, -1e9, 0.05).contains(QStringLiteral("translate(-2000.0px,0.1px) scale(3.000)")));
}
