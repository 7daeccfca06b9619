/*
 * Drives the gesture engine picture by picture with scripted hands and checks the box events,
 * status texts, drop notes and clip records that come back. Two recognisers are covered: the
 * rule-driven pinch box, chosen by constructor arguments, and the legacy one that a default-built
 * engine uses. Time is passed in as a number, so the count of steps decides which limits are
 * reached. The engine keeps state between steps, so the order of pictures matters. The spacing
 * gate for sent boxes is tested at the end with plain seconds.
 */
#include "Gestures/BoxGestureGate.h"
#include "Gestures/GestureClipSink.h"
#include "Gestures/GestureEngine.h"
#include "HandScript.h"
#include "Support/Geometry.h"
#include "Support/Printers.h"
#include "Support/Epoch.h"
#include "Support/TestEnvironment.h"

#include <QSettings>
#include <gtest/gtest.h>

namespace {

// A power of two, so multiples of dt carry no rounding error and a test can tell which picture
// first passes a limit.
constexpr double dt = 1.0 / 32;
constexpr double base = 800000000; // seconds since 2001; whole, so base + k/32 is exact
constexpr HandScript::Pose letGo{0.5, 1.3, 1.0, 1.0, 1.0}; // legacy: neither pinching nor clearly open

// Records what the engine reports. pictures, phases and times grow together in add, so their last
// entries describe the same picture; events grows separately.
struct FakeClips : GestureClipSink {
    QStringList events;            // "kind|reason|rect?|source"
    QList<QList<GestureClipHandRow>> pictures;
    QStringList phases;
    QList<double> times;

    void add(double t, const QList<GestureClipHandRow> &hands, const QString &phase, const QString &) override
    {
        times.append(t);
        pictures.append(hands);
        phases.append(phase);
    }
    void event(const QString &kind, double, const QString &reason, const std::optional<QRectF> &rect,
               const QJsonObject &extra) override
    {
        // The rect is reduced to a word, so expected strings show whether one was given, not where
        // it was. A missing source reads as empty text.
        events.append(kind + u'|' + reason + u'|' + (rect ? QStringLiteral("rect") : QString()) + u'|'
                      + extra.value("source").toString());
    }
};

QString noteText(const GestureEngine &e)
{
    return e.cropqNote() ? BoxDropNotes::toString(*e.cropqNote()) : QString();
}

// Rule-driven pictures: A's tip at (0.2, 0.3), B's at (0.6, 0.5); pose letters P, O, H.
QList<Hand21> pcHands(const char *poses, const QString &chiralityA = QStringLiteral("unknown"),
                      const QString &chiralityB = QStringLiteral("unknown"))
{
    auto pose = [](char c) { return c == 'P' ? HandScript::pinch : c == 'O' ? HandScript::open : HandScript::half; };
    QList<Hand21> hands;
    // A dash leaves the hand out of the picture, so "P-" gives a list with one pinching hand.
    if (poses[0] != '-')
        hands.append(HandScript::hand({0.2, 0.3}, pose(poses[0]), chiralityA));
    if (poses[1] != '-')
        hands.append(HandScript::hand({0.6, 0.5}, pose(poses[1]), chiralityB));
    return hands;
}

// Opens both hands, pinches and holds until the box starts (11 dt after base).
void startPCBox(GestureEngine &e)
{
    // The rule-driven box must see open hands before the pinch; otherwise the pinches are blocked
    // with the reason "hands were not open first".
    e.step(pcHands("OO"), base);
    // The pinch begins at step 1. At step 10 it has lasted 9/32 = 0.281 s and at step 11 10/32 =
    // 0.3125 s, the first picture past the built-in sustainS of 0.3, so the draft appears there.
    for (int i = 1; i < 11; ++i)
        ASSERT_FALSE(e.step(pcHands("PP"), base + i * dt));
    const auto started = e.step(pcHands("PP"), base + 11 * dt);
    ASSERT_TRUE(started);
    ASSERT_EQ(started->kind, BoxEvent::Kind::Draft);
}

// Legacy pictures: two pinching or open hands with their index tips at a and b.
QList<Hand21> legacyHands(QPointF a, QPointF b, HandScript::Pose poseA = HandScript::pinch,
                          std::optional<HandScript::Pose> poseB = HandScript::pinch)
{
    QList<Hand21> hands{HandScript::hand(HandScript::points(a, poseA))};
    // Passing nullopt leaves the second hand out; leaving the argument off gives a pinching hand.
    if (poseB)
        hands.append(HandScript::hand(HandScript::points(b, *poseB)));
    return hands;
}

}

