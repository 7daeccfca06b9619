/*
 * Covers the opening guide from the decision to play it, through its timed phases and moving hand,
 * to the file that records it as done. The store reads the environment switch and the done marker,
 * the policy turns flags into skip, wait or play, and the timing splits elapsed milliseconds into
 * phases. The hand tests pin the geometry: a pose is blended between open and pinched, then
 * scaled, turned, mirrored and placed on a point.
 */
#include "Guides/OpeningGuideCopy.h"
#include "Guides/OpeningGuideHandModel.h"
#include "Guides/OpeningGuidePolicy.h"
#include "Guides/OpeningGuideStore.h"
#include "Guides/OpeningGuideTiming.h"
#include "Support/Files.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(OpeningGuide, PhaseNames)
{
    struct Case { double ms; const char *phase; };
    // A phase includes its start and excludes its end, so 2399.9 is still companion and 2400 is
    // frame. Negative time counts as the start, and NaN, which fails ordinary comparisons, must
    // end the guide rather than hold it in a phase.
    const Case cases[] = {{-5, "companion"}, {2399.9, "companion"}, {2400, "frame"}, {7999, "frame"}, {8000, "fade"},
                          {8699.9, "fade"}, {8700, "done"}, {std::numeric_limits<double>::quiet_NaN(), "done"}};
    for (const auto &c : cases)
        EXPECT_EQ(OpeningGuideTiming::phaseName(c.ms), QString::fromLatin1(c.phase)) << c.ms;
    EXPECT_EQ(OpeningGuideCopy::spokenLines().size(), 8);
    EXPECT_EQ(OpeningGuideCopy::spokenLines().last(), QStringLiteral("先看它穿过了哪两点。"));
}

TEST(OpeningGuide, SkipSwitch)
{
    auto env = [](const char *v) { return EnvMap{{QStringLiteral("RODAZA_SKIP_OPENING_GUIDE"), QString::fromLatin1(v)}}; };
    EXPECT_TRUE(OpeningGuideStore::skipRequested(env(" YES \n")));
    EXPECT_TRUE(OpeningGuideStore::skipRequested(env("1")));
    EXPECT_TRUE(OpeningGuideStore::skipRequested(env("True")));
    EXPECT_FALSE(OpeningGuideStore::skipRequested(env("2")));
    EXPECT_FALSE(OpeningGuideStore::skipRequested(env("on")));
    EXPECT_FALSE(OpeningGuideStore::skipRequested({}));
}

TEST(OpeningGuide, DoneMarker)
{
    TestEnvironment te;
    const QString path = te.root() + QStringLiteral("/Zizivizo/deep/opening_guide.json");
    const EnvMap noSkip;
    EXPECT_TRUE(OpeningGuideStore::needed(path, noSkip)); // missing file
    // Text, other numbers, arrays and unreadable content leave the guide needed; the JSON values
    // true and 1 are what count as done below.
    for (const char *content : {R"({"done": false})", R"({"done": "true"})", "{}", "[true]", "not json", R"({"done": 2})"}) {
        te.writeFile(QStringLiteral("Zizivizo/deep/opening_guide.json"), content);
        EXPECT_TRUE(OpeningGuideStore::needed(path, noSkip)) << content;
    }
    te.writeFile(QStringLiteral("Zizivizo/deep/opening_guide.json"), R"({"done": 1})");
    EXPECT_FALSE(OpeningGuideStore::needed(path, noSkip));

    // The file goes first so that the exact bytes read back can come from markDone alone.
    QFile::remove(path);
    OpeningGuideStore::markDone(path);
    EXPECT_EQ(Files::readAll(path).bytes, QByteArray("{\"done\":true}"));
    EXPECT_FALSE(OpeningGuideStore::needed(path, noSkip));

    // The skip switch answers without the file.
    EXPECT_FALSE(OpeningGuideStore::needed(te.root() + QStringLiteral("/missing.json"),
                                           EnvMap{{QStringLiteral("RODAZA_SKIP_OPENING_GUIDE"), QStringLiteral("1")}}));
}

