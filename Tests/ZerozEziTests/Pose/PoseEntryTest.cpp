/*
 * Drives PoseEntry with sample values and hand-set times, and checks when it reports that the
 * picture has settled. A sample sets an anchor, later samples near it let the quiet period run,
 * and a sample too far off becomes the new anchor. Once the period is long enough, noteSample
 * answers true and the entry is disarmed. The last test covers the static rules for role changes
 * and retries, which need no armed entry.
 */
#include "Pose/PoseEntry.h"
#include "Support/Clock.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

// Wall time that only moves when the test says so.
struct StepClock {
    // Tests move this value directly. The clock and after() both read it at call time, so a change
    // shows at once.
    QDateTime at = QDateTime::fromMSecsSinceEpoch(1'780'000'000'000, Qt::UTC);
    // Both functions capture this, so a copied StepClock would still report the original's time.
    Clock clock{[this] { return at; }, [this] { return at.toMSecsSinceEpoch(); }};
    QDateTime after(double seconds) const { return at.addMSecs(qRound64(seconds * 1000)); }
};

struct Sample { double mark; double at; bool fires = false; };

}

TEST(PoseEntry, FiresOnceThePictureSettles)
{
    struct Case { const char *name; QList<Sample> samples; };
    const Case cases[] = {
        {"quiet from the first sample, a too-early one ignored",
         {{50, 0.0}, {51, 0.1}, {52, 0.2}, {49, 0.5}, {50, 0.8, true}, {50, 1.0}}},
        {"a jump restarts the quiet period", {{50, 0.0}, {60, 0.5}, {60, 1.1}, {60, 1.29}, {60, 1.45, true}}},
        {"8.0 from the anchor is quiet", {{50, 0.0}, {58, 0.4}, {42, 0.8, true}}},
        {"8.01 from the anchor restarts", {{50, 0.0}, {58.01, 0.4}, {58.01, 0.8}, {58.01, 1.2, true}}},
        {"the anchor is not a mean", {{50, 0.0}, {57, 0.3}, {57, 0.6}, {59, 0.9}, {59, 1.5}, {59, 1.7, true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StepClock time;
        const QDateTime start = time.clock.now();
        PoseEntry entry;
        EXPECT_TRUE(entry.arm());
        for (const Sample &s : c.samples) {
            time.at = start.addMSecs(qRound64(s.at * 1000));
            EXPECT_EQ(entry.noteSample(s.mark, time.clock.now()), s.fires) << s.at;
        }
        // Firing disarms the entry, which is why the first case's extra sample at 1.0 gives false.
        EXPECT_FALSE(entry.armed());
    }
}

TEST(PoseEntry, ArmingAndDisarming)
{
    StepClock time;
    PoseEntry entry;
    EXPECT_FALSE(entry.noteSample(50, time.after(0)));
    EXPECT_FALSE(entry.noteSample(50, time.after(5))); // not armed: nothing counts
    EXPECT_TRUE(entry.arm());
    EXPECT_FALSE(entry.noteSample(50, time.after(10)));
    // Arming again keeps the quiet period that is running.
    EXPECT_FALSE(entry.arm());
    // 10.8 is 0.8 s after the first armed sample, so the second arm() did not restart the count.
    EXPECT_TRUE(entry.noteSample(50, time.after(10.8)));
    EXPECT_EQ(entry, PoseEntry());

    EXPECT_TRUE(entry.arm());
    EXPECT_FALSE(entry.noteSample(50, time.after(20)));
    entry.disarm();
    EXPECT_FALSE(entry.noteSample(50, time.after(21)));
    // A new arming starts a fresh quiet period, even within the sample gap of the last one.
    EXPECT_TRUE(entry.arm());
    EXPECT_FALSE(entry.noteSample(50, time.after(21.05)));
    // This fires only if 21.05 was taken as the new anchor; had it been skipped, 21.85 would be a
    // first sample.
    EXPECT_TRUE(entry.noteSample(50, time.after(21.85)));
}

TEST(PoseEntry, ModeChangesAndRetries)
{
    struct Case { const char *previous; const char *current; bool enters; };
    const Case cases[] = {
        {"master", "camera", true}, {"camera", "camera", false}, {"", "camera", true},
        {"walkie", " Sensor ", true}, {"master", "", false}, {"camera", "walkie", false},
        {"camera", "master", false}, {"EXTENDED", "home", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PoseEntry::entersCamera(QString::fromUtf8(c.previous), QString::fromUtf8(c.current)), c.enters)
            << c.previous << " -> " << c.current;
    }
    EXPECT_TRUE(PoseEntry::leavesCamera(QStringLiteral(" Controller\n")));
    EXPECT_FALSE(PoseEntry::leavesCamera(QStringLiteral("camera")));
    // A blank role does not count as leaving either, so a missing value changes nothing.
    EXPECT_FALSE(PoseEntry::leavesCamera(QString()));

    EXPECT_TRUE(PoseEntry::retry(1, false));
    EXPECT_TRUE(PoseEntry::retry(11, false));
    // Attempts 1 to 11 may be followed by another and 12 may not. Counts below 1 are refused, and
    // a true second argument refuses even attempt 3.
    EXPECT_FALSE(PoseEntry::retry(12, false));
    EXPECT_FALSE(PoseEntry::retry(0, false));
    EXPECT_FALSE(PoseEntry::retry(-1, false));
    EXPECT_FALSE(PoseEntry::retry(3, true));
}
