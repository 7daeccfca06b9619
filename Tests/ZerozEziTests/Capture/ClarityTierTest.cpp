/*
 * Pins the capture rules for clarity tiers, frame rates, preview pacing and size, and the checks
 * on a still, mostly with tables of inputs and expected results. The tests call free-standing
 * functions with plain values, so they share no state and may run in any order. Many rows sit
 * right at a limit or just past it, so a changed threshold, rounding or fallback shows up as one
 * named row.
 */
#include "Capture/ClarityTier.h"
#include "Capture/PreviewFit.h"
#include "Capture/PreviewPace.h"
#include "Capture/StillGate.h"
#include "Capture/StreamClock.h"
#include "Support/Numbers.h"
#include "Support/Printers.h"

#include <limits>

#include <gtest/gtest.h>

// Surrounding white space and letter case don't count. A bare "1080" or "1080p" means the 12M
// tier, while the "stable" spellings mean 8M. Unknown input, such as "8k" or an empty string,
// falls back to 1080p8M, which is also the work default.
TEST(ClarityTier, CanonicalAbsorbsLegacySpellings)
{
    struct Case { const char *input; const char *expected; };
    const Case cases[] = {
        {" 1080P ", "1080p12M"}, {"1080", "1080p12M"}, {"1080p12m", "1080p12M"},
        {"1080p-stable", "1080p8M"}, {"1080pStable", "1080p8M"}, {"1080P8M", "1080p8M"},
        {"720", "720p4M"}, {"720P", "720p4M"}, {"\n720p4m\t", "720p4M"},
        {"4K", "4k"}, {"2k", "2k"}, {"8k", "1080p8M"}, {"", "1080p8M"}, {"超清", "1080p8M"},
    };
    for (const auto &c : cases) {
        // The expectations in the loop share their source lines, so the trace is what tells which
        // row failed.
        SCOPED_TRACE(c.input);
        EXPECT_EQ(ClarityTier::canonical(c.input), c.expected);
    }
    EXPECT_EQ(ClarityTier::workDefaultID(), "1080p8M");
}

TEST(ClarityTier, NumbersByTier)
{
    // The ids are read in canonical form: "1080p" counts as 1080p12M, so its next is 720p4M, and
    // "nonsense" counts as 1080p8M. Stepping on goes 720p4M, 1080p8M, 1080p12M and back to 720p4M;
    // 4k and 2k lie outside that ring and step into it at 1080p8M. Both share the bitrate, long
    // edge and quality of 1080p12M.
    struct Case { const char *id; const char *next; int mbps; int longEdge; double quality; };
    const Case cases[] = {
        {"720p", "1080p8M", 4, 1280, 0.70},
        {"1080p8M", "1080p12M", 8, 1920, 0.72},
        {"1080p", "720p4M", 12, 1920, 0.82},
        {"4k", "1080p8M", 12, 1920, 0.82},
        {"2k", "1080p8M", 12, 1920, 0.82},
        {"nonsense", "1080p12M", 8, 1920, 0.72},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ClarityTier::next(c.id), c.next);
        EXPECT_EQ(ClarityTier::targetBitrateMbps(c.id), c.mbps);
        EXPECT_EQ(ClarityTier::longEdge(c.id), c.longEdge);
        EXPECT_DOUBLE_EQ(ClarityTier::jpegQuality(c.id), c.quality);
        EXPECT_EQ(ClarityTier::suggestedFps(c.id), 30);
    }
}