TEST(GestureEngine, WhichRecogniser)
{
    EXPECT_FALSE(GestureEngine().usesPCBox());
    EXPECT_TRUE(GestureEngine(true, false, GestureRules::builtIn()).usesPCBox());
    EXPECT_FALSE(GestureEngine(true, true, GestureRules::builtIn()).usesPCBox());
    EXPECT_FALSE(GestureEngine(false, false, GestureRules::builtIn()).usesPCBox());

    TestEnvironment env;
    struct Case { const char *name; std::optional<QVariant> value; bool on; };
    const Case cases[] = {
        {"missing", std::nullopt, false},
        {"true", true, true},
        {"false", false, false},
        {"text true (as a settings file reads back)", QStringLiteral("true"), true},
        {"number 1", 1, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = env.root() + QStringLiteral("/settings%1.ini").arg(n++);
        {
            // The inner scope ends the writer's life before the file is read, because the
            // QSettings destructor writes pending changes to disk.
            QSettings write(path, QSettings::IniFormat);
            if (c.value)
                write.setValue(QStringLiteral("gesture.box.legacy"), *c.value);
        }
        // A plain toBool would turn the number 1 into true, so the last case pins that a number
        // does not switch legacy on.
        EXPECT_EQ(GestureEngine::legacySwitchOn(QSettings(path, QSettings::IniFormat)), c.on);
    }

    // The owner's choice holds whatever the app's settings say.
    QSettings().setValue(QStringLiteral("gesture.box.legacy"), true);
    EXPECT_TRUE(GestureEngine(true, false, GestureRules::builtIn()).usesPCBox());
}

TEST(GestureEngine, PinchBoxPathFramesAndSends)
{
    FakeClips clips;
    GestureEngine e(true, false, GestureRules::builtIn());
    e.setClipSink(&clips);
    startPCBox(e);
    EXPECT_TRUE(e.hasDraft());
    EXPECT_EQ(clips.events, QStringList{QStringLiteral("start|BothPinch||")});
    EXPECT_EQ(e.lastPinchRatios().size(), 2);
    EXPECT_NEAR(e.lastPinchRatios().first(), 0.18, 1e-9); // the scripted ratio, scale 1.0 for our detector

    // Every picture of the expansion shows the box, including pictures with the hands opening.
    for (int i = 12; i < 16; ++i) {
        // Step 15 is the first with open hands. The box has its corners on the two index tips,
        // which gives 0.4 by 0.2.
        const auto shown = e.step(pcHands(i < 15 ? "PP" : "OO"), base + i * dt);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->kind, BoxEvent::Kind::Draft);
        EXPECT_TRUE(GeometryNear::near(shown->rect, {0.2, 0.3, 0.4, 0.2}, 1e-9));
    }
    EXPECT_TRUE(e.pcStatus().endsWith(QStringLiteral("已捏住 0.4s，松开就发送")));
    // Opening at step 15 does not send at once. Step 18 is 3/32 = 0.094 s later and still returns
    // a draft; step 19, at 4/32 = 0.125 s, returns the commit.
    for (int i = 16; i < 19; ++i)
        ASSERT_TRUE(e.step(pcHands("OO"), base + i * dt));
    const auto sent = e.step(pcHands("OO"), base + 19 * dt);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->kind, BoxEvent::Kind::Commit);
    // The sent box is larger than the one shown: 0.04 is added left and right and 0.03 above and
    // below.
    EXPECT_TRUE(GeometryNear::near(sent->rect, {0.16, 0.27, 0.48, 0.26}, 1e-9));
    EXPECT_FALSE(e.hasDraft());
    EXPECT_FALSE(e.lastDropWasMisTouch());
    EXPECT_EQ(clips.events.last(), QStringLiteral("send||rect|VirtualClutch-0ms-PinchRelease"));
    EXPECT_EQ(clips.phases.last(), QStringLiteral("COOLDOWN"));
    // Steps are timed in seconds since 2001 while the clip gets Unix time, so the engine adds the
    // distance between the two epochs.
    EXPECT_EQ(clips.times.last(), base + 19 * dt + Epoch::unixOf2001);
    // The rule-driven path has no legacy draft to force.
    EXPECT_FALSE(e.forceCommitDraft());
}

