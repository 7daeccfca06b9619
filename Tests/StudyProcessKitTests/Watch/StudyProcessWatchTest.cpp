#include "Watch/StudyProcessFingerprint.h"
#include "Watch/StudyProcessWatch.h"

#include <gtest/gtest.h>

#include <vector>

using Due = StudyProcessWatch::Due;
using Look = StudyProcessWatch::Look;
using HandTransition = StudyProcessWatch::HandTransition;

namespace {

constexpr quint64 pageA = 0x0123456789abcdefULL;
// A value exactly n bits away from x (the lowest n bits flipped).
quint64 flipped(quint64 x, int n)
{
    return x ^ (n >= 64 ? ~quint64(0) : ((quint64(1) << n) - 1));
}

// The desk as the engine drives the watch: one tick notes the hands, asks what is due and,
// for a sample or a look, looks at the page and perhaps keeps it.
struct Desk {
    StudyProcessWatch watch;
    quint64 page = pageA;
    std::vector<std::pair<double, Due>> asked;
    std::vector<double> kept;

    Due tick(double now, int hands, bool idle = true)
    {
        watch.noteHands(now, idle, hands);
        const Due d = watch.due(now, idle, true);
        const bool baseline = watch.baseline();
        if (d == Due::Sample || d == Due::Look) {
            asked.emplace_back(now, d);
            const Look look = watch.noteLook(now, page);
            if (d == Due::Sample && watch.remember(page, look, baseline))
                kept.push_back(now);
        }
        return d;
    }
};

}

TEST(StudyProcessWatch, FirstHandTimeline)
{
    Desk desk;
    // t = 0: the first hand opens all three windows and forces a baseline sample.
    EXPECT_EQ(desk.tick(0, 1), Due::Sample);
    EXPECT_EQ(desk.watch.activeUntil(), 600.0);
    EXPECT_EQ(desk.watch.fastUntil(), 600.0);
    EXPECT_EQ(desk.watch.segmentUntil(), 600.0);
    EXPECT_EQ(desk.kept, (std::vector<double>{0}));

    // t = 0.5: too soon after the last look inside the fast window.
    EXPECT_EQ(desk.tick(0.5, 1), Due::Wait);
    // t = 1.5: the fast gap has passed; the same page is not kept twice in a segment.
    EXPECT_EQ(desk.tick(1.5, 1), Due::Sample);
    EXPECT_EQ(desk.kept.size(), 1u);

    // t = 600.5: the segment of t = 0 has run out, so a new one starts and the page seen at
    // t = 0 may be kept again once it shows as a change.
    desk.page = ~pageA;
    EXPECT_EQ(desk.tick(600.5, 1), Due::Sample);
    EXPECT_EQ(desk.watch.segmentUntil(), 1200.5);
    desk.page = pageA;
    EXPECT_EQ(desk.tick(605.5, 1), Due::Sample);
    EXPECT_EQ(desk.kept, (std::vector<double>{0, 600.5, 605.5}));

    // t = 700: past the fast window, looks are 5 s apart.
    EXPECT_EQ(desk.tick(700, 1), Due::Sample);
    EXPECT_EQ(desk.tick(704.5, 1), Due::Wait);
    EXPECT_EQ(desk.tick(705, 1), Due::Sample);
}

TEST(StudyProcessWatch, SamplesFastThenSlowThenOnlyLooksAfterTheHandLeft)
{
    // A hand from t = 0 to its last tick at t = 100, ticks every 0.5 s until t = 720.
    Desk desk;
    for (int i = 0; i <= 1440; ++i) {
        const double t = i * 0.5;
        desk.tick(t, t <= 100 ? 1 : 0);
    }
    ASSERT_EQ(desk.kept, (std::vector<double>{0}));
    double last = -1;
    for (const auto &[t, due] : desk.asked) {
        SCOPED_TRACE(t);
        if (last >= 0)
            EXPECT_EQ(t - last, last < 600 ? 1.5 : 5.0);
        EXPECT_EQ(due, t <= 700 ? Due::Sample : Due::Look);
        last = t;
    }
    EXPECT_GT(last, 700);
}