TEST(ClarityTier, Labels)
{
    // Only label() depends on the exact spelling: "1080p" and "720p" have texts of their own,
    // while "1080P" and "720p4M" get the canonical tier's text. The other three functions give the
    // same result for both spellings of a tier.
    struct Case { const char *id; const char *label; const char *picker; const char *row; const char *rowLabel; };
    const Case cases[] = {
        {"1080p", "1080p清晰·12M档", "1080P · 12M", "1080p", "1080P 全高清 [推荐] · 长边 1920"},
        {"1080P", "1080P · 12M", "1080P · 12M", "1080p", "1080P 全高清 [推荐] · 长边 1920"},
        {"720p", "720p·4M档", "720P · 4M", "720p", "720P 标清 · 长边 1280"},
        {"720p4M", "720P · 4M", "720P · 4M", "720p", "720P 标清 · 长边 1280"},
        {"1080p8M", "1080P 稳帧 · 8M", "1080P 稳帧 · 8M [推荐]", "1080p", "1080P 全高清 [推荐] · 长边 1920"},
        {"1080p12M", "1080P · 12M", "1080P · 12M", "1080p", "1080P 全高清 [推荐] · 长边 1920"},
        {"4k", "4K·1920", "4K 极清 · 共享预览长边 1920", "4k", "4K 极清 · 共享预览长边 1920"},
        {" 4K", "4K·1920", "4K 极清 · 共享预览长边 1920", "4k", "4K 极清 · 共享预览长边 1920"},
        {"2k", "2K·1920", "2K 超清 · 共享预览长边 1920", "2k", "2K 超清 · 共享预览长边 1920"},
        {"", "1080P 稳帧 · 8M", "1080P 稳帧 · 8M [推荐]", "1080p", "1080P 全高清 [推荐] · 长边 1920"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ClarityTier::label(c.id), QString::fromUtf8(c.label));
        EXPECT_EQ(ClarityTier::pickerLabel(c.id), QString::fromUtf8(c.picker));
        EXPECT_EQ(ClarityTier::displayRow(c.id), c.row);
        EXPECT_EQ(ClarityTier::displayLabel(c.id), QString::fromUtf8(c.rowLabel));
    }
    // List equality includes the order, here from the sharpest down. The rows are one fewer than
    // the picker's ids because both 1080p bitrates share a row. The extra parentheses keep the
    // commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(ClarityTier::pickerIDs, (QStringList{"4k", "2k", "1080p12M", "1080p8M", "720p4M"}));
    EXPECT_EQ(ClarityTier::displayRows, (QStringList{"4k", "2k", "1080p", "720p"}));
}

TEST(ClarityTier, PickingADisplayRow)
{
    // A stored id that already belongs to the picked row comes back untouched, spelling and spaces
    // included, so picking 1080p again does not turn 12M into 8M. Otherwise the row's own id is
    // stored, except that 1080p becomes 1080p8M.
    struct Case { const char *row; const char *stored; const char *expected; };
    const Case cases[] = {
        {"1080p", "1080p12M", "1080p12M"},
        {"1080p", "1080p8M", "1080p8M"},
        {"1080p", "720p4M", "1080p8M"},
        {"720p", "1080p12M", "720p"},
        {"720p", "720", "720"},
        {"4k", "1080p8M", "4k"},
        {"2k", "4k", "2k"},
        {"4k", " 4K ", " 4K "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.row) + " over " + c.stored);
        EXPECT_EQ(ClarityTier::applying(c.row, c.stored), c.expected);
    }
}

TEST(StreamClock, Rates)
{
    // radio() snaps to the nearest of 10, 15, 24 and 30: 20 is 5 from 15 but 4 from 24, so it
    // gives 24. At 27, 3 away from both 24 and 30, the lower wins. clampSend() only limits the
    // rate to 5 to 30.
    struct Case { int fps; int radio; int clamped; };
    const Case cases[] = {
        {3, 10, 5}, {12, 10, 12}, {13, 15, 13}, {20, 24, 20}, {27, 24, 27}, {28, 30, 28}, {99, 30, 30}, {-4, 10, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fps);
        EXPECT_EQ(StreamClock::radio(c.fps), c.radio);
        EXPECT_EQ(StreamClock::clampSend(c.fps), c.clamped);
    }
    // The first argument wins when present, even over a lower second one; the second is only the
    // fallback. Both are limited to 5 to 30.
    EXPECT_EQ(StreamClock::sendFPS(std::nullopt, 60), 30);
    EXPECT_EQ(StreamClock::sendFPS(2, 60), 5);
    EXPECT_EQ(StreamClock::sendFPS(24, 10), 24);
}

TEST(StreamClock, CaptureRate)
{
    using R = StreamClock::Range;
    struct Case { const char *name; int wanted; QList<R> ranges; std::optional<int> expected; };
    // A wanted rate inside a range is used as it is; otherwise the nearest range end is taken and
    // rounded. For 24 with 1–20 and 25–60, the ends 20 and 25 are 4 and 1 away, so 25 wins.
    // Unusable ranges are skipped, and nullopt means that no usable rate is left.
    const Case cases[] = {
        {"held by the range", 24, {{1, 30}}, 24},
        {"nearest end wins", 24, {{1, 20}, {25, 60}}, 25},
        {"wanted raised to 5", 3, {{30, 60}}, 30},
        {"only an inverted range", 24, {{10, 5}}, std::nullopt},
        {"no ranges", 24, {}, std::nullopt},
        {"NaN range dropped", 24, {{notANumber, 60}, {10, 20}}, 20},
        {"range ending at zero dropped", 24, {{0, 0}}, std::nullopt},
        {"tolerance of a hundredth", 30, {{1, 29.995}}, 30},
        {"near-tie keeps the earlier end", 24, {{1, 20}, {28, 60}}, 20},
        {"end rounded half away from zero", 30, {{1, 12.5}}, 13},
        {"end rounding below 1", 5, {{0.2, 0.4}}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StreamClock::captureFPS(c.wanted, c.ranges), c.expected);
    }
}

