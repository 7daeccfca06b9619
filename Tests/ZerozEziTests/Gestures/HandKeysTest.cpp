/*
 * Checks how HandKeys names the hands of successive pictures when their reported sides swap,
 * repeat or are unknown. Each case scripts a run of pictures from open hands at chosen places and
 * feeds them in order to one HandKeys object, whose memory of the earlier pictures shapes the next
 * names. The expected names therefore depend on the order of the pictures as well as on their
 * contents.
 */
#include "Gestures/HandKeys.h"
#include "HandScript.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

// A hand whose wrist is at x, halfway down the picture, called side.
Hand21 handAt(double x, const char *side)
{
    // points() takes the index tip and puts the wrist 1.6 palms below it, so a tip at 0.5 - 1.6 *
    // 0.08 = 0.372 lands the wrist on 0.5.
    return HandScript::hand(HandScript::points({x, 0.5 - HandScript::open.index * HandScript::palm}, HandScript::open),
                            QString::fromLatin1(side));
}

struct Picture {
    QList<Hand21> hands;
    // One name per hand, in the order of hands: the picture that lists the hand at 0.75 before the
    // one at 0.45 expects right before left.
    QList<QString> keys;
};

}

TEST(HandKeys, NamesFollowHandsNotSides)
{
    struct Case { const char *name; QList<Picture> pictures; };
    const Case cases[] = {
        {"new hands are named by their sides",
         {{{handAt(0.2, "left"), handAt(0.7, "right")}, {"left", "right"}}}},
        {"sides that swap on hands in place keep the names",
         {{{handAt(0.2, "left"), handAt(0.7, "right")}, {"left", "right"}},
          {{handAt(0.21, "right"), handAt(0.69, "left")}, {"left", "right"}}}},
        {"two hands called the same side get both names",
         {{{handAt(0.2, "left"), handAt(0.7, "left")}, {"left", "right"}},
          {{handAt(0.2, "left"), handAt(0.7, "left")}, {"left", "right"}}}},
        {"a side already taken gives the newcomer the other name",
         {{{handAt(0.7, "right")}, {"right"}},
          {{handAt(0.2, "right"), handAt(0.7, "right")}, {"left", "right"}}}},
        {"hands of unknown side are named by place",
         {{{handAt(0.2, "unknown"), handAt(0.7, "unknown")}, {"h0", "h1"}},
          {{handAt(0.7, "unknown")}, {"h1"}}}},
        {"hands moving along in small steps keep their names while their sides flicker",
         {{{handAt(0.30, "left"), handAt(0.60, "right")}, {"left", "right"}},
          {{handAt(0.35, "right"), handAt(0.65, "right")}, {"left", "right"}},
          {{handAt(0.40, "left"), handAt(0.70, "left")}, {"left", "right"}},
          {{handAt(0.75, "right"), handAt(0.45, "unknown")}, {"right", "left"}}}},
        {"a hand that jumps out of reach is named anew",
         {{{handAt(0.1, "left")}, {"left"}},
          {{handAt(0.8, "right")}, {"right"}}}},
        {"a hand gone for a picture is named anew",
         {{{handAt(0.2, "left")}, {"left"}},
          {{}, {}},
          {{handAt(0.2, "right")}, {"right"}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so no names carry over from the case before.
        HandKeys keys;
        for (qsizetype i = 0; i < c.pictures.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(keys.keys(c.pictures.at(i).hands), c.pictures.at(i).keys);
        }
    }
}
