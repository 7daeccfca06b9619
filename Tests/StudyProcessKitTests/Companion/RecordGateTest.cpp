/*
 * Feeds the gate timelines of hand signals and checks on which update a run starts or stops. A key
 * gesture, one pointing hand or two hands, must be held for 0.6 s to start it, and more than 30 s
 * without hands stop it. The times passed to update() drive the gate, and an edge is reported
 * once, on the update that reaches or crosses the limit. The last test checks how a list of hands
 * becomes a signal.
 */
#include "Companion/RecordGate.h"

#include <gtest/gtest.h>

#include <vector>

using Edge = RecordGate::Edge;
using Signal = CompanionSignal;

namespace {

struct Step {
    double t;
    Signal signal;
    Edge edge;
};

}

TEST(RecordGate, StartsAndStopsOnTimelines)
{
    struct Case {
        const char *name;
        std::vector<Step> steps;
        bool preRunning = false; // the run started at t = 0 by a held key gesture first
    };
    // A broken hold starts from zero: pointing again at 0.4 starts the run at 1.0. The last hand
    // at 10.0 makes 40.0 exactly 30 s, which is not yet enough, so the stop comes at 40.01.
    const Case cases[] = {
        {"pointing held 0.6 s starts",
         {{0.0, Signal::Point, Edge::None}, {0.3, Signal::Point, Edge::None}, {0.59, Signal::Point, Edge::None},
          {0.6, Signal::Point, Edge::Started}}},
        {"a plain hand breaks the hold",
         {{0.0, Signal::Point, Edge::None}, {0.3, Signal::Hand, Edge::None}, {0.4, Signal::Point, Edge::None},
          {0.99, Signal::Point, Edge::None}, {1.0, Signal::Point, Edge::Started}}},
        {"no hand breaks the hold",
         {{0.0, Signal::Two, Edge::None}, {0.5, Signal::None, Edge::None}, {0.7, Signal::Two, Edge::None},
          {1.3, Signal::Two, Edge::Started}}},
        {"two hands are the key gesture",
         {{5.0, Signal::Two, Edge::None}, {5.5, Signal::Two, Edge::None}, {5.75, Signal::Two, Edge::Started}}},
        {"stops only after more than 30 s without hands",
         {{10.0, Signal::Hand, Edge::None}, {25.0, Signal::None, Edge::None}, {40.0, Signal::None, Edge::None},
          {40.01, Signal::None, Edge::Stopped}, {40.02, Signal::None, Edge::None}},
         true},
        {"any hand keeps the run",
         {{10.0, Signal::Hand, Edge::None}, {100.0, Signal::Point, Edge::None}, {200.0, Signal::Two, Edge::None},
          {300.0, Signal::Hand, Edge::None}, {330.0, Signal::None, Edge::None}},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordGate gate;
        if (c.preRunning) {
            // Held from -1 to 0, well over 0.6 s, so the case begins with a run and its last hand
            // at 0.
            ASSERT_EQ(gate.update(-1.0, Signal::Point), Edge::None);
            ASSERT_EQ(gate.update(0.0, Signal::Point), Edge::Started);
        }
        for (const Step &s : c.steps) {
            SCOPED_TRACE(s.t);
            EXPECT_EQ(gate.update(s.t, s.signal), s.edge);
        }
    }
}

TEST(RecordGate, ResetForgetsEverything)
{
    RecordGate gate;
    gate.update(0, Signal::Point);
    gate.update(1, Signal::Point);
    ASSERT_TRUE(gate.recording());
    gate.reset();
    EXPECT_FALSE(gate.recording());
    // The hold starts over, and without a last hand no stop is due.
    EXPECT_EQ(gate.update(100, Signal::Point), Edge::None);
    EXPECT_EQ(gate.update(101, Signal::Point), Edge::Started);
    RecordGate zero(0.0, 30.0);
    EXPECT_EQ(zero.update(3, Signal::Point), Edge::Started) << "no hold needed";
}

TEST(CompanionSignal, OfPointingHands)
{
    EXPECT_EQ(CompanionSignals::of({}), Signal::None);
    EXPECT_EQ(CompanionSignals::of({false}), Signal::Hand);
    EXPECT_EQ(CompanionSignals::of({true}), Signal::Point);
    // From two hands on, pointing no longer matters.
    EXPECT_EQ(CompanionSignals::of({false, false}), Signal::Two);
    EXPECT_EQ(CompanionSignals::of({true, false, true}), Signal::Two);
}