TEST(GestureEngine, PinchBoxDropAndBlockAreRecorded)
{
    FakeClips clips;
    GestureEngine e(true, false, GestureRules::builtIn());
    e.setClipSink(&clips);
    startPCBox(e);
    // One hand leaves; the box waits out hand_lost_s, then is given up.
    double t = base + 12 * dt;
    std::optional<BoxEvent> out;
    // Counted from step 12, the first without B, the draft is shown up to 11/32 = 0.344 s. The
    // loop leaves t at 12/32 = 0.375 s, and the step after it drops the box.
    for (; t < base + 12 * dt + 0.35; t += dt) {
        out = e.step(pcHands("P-"), t);
        ASSERT_TRUE(out) << "the draft stays shown while the hand is briefly away";
    }
    out = e.step(pcHands("P-"), t);
    EXPECT_FALSE(out);
    EXPECT_TRUE(e.lastDropWasMisTouch());
    // A withdrawn hand is noted as released_unformed, not hand_lost, while the clip events give
    // their own wording.
    EXPECT_EQ(noteText(e), QStringLiteral("released_unformed"));
    EXPECT_FALSE(e.hasDraft());
    EXPECT_EQ(e.pcStatus(), QStringLiteral("需要两只手"));
    // The drop and, as the reason changed while idle, a block with the same reason.
    EXPECT_EQ(clips.events.mid(clips.events.size() - 2),
              (QStringList{"drop|hands withdrawn||", "block|hands withdrawn||"}));
    // The flag lasts one picture.
    e.step(pcHands("PP"), t + dt);
    EXPECT_FALSE(e.lastDropWasMisTouch());
    EXPECT_EQ(noteText(e), QString());
    // The hands come back already pinching and have not been seen open since the drop, so the
    // engine blocks instead of starting a box.
    EXPECT_EQ(clips.events.last(), QStringLiteral("block|hands were not open first||"));
    const qsizetype recorded = clips.events.size();
    e.step(pcHands("PP"), t + 2 * dt); // same reason again: no new block
    EXPECT_EQ(clips.events.size(), recorded);
}

TEST(GestureEngine, HandKeysAndOrder)
{
    FakeClips clips;
    GestureEngine e(true, false, GestureRules::builtIn());
    e.setClipSink(&clips);
    // Reads the newest picture at the time of the call, so call it after the step being checked.
    auto ids = [&] {
        QStringList out;
        for (const auto &row : clips.pictures.last())
            out.append(row.id);
        return out;
    };
    // Detection order right hand first: sorted by wrist, keyed by place.
    QList<Hand21> swapped = pcHands("OO");
    std::swap(swapped[0], swapped[1]);
    e.step(swapped, base);
    EXPECT_EQ(ids(), (QStringList{"h0", "h1"}));
    // Point 8 is the index tip. Finding A's tip in the first row shows that A was sorted to the
    // front although it came second in the list.
    EXPECT_EQ(clips.pictures.last().first().points.at(8), QPointF(0.2, 0.3));
    EXPECT_EQ(clips.pictures.last().first().confidence.size(), 21);
    ASSERT_TRUE(clips.pictures.last().first().hand);

    // The same hands now called right and left keep their keys: keys follow hands.
    e.step(pcHands("OO", QStringLiteral("right"), QStringLiteral("left")), base + dt);
    EXPECT_EQ(ids(), (QStringList{"h0", "h1"}));

    // A hand without a thumb tip gives no points and no row, but keeps its place.
    QList<Hand21> three = pcHands("OO");
    auto joints = three[0].joints();
    // The confidence is zeroed instead of removing the joint, because fromJoints gives nothing
    // unless all 21 joints are present.
    joints[VisionJointName::ThumbTip].confidence = 0;
    three[0] = *Hand21::fromJoints(joints, QStringLiteral("unknown"));
    e.step(three, base + 2 * dt);
    EXPECT_EQ(ids(), QStringList{"h1"});
    EXPECT_EQ(e.pcStatus(), QStringLiteral("需要两只手"));

    // Untracked hands are left out; the machine still steps.
    QList<Hand21> faint{HandScript::hand(HandScript::points({0.3, 0.3}, HandScript::open), QStringLiteral("left"), 0.1)};
    EXPECT_FALSE(e.step(faint, base + 3 * dt));
    // The clip still gets an entry for this picture, an empty one; otherwise the last entry would
    // hold the h1 row from the step before.
    EXPECT_TRUE(clips.pictures.last().isEmpty());
    EXPECT_EQ(e.pcStatus(), QStringLiteral("没看到手"));
}