TEST(OpeningGuide, Policy)
{
    // A false first argument skips whatever the other two say; once it is true, either of them
    // being set means wait.
    EXPECT_EQ(OpeningGuidePolicy::cue(false, true, true), OpeningGuideCue::Skip);
    EXPECT_EQ(OpeningGuidePolicy::cue(true, true, false), OpeningGuideCue::Wait);
    EXPECT_EQ(OpeningGuidePolicy::cue(true, false, true), OpeningGuideCue::Wait);
    EXPECT_EQ(OpeningGuidePolicy::cue(true, false, false), OpeningGuideCue::Play);
    EXPECT_TRUE(OpeningGuidePolicy::mayStart(true, false));
    EXPECT_FALSE(OpeningGuidePolicy::mayStart(false, false));
    // Saving starts half a millisecond short of the 8700 at which the phase becomes done.
    EXPECT_TRUE(OpeningGuidePolicy::shouldPersist(8699.5));
    EXPECT_FALSE(OpeningGuidePolicy::shouldPersist(8699.4));
    EXPECT_TRUE(OpeningGuidePolicy::entryDemoMayStart(false, false));
    EXPECT_FALSE(OpeningGuidePolicy::entryDemoMayStart(false, true));
}

TEST(OpeningGuide, HandModel)
{
    namespace H = OpeningGuideHandModel;
    // Progress is held to 0..1, so -1 gives the open pose and 2 the pinched one; NaN falls back to
    // open.
    const auto open = H::landmarks(-1);
    const auto pinched = H::landmarks(2);
    EXPECT_EQ(open, H::landmarks(0));
    EXPECT_EQ(pinched, H::landmarks(1));
    EXPECT_EQ(open, H::landmarks(std::numeric_limits<double>::quiet_NaN()));
    ASSERT_EQ(open.size(), 21);
    const auto half = H::landmarks(0.5);
    EXPECT_DOUBLE_EQ(half[4].x, (open[4].x + pinched[4].x) / 2);
    EXPECT_DOUBLE_EQ(half[12].y, (open[12].y + pinched[12].y) / 2);
    for (int knuckle : {0, 5, 9, 13, 17})
        EXPECT_EQ(open[knuckle], pinched[knuckle]) << knuckle;
    EXPECT_NEAR(H::tipDistance(0), 0.444, 0.001);
    EXPECT_NEAR(H::tipDistance(1), 0.0278, 0.0005);

    EXPECT_TRUE(H::transform(open.mid(0, 8), {10, 10}, 1, 0, false).isEmpty());
    const auto placed = H::transform(pinched, {100, 200}, 2, 0, false);
    // The pivot is the midpoint of points 4 and 8, and transform must put that midpoint on the
    // requested position even at scale 2.
    const OpeningGuidePoint pinchPoint{(placed[4].x + placed[8].x) / 2, (placed[4].y + placed[8].y) / 2};
    EXPECT_NEAR(pinchPoint.x, 100, 1e-9);
    EXPECT_NEAR(pinchPoint.y, 200, 1e-9);
    // The factor is 2 × 92 = 184 and the pivot height 0.781, so point 0 lands at y = 200 - 143.704
    // = 56.296.
    EXPECT_NEAR(placed[0].y - 200, -2 * 92 * (0.774 + 0.788) / 2, 1e-9);
    const auto mirrored = H::transform(open, {0, 0}, 1, 0, true);
    const auto plain = H::transform(open, {0, 0}, 1, 0, false);
    EXPECT_LT(plain[17].x, 0); // little finger left of the pivot…
    EXPECT_GT(mirrored[17].x, 0); // …lands on the right when mirrored
    const auto turned = H::transform(open, {0, 0}, 1, 90, false);
    EXPECT_NEAR(turned[0].x, -plain[0].y, 1e-9);
    EXPECT_NEAR(turned[0].y, plain[0].x, 1e-9);

    // A turn of 90 degrees maps (x, y) to (-y, x), as checked above, so -90 carries +y onto +x,
    // and aiming along +y needs no turn.
    EXPECT_DOUBLE_EQ(H::hukouAimDegrees({0, 0}, {5, 0}), -90);
    EXPECT_DOUBLE_EQ(H::hukouAimDegrees({0, 0}, {0, 5}), 0);
}