TEST(PreviewPace, EncoderPacing)
{
    EXPECT_DOUBLE_EQ(PreviewPace::interval(10), 0.1);
    // A rate of 1.5 is paced as 1 frame per second, not at 0.667 s, and a negative rate gets the
    // same 1 s.
    EXPECT_DOUBLE_EQ(PreviewPace::interval(1.5), 1);
    EXPECT_DOUBLE_EQ(PreviewPace::interval(-3), 1);
    // Encoding may start after four fifths of the interval, 0.08 of 0.1. A true third argument
    // blocks it even then, and so does an interval of zero or NaN, however long the wait.
    EXPECT_TRUE(PreviewPace::shouldEncode(0.08, 0.1, false));
    EXPECT_FALSE(PreviewPace::shouldEncode(0.0799, 0.1, false));
    EXPECT_FALSE(PreviewPace::shouldEncode(0.08, 0.1, true));
    EXPECT_FALSE(PreviewPace::shouldEncode(5, 0, false));
    EXPECT_FALSE(PreviewPace::shouldEncode(5, notANumber, false));
}

TEST(PreviewFit, Sizes)
{
    struct Case { const char *name; int w, h; const char *clarity; QSize expected; bool keeps; };
    // The longer side is brought down to the tier's limit and both sides are made even: 4000x3001
    // at 1280 scales by 0.32 to 1280x960.32, giving 1280x960. A side that would shrink below 2 is
    // held at 2, but a source only 1 pixel wide gives 0x0. The last column is true only where the
    // size comes out unchanged.
    const Case cases[] = {
        {"scaled to 1280 and made even", 1921, 1081, "720p", {1280, 720}, false},
        {"never scaled up", 1280, 720, "1080p8M", {1280, 720}, true},
        {"too narrow", 1, 500, "1080p8M", {0, 0}, false},
        {"portrait 4k", 2160, 3840, "4k", {1080, 1920}, false},
        {"odd sides rounded then evened", 4000, 3001, " 720P4M ", {1280, 960}, false},
        {"thin strip keeps two pixels", 4000, 2, "720", {1280, 2}, false},
        {"exactly the long side", 1920, 1080, "2k", {1920, 1080}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PreviewFit::output(c.w, c.h, c.clarity), c.expected);
        EXPECT_EQ(PreviewFit::keepsSourcePixels(c.w, c.h, c.clarity), c.keeps);
    }
    EXPECT_EQ(PreviewFit::longSide("720p4M"), 1280);
    // An unfinished spelling is not taken as 720p; it gets the 1920 of the default tier.
    EXPECT_EQ(PreviewFit::longSide("720p4"), 1920);
    // Orientation doesn't matter. The refusals are one pixel past a limit: a long side of 1921, a
    // short side of 899.
    EXPECT_TRUE(PreviewFit::about1080(1920, 1080));
    EXPECT_TRUE(PreviewFit::about1080(900, 1600));
    EXPECT_FALSE(PreviewFit::about1080(1921, 1080));
    EXPECT_FALSE(PreviewFit::about1080(1600, 899));
}

TEST(StillGate, AreaAndDarkness)
{
    // The second size needs at least 1.2 times the area of the first: 1,200,000 against 1,000,000
    // passes and 1,199,000 does not. A zero side in either size refuses.
    EXPECT_TRUE(StillGate::areaOK(1000, 1000, 1200, 1000));
    EXPECT_FALSE(StillGate::areaOK(1000, 1000, 1199, 1000));
    EXPECT_FALSE(StillGate::areaOK(0, 1000, 1200, 1000));
    EXPECT_FALSE(StillGate::areaOK(1000, 1000, 0, 5000));
    // 50000x50000 is 2.5 billion, more than a signed 32-bit integer holds, so the areas need a
    // wider type.
    EXPECT_TRUE(StillGate::areaOK(40000, 40000, 50000, 50000)) << "areas past 32 bits";
    EXPECT_TRUE(StillGate::nearBlack(7.99));
    EXPECT_FALSE(StillGate::nearBlack(8));
    // The limit of 8 is exclusive, and an unknown brightness does not count as black.
    EXPECT_FALSE(StillGate::nearBlack(notANumber));
}