TEST(GestureEngine, AHalfClosedHandDoesNotBorrowTheOtherHandsPinch)
{
    // A pinches; B is half closed, inside the band that counts as a pinch only for a hand
    // already pinching. The detector's sides may be the same for both hands or swap on still
    // hands: B must not take A's pinch through a shared name, so no box starts.
    constexpr HandScript::Pose halfClosed{0.25, 1.3, 1.0, 1.0, 1.0};
    auto picture = [&](const QString &a, const QString &b) {
        return QList<Hand21>{HandScript::hand({0.2, 0.3}, HandScript::pinch, a),
                             HandScript::hand({0.6, 0.5}, halfClosed, b)};
    };
    struct Case { const char *name; QString a, b, laterA, laterB; };
    const Case cases[] = {
        {"told apart", QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("left"), QStringLiteral("right")},
        {"both called left", QStringLiteral("left"), QStringLiteral("left"), QStringLiteral("left"), QStringLiteral("left")},
        {"sides swap on still hands", QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("right"), QStringLiteral("left")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GestureEngine e(true, false, GestureRules::builtIn());
        // Showing both hands open first rules out the open-first block as the reason that no box
        // starts.
        e.step(pcHands("OO", c.a, c.b), base);
        // The pinch lasts 28/32 = 0.875 s, well past the 0.3 s after which two real pinches start
        // a box.
        for (int i = 1; i < 30; ++i) {
            const bool later = i >= 5;
            EXPECT_FALSE(e.step(picture(later ? c.laterA : c.a, later ? c.laterB : c.b), base + i * dt)) << i;
            // One ratio means one pinching hand was counted, so a borrowed pinch would show here
            // even before a box appeared.
            EXPECT_EQ(e.lastPinchRatios().size(), 1) << i;
        }
    }
}

TEST(GestureEngine, LegacyArmedDraftCommitsAfterTheReleaseHold)
{
    GestureEngine e;
    const QPointF a(0.3, 0.3), b(0.5, 0.4);
    // The legacy path drafts from the first pinching picture, with no open hands before it. Arming
    // comes later: step 5 is at 0.156 s, and step 6, at 0.1875 s, is the first past the 0.18 s
    // hold.
    for (int i = 0; i <= 6; ++i) {
        const auto out = e.step(legacyHands(a, b), base + i * dt);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->kind, BoxEvent::Kind::Draft);
        EXPECT_TRUE(GeometryNear::near(out->rect, {0.3, 0.3, 0.2, 0.1}, 1e-9));
        EXPECT_EQ(e.isArmed(), i * dt >= 0.18);
    }
    EXPECT_TRUE(e.sawBothPinch());
    EXPECT_EQ(e.activeCorners().size(), 2);
    // The hands open at step 7. Up to step 10, 0.094 s later, the draft is still returned; step
    // 11, at 0.125 s, commits.
    for (int i = 7; i < 11; ++i) {
        const auto out = e.step(legacyHands(a, b, HandScript::open, HandScript::open), base + i * dt);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->kind, BoxEvent::Kind::Draft);
        EXPECT_TRUE(e.isReleasing());
    }
    const auto sent = e.step(legacyHands(a, b, HandScript::open, HandScript::open), base + 11 * dt);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->kind, BoxEvent::Kind::Commit);
    // Unlike the rule-driven path, the legacy commit here sends the drafted rect without a margin.
    EXPECT_TRUE(GeometryNear::near(sent->rect, {0.3, 0.3, 0.2, 0.1}, 1e-9));
    EXPECT_FALSE(e.hasDraft());
    EXPECT_FALSE(e.isArmed());
    EXPECT_FALSE(e.isReleasing());
}