TEST(StudyProcessWatch, SameOrChangedViews)
{
    struct Case {
        const char *name;
        int bitsFromLastView;
        Look expected;
    };
    const Case cases[] = {
        {"6 bits is the same view", 6, Look::Same},
        {"7 bits is a change", 7, Look::Changed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StudyProcessWatch watch;
        ASSERT_EQ(watch.noteLook(0, pageA), Look::Changed) << "no last view yet";
        EXPECT_EQ(watch.noteLook(1, flipped(pageA, c.bitsFromLastView)), c.expected);
    }

    // A view near a kept page is that page, however far it is from the last view.
    StudyProcessWatch watch;
    watch.noteHands(0, true, 1);
    ASSERT_EQ(watch.noteLook(0, pageA), Look::Changed);
    ASSERT_TRUE(watch.remember(pageA, Look::Changed, true));
    const quint64 other = flipped(pageA, 40);
    ASSERT_EQ(watch.noteLook(1, other), Look::Changed);
    EXPECT_EQ(watch.noteLook(2, flipped(pageA, 16)), Look::Same);
    EXPECT_TRUE(watch.nearKept(flipped(pageA, 16)));
    EXPECT_FALSE(watch.nearKept(flipped(pageA, 17)));
    EXPECT_EQ(watch.noteLook(3, flipped(pageA, 17)), Look::Changed);
}

TEST(StudyProcessWatch, KeepingRules)
{
    struct Case {
        const char *name;
        Look verdict;
        bool baseline;
        bool nearAKeptPage;
        bool kept;
    };
    const Case cases[] = {
        {"a changed view", Look::Changed, false, false, true},
        {"a same view", Look::Same, false, false, false},
        {"a same view taken as baseline", Look::Same, true, false, true},
        {"a baseline near a kept page", Look::Same, true, true, false},
        {"a change near a kept page", Look::Changed, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StudyProcessWatch watch;
        watch.noteHands(0, true, 1);
        const quint64 view = flipped(pageA, 30);
        if (c.nearAKeptPage)
            ASSERT_TRUE(watch.remember(flipped(view, 10), Look::Changed, false));
        EXPECT_EQ(watch.remember(view, c.verdict, c.baseline), c.kept);
        EXPECT_EQ(watch.segmentHashes().contains(StudyProcessFingerprint::hashKey(view)), c.kept);
    }
    StudyProcessWatch watch;
    ASSERT_TRUE(watch.remember(pageA, Look::Changed, false));
    EXPECT_FALSE(watch.remember(pageA, Look::Changed, true)) << "the same key twice";
}

TEST(StudyProcessWatch, BusyDeskCountsAsNoHands)
{
    StudyProcessWatch watch;
    watch.noteHands(0, true, 1);
    // The forced sample waits: the desk is busy before it is taken.
    watch.noteHands(1, false, 1);
    EXPECT_FALSE(watch.handWas());
    EXPECT_FALSE(watch.forceSample()) << "nothing kept in the segment drops the pending sample";
    EXPECT_EQ(watch.due(1, false, true), Due::Skip);
    EXPECT_EQ(watch.due(1, true, false), Due::Skip) << "no picture";

    // Idle again with the hand: it comes into view anew, with a new baseline and fast window.
    watch.noteHands(50, true, 1);
    EXPECT_TRUE(watch.forceSample());
    EXPECT_EQ(watch.fastUntil(), 650.0);
    EXPECT_EQ(watch.due(50, true, true), Due::Sample);
    EXPECT_TRUE(watch.baseline());
}

TEST(StudyProcessWatch, ForcedSampleOutsideTheActiveWindowStaysPending)
{
    StudyProcessWatch watch;
    watch.noteHands(0, true, 1);
    EXPECT_EQ(watch.due(601, true, true), Due::Look);
    EXPECT_TRUE(watch.forceSample());
    EXPECT_FALSE(watch.baseline()) << "a look is no baseline";
}

TEST(StudyProcessWatch, RetryWaitAfterAFailedCrop)
{
    StudyProcessWatch watch;
    watch.noteHands(10, true, 1);
    watch.noteWarpFailed(10);
    EXPECT_EQ(watch.due(10.5, true, true), Due::Wait);
    EXPECT_EQ(watch.due(11, true, true), Due::Sample);
    watch.noteLook(11, pageA);
    EXPECT_EQ(watch.warpRetryAt(), 0.0) << "a look clears the retry time";
}

TEST(StudyProcessWatch, DwellOncePerView)
{
    StudyProcessWatch watch;
    ASSERT_EQ(watch.noteLook(20, pageA), Look::Changed);
    EXPECT_EQ(watch.takeDwell(199.5), std::nullopt);
    EXPECT_EQ(watch.takeDwell(200), pageA);
    EXPECT_EQ(watch.takeDwell(300), std::nullopt) << "reported once";
    watch.noteLook(301, pageA);
    EXPECT_EQ(watch.takeDwell(500), std::nullopt) << "the same view does not re-arm it";
    ASSERT_EQ(watch.noteLook(310, ~pageA), Look::Changed);
    EXPECT_EQ(watch.takeDwell(490), ~pageA);
}

TEST(StudyProcessWatch, HandSpans)
{
    StudyProcessWatch watch;
    EXPECT_EQ(watch.handTransition(1, true, 0), std::nullopt);
    EXPECT_EQ(watch.handTransition(3, true, 2), HandTransition::open(3));
    EXPECT_EQ(watch.handTransition(5, true, 1), std::nullopt);
    EXPECT_EQ(watch.handTransition(9, true, 0), HandTransition::close(3, 9, 6));
    EXPECT_EQ(watch.handTransition(10, true, 0), std::nullopt);
    // A busy desk closes the span too.
    EXPECT_EQ(watch.handTransition(11, true, 1), HandTransition::open(11));
    EXPECT_EQ(watch.handTransition(12.5, false, 1), HandTransition::close(11, 12.5, 1.5));
}

TEST(StudyProcessWatch, DisarmEndsWindowsButKeepsTheLastView)
{
    StudyProcessWatch watch;
    watch.noteHands(0, true, 1);
    (void)watch.handTransition(0, true, 1);
    watch.noteLook(0, pageA);
    ASSERT_TRUE(watch.remember(pageA, Look::Changed, true));
    watch.disarm();
    EXPECT_FALSE(watch.guided(1));
    EXPECT_EQ(watch.handOpen(), std::nullopt);
    EXPECT_TRUE(watch.segmentHashes().isEmpty());
    EXPECT_FALSE(watch.forceSample());
    EXPECT_EQ(watch.lastHash(), pageA);
    EXPECT_EQ(watch.noteLook(2, flipped(pageA, 3)), Look::Same) << "compared with the view from before";
}