TEST(GestureEngine, LegacyReleaseOfSmallDrafts)
{
    struct Case { const char *name; QPointF b; std::optional<QRectF> committed; };
    const QPointF a(0.3, 0.3);
    const Case cases[] = {
        // 0.05 x 0.026: no candidate and a side under 0.03, so the draft stays.
        {"0.05 by 0.026 stays", {0.35, 0.326}, std::nullopt},
        // 0.07 x 0.02 is made 0.07 x 0.03 about the same middle.
        {"0.07 by 0.02 normalised", {0.37, 0.32}, QRectF(0.3, 0.295, 0.07, 0.03)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GestureEngine e;
        // These pictures arm the draft first, so the release is judged on size and not on time.
        for (int i = 0; i <= 6; ++i)
            ASSERT_TRUE(e.step(legacyHands(a, c.b), base + i * dt));
        std::optional<BoxEvent> out;
        for (int i = 7; i <= 11; ++i)
            out = e.step(legacyHands(a, c.b, HandScript::open, HandScript::open), base + i * dt);
        ASSERT_TRUE(out);
        if (c.committed) {
            EXPECT_EQ(out->kind, BoxEvent::Kind::Commit);
            EXPECT_TRUE(GeometryNear::near(out->rect, *c.committed, 1e-9));
        } else {
            EXPECT_EQ(out->kind, BoxEvent::Kind::Draft);
            EXPECT_TRUE(e.hasDraft());
            // A refused release ends the releasing state but keeps the draft.
            EXPECT_FALSE(e.isReleasing());
        }
    }
}

TEST(GestureEngine, LegacyGapsFistsAndTinyBoxes)
{
    const QPointF a(0.3, 0.3), b(0.5, 0.4);
    {
        // One hand lets go without opening: the draft holds 0.8 s, then is dropped.
        GestureEngine e;
        ASSERT_TRUE(e.step(legacyHands(a, b), base));
        double t = base + dt;
        // The draft is still shown at 25/32 = 0.781 s; the loop leaves t at 26/32 = 0.8125 s, the
        // first picture past the limit.
        for (; t < base + dt + 0.8; t += dt)
            ASSERT_TRUE(e.step(legacyHands(a, b, HandScript::pinch, letGo), t));
        EXPECT_FALSE(e.step(legacyHands(a, b, HandScript::pinch, letGo), t));
        EXPECT_TRUE(e.lastDropWasMisTouch());
        EXPECT_EQ(noteText(e), QStringLiteral("released_unformed"));
        EXPECT_FALSE(e.hasDraft());
    }
    {
        // A hand leaving counts as a hand letting go: a drafted box always has a framing attempt.
        GestureEngine e;
        ASSERT_TRUE(e.step(legacyHands(a, b), base));
        // The wait starts at the first picture without the hand, 0.5, not at the last good one:
        // 1.25 is 0.75 s later and keeps the draft, and 1.3125 is 0.8125 s later and drops it.
        EXPECT_TRUE(e.step(legacyHands(a, b, HandScript::pinch, std::nullopt), base + 0.5));
        EXPECT_TRUE(e.step(legacyHands(a, b, HandScript::pinch, std::nullopt), base + 1.25));
        EXPECT_FALSE(e.step(legacyHands(a, b, HandScript::pinch, std::nullopt), base + 1.3125));
        EXPECT_EQ(noteText(e), QStringLiteral("released_unformed"));
    }
    {
        // A fist freezes the picture; a tiny box makes no draft; a long flat one does.
        GestureEngine e;
        ASSERT_TRUE(e.step(legacyHands(a, b), base));
        // No event is returned for the fist, yet the draft is kept, so an empty result does not by
        // itself mean that the box is gone.
        EXPECT_FALSE(e.step(legacyHands(a, b, HandScript::fist), base + dt));
        EXPECT_TRUE(e.hasDraft());
        GestureEngine tiny;
        EXPECT_FALSE(tiny.step(legacyHands({0.4, 0.4}, {0.42, 0.42}), base));
        EXPECT_FALSE(tiny.hasDraft());
        GestureEngine flat;
        const auto wide = flat.step(legacyHands({0.2, 0.4}, {0.8, 0.41}), base);
        ASSERT_TRUE(wide);
        EXPECT_TRUE(GeometryNear::near(wide->rect, {0.2, 0.4, 0.6, 0.01}, 1e-9));
    }
}

TEST(GestureEngine, ForceCommitDraft)
{
    struct Case { const char *name; QPointF b; GestureTuning tuning; bool taken; };
    const Case cases[] = {
        {"0.031 square", {0.331, 0.331}, GestureTuning::standard, true},
        {"0.05 wide under a 0.06 side", {0.35, 0.4}, GestureTuning::stable, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GestureEngine e;
        e.apply(c.tuning);
        // The last step is at 8/32 = 0.25 s because the stable preset holds for 0.22 s: step 7, at
        // 0.219 s, would not arm it yet.
        for (int i = 0; i <= 8; ++i)
            ASSERT_TRUE(e.step(legacyHands({0.3, 0.3}, c.b), base + i * dt));
        ASSERT_TRUE(e.isArmed());
        // The standard preset's least side is 0.03, which 0.031 passes; stable's is 0.06, which
        // the 0.05 width fails although the height is 0.1. A refusal leaves the draft in place.
        const auto forced = e.forceCommitDraft();
        EXPECT_EQ(forced.has_value(), c.taken);
        EXPECT_EQ(e.hasDraft(), !c.taken);
    }
    GestureEngine none;
    EXPECT_FALSE(none.forceCommitDraft());
}

TEST(GestureEngine, ApplyCopiesHoldAndCooldown)
{
    GestureEngine e;
    e.apply(GestureTuning::stable);
    EXPECT_EQ(e.tuning(), GestureTuning::stable);
    EXPECT_EQ(e.holdSeconds(), GestureTuning::stable.holdSeconds);
    EXPECT_EQ(e.cooldownSeconds(), GestureTuning::stable.cooldown);
    // The fist hold does not follow the tuning: it stays at 0.18 while the stable hold is 0.22.
    EXPECT_EQ(e.fistHoldSeconds(), 0.18);
    // The corners need not be top left and bottom right: x runs from 0.1 to 0.5 and y from 0.2 to
    // 0.4, so the size comes out positive.
    EXPECT_EQ(GestureEngine::rect({0.5, 0.2, 1}, {0.1, 0.4, 1}), QRectF(0.1, 0.2, 0.4, 0.2));
}

TEST(GestureEngine, DropNoteWords)
{
    for (const BoxDropNote n : {BoxDropNote::ReleasedUnformed, BoxDropNote::HandLost})
        EXPECT_EQ(BoxDropNotes::fromString(BoxDropNotes::toString(n)), n);
    EXPECT_EQ(BoxDropNotes::toString(BoxDropNote::ReleasedUnformed), QStringLiteral("released_unformed"));
    EXPECT_EQ(BoxDropNotes::toString(BoxDropNote::HandLost), QStringLiteral("hand_lost"));
    for (const char *other : {"", "Hand_lost", "hand lost", "released_unformed "})
        EXPECT_FALSE(BoxDropNotes::fromString(QString::fromUtf8(other))) << other;
}

TEST(BoxGestureGate, SpacingAndBreaker)
{
    using D = BoxGestureGate::Decision;
    struct Case { const char *name; std::vector<std::pair<double, D>> calls; };
    // The refused call at 1 does not restart the spacing, or 1.5 would be too soon as well.
    // Allowed calls at 0, 2 and 4 make the one at 6 start a 60 s pause that ends at 66: at 30
    // there are 36 s left, and at 65.5 the remaining 0.5 is rounded up to 1.
    const Case cases[] = {
        {"too soon", {{0, D::allow()}, {1, D::tooSoon()}, {1.5, D::allow()}}},
        {"breaker trips and recovers",
         {{0, D::allow()}, {2, D::allow()}, {4, D::allow()}, {6, D::paused(60)}, {30, D::paused(36)},
          {65.5, D::paused(1)}, {66, D::allow()}}},
        {"old commits leave the window", {{0, D::allow()}, {2, D::allow()}, {4, D::allow()}, {25, D::allow()}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BoxGestureGate gate;
        for (const auto &[t, expected] : c.calls) {
            SCOPED_TRACE(t);
            EXPECT_EQ(gate.allow(t), expected);
        }
    }
    BoxGestureGate gate;
    EXPECT_EQ(gate.allow(0), D::allow());
    gate.reset();
    // Half a second after an allowed call would be too soon without the reset.
    EXPECT_EQ(gate.allow(0.5), D::allow());
    EXPECT_NE(D::paused(3), D::paused(4));
    // The seconds tell one pause from another but are ignored when both decisions allow.
    EXPECT_EQ(D::allow(), (D{D::Kind::Allow, 9}));
}
