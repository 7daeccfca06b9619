/*
 * Feeds scripted hands into a PinchRig session, picture by picture, and checks what becomes of
 * them: a draft, a committed and staged box, a mis-touch sample, a coaching text, or a scroll of
 * the drawer. rig.hands takes the detected hands and a time in seconds; gestures depend on how
 * long a pose lasts, so the tests pass times in rising order. Commits come from the rule-driven
 * engine unless a test swaps in the legacy one before its first picture. Results are read from the
 * hands and chat state and from the trace, where the order of lines can matter as well.
 */
#include "PinchRig.h"

#include "../../ZerozEziTests/Gestures/DrawnHand.h"

#include "Bridge/CropqMac.h"
#include "Capture/PaperHints.h"
#include "Gestures/BoxGestureGate.h"
#include "Session/DeskServices.h"
#include "Support/Epoch.h"
#include "Support/Files.h"
#include "Support/Geometry.h"
#include "Support/Json.h"
#include "Support/Printers.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// Seconds between two pictures. 1/32 is exact in binary, so a time such as 10 + 13 * dt carries no
// rounding error.
constexpr double dt = 1.0 / 32;

// A's index tip at (0.2, 0.3), B's at (0.6, 0.5); P pinch, O open palm, H half, - no hand.
QList<Hand21> twoHands(const char *poses)
{
    // Any letter but P and O gives the half pose. A '-' never gets here, since both places are
    // tested for it first; poses must therefore hold two characters.
    auto pose = [](char c) { return c == 'P' ? HandScript::pinch : c == 'O' ? HandScript::open : HandScript::half; };
    QList<Hand21> hands;
    if (poses[0] != '-')
        hands.append(HandScript::hand({0.2, 0.3}, pose(poses[0])));
    if (poses[1] != '-')
        hands.append(HandScript::hand({0.6, 0.5}, pose(poses[1])));
    // A missing hand leaves no gap: "P-" gives a list of one hand, which is also what the hand
    // count sees.
    return hands;
}

// Open hands, a pinch held until the box grows, then both hands open to send it: the committed
// box of the rule-driven engine is (0.16, 0.27, 0.48, 0.26), at picture 19.
const char *frameAndSend(int i)
{
    // Picture 0 is open, 1 to 14 pinch and 15 onwards are open again. With the commit at picture
    // 19, a loop over 20 pictures ends exactly on it.
    return i == 0 || i >= 15 ? "OO" : "PP";
}

// The legacy engine's pictures: index tips at a and b, both pinching unless given.
QList<Hand21> legacyHands(QPointF a, QPointF b, HandScript::Pose pose = HandScript::pinch)
{
    return {HandScript::hand(HandScript::points(a, pose)), HandScript::hand(HandScript::points(b, pose))};
}

// The crop-quality record switched on, with a box of an earlier commit still held.
CropqMac &recording(PinchRig &rig)
{
    CropqMac &record = rig.kit.services->cropq();
    record.setEnabled(true);
    // The held box makes hasPending true from the start, so a test can see a dropped gesture clear
    // it.
    record.hold(QRectF(0.1, 0.1, 0.2, 0.2), false);
    return record;
}

void useLegacyEngine(PinchRig &rig)
{
    // Replacing the engine also discards what the old one had gathered, so this belongs before the
    // first picture.
    rig.store->engine() = GestureEngine(false, true, GestureRules::builtIn());
}

QStringList gestureLines(const PinchRig &rig)
{
    // Keeps the trace's order and leaves out other kinds of lines, so that a run of gesture lines
    // can be compared as a whole.
    QStringList out;
    for (const QString &line : rig.trace()) {
        if (line.startsWith(QLatin1String("gesture ")) || line.startsWith(QLatin1String("draw chrome"))
            || line.startsWith(QLatin1String("hands ")))
            out << line;
    }
    return out;
}

}

TEST(PinchBoxIntake, AFramedAndOpenedBoxIsCommittedAndStagedWithoutAutoSend)
{
    PinchRig rig;
    // Switched on with nothing held, unlike in recording(), so a pending box at the end can only
    // come from this commit.
    rig.kit.services->cropq().setEnabled(true);
    rig.store->records()->editSettings([](DeskSettings &s) { s.boxAutoSend = false; });
    // The drawer starts open, since otherwise drawing would have nothing to close and the
    // reopening could not be told apart.
    rig.store->chat()->setChatOpen(true);
    int drafts = 0;
    QObject::connect(rig.store->hands(), &HandsState::draftChanged, [&drafts] { ++drafts; });
    // Twenty pictures run from 10 s to about 10.59 s, and the last one commits the box.
    for (int i = 0; i < 20; ++i)
        rig.hands(twoHands(frameAndSend(i)), 10 + i * dt);

    HandsState &hands = *rig.store->hands();
    EXPECT_FALSE(hands.draft());
    EXPECT_GE(drafts, 2) << "a draft was shown, then cleared";
    ASSERT_EQ(hands.boxes().size(), 1);
    const QuestionBox box = hands.boxes().first();
    EXPECT_EQ(box.source, QStringLiteral("air"));
    EXPECT_EQ(box.label, QStringLiteral("空中框选题"));
    // The index tips span (0.2, 0.3) to (0.6, 0.5). The box adds 0.04 on the left and right and
    // 0.03 above and below, which gives 0.16 to 0.64 across and 0.27 to 0.53 down.
    EXPECT_TRUE(GeometryNear::near(box.rect, {0.16, 0.27, 0.48, 0.26}, 1e-9));
    EXPECT_EQ(hands.selected(), box.id);
    EXPECT_FALSE(hands.drawHidesBoxes()) << "the boxes come back when the drawing ends";
    EXPECT_TRUE(rig.store->chat()->chatOpen()) << "drawing closed the drawer, staging opened it again";
    EXPECT_TRUE(rig.trace().contains(QStringLiteral("chat open reason=stage")));
    EXPECT_EQ(rig.store->chat()->statusLine(), PinchBoxIntake::stagedLine);
    EXPECT_EQ(rig.stagings().size(), 1);
    EXPECT_TRUE(rig.asks().isEmpty());
    EXPECT_TRUE(rig.kit.services->cropq().hasPending()) << "the box waits for its ask in the crop-quality record";

    const QStringList lines = gestureLines(rig);
    EXPECT_EQ(lines.first(), QStringLiteral("hands 2"));
    EXPECT_TRUE(lines.contains(QStringLiteral("draw chrome hide chat=1->0 boxes=0"))) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("gesture draft ratios=0.18,0.18"))) << lines.join('\n').toStdString();
    // From here to the end the lines are compared as a list, so their order counts and no further
    // line of these kinds may follow. The finish line still says boxes=0, because the new box is
    // added only after it.
    const qsizetype commit = lines.indexOf(QStringLiteral("draw chrome finish boxes=0"));
    // indexOf gives -1 for a missing line; stopping here keeps the comparison below from starting
    // at the wrong place.
    ASSERT_GE(commit, 0);
    EXPECT_EQ(lines.mid(commit),
              (QStringList{QStringLiteral("draw chrome finish boxes=0"),
                           QStringLiteral("gesture commit"),
                           QStringLiteral("gesture box preview-space norm=0.160,0.270 0.480x0.260 flipH=0 flipV=0 ratios="),
                           QStringLiteral("gesture box staged send=0")}))
        << lines.join('\n').toStdString();
}

TEST(PinchBoxIntake, CommitsThatGoNowhere)
{
    struct Case {
        const char *name;
        std::function<void(PinchRig &)> setUp;
        QString status; // empty: not checked
        QString traced;
        int misTouches = 0;
    };
    // The second case makes the gate allow a commit at 10 s, so the one at about 10.59 s comes too
    // soon after it. The gate counts in seconds since 2001, which is why the rig's time is
    // converted first.
    const Case cases[] = {
        {"mis-touch recording keeps a sample instead",
         [](PinchRig &r) { r.store->records()->editSettings([](DeskSettings &s) { s.watchFire = true; }); },
         QString(), QString(), 1},
        {"the gate refuses a commit too soon after the last",
         [](PinchRig &r) { (void)r.store->boxGate().allow(Epoch::secondsSince2001(r.wall.at(10))); },
         QStringLiteral("手势画框太频繁，这一次已忽略"), QStringLiteral("gesture gate too-soon")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PinchRig rig;
        c.setUp(rig);
        CropqMac &record = recording(rig);
        // The same twenty pictures commit a box in the test above, so here the setup alone is what
        // stops it.
        for (int i = 0; i < 20; ++i)
            rig.hands(twoHands(frameAndSend(i)), 10 + i * dt);
        EXPECT_TRUE(rig.store->hands()->boxes().isEmpty());
        if (!c.status.isEmpty()) {
            EXPECT_EQ(rig.store->chat()->statusLine(), c.status);
        }
        EXPECT_EQ(rig.misTouches(), c.misTouches);
        EXPECT_FALSE(record.hasPending()) << "the drop lets the held box go";
        if (!c.traced.isEmpty()) {
            EXPECT_TRUE(rig.trace().contains(c.traced));
        }
        EXPECT_TRUE(rig.asks().isEmpty());
    }
}

TEST(PinchBoxIntake, ABoxTheEngineGivesUpIsClearedAsAMisTouch)
{
    PinchRig rig;
    // Recording has to be on for the abandoned box to be kept as a sample, which misTouches counts
    // below.
    rig.store->records()->editSettings([](DeskSettings &s) { s.watchFire = true; });
    CropqMac &record = recording(rig);
    rig.hands(twoHands("OO"), 10);
    // Twelve pinching pictures are enough for a draft. The hands never open afterwards, so nothing
    // is sent.
    for (int i = 1; i <= 12; ++i)
        rig.hands(twoHands("PP"), 10 + i * dt);
    ASSERT_TRUE(rig.store->hands()->draft());
    // One hand leaves; after a third of a second the engine lets the box go without an event.
    double t = 10 + 13 * dt;
    // Thirteen pictures with one hand; the last comes 12/32 = 0.375 s after the first, just past
    // the third of a second the engine waits.
    for (; t < 10 + 13 * dt + 0.4; t += dt)
        rig.hands(twoHands("P-"), t);
    EXPECT_FALSE(rig.store->hands()->draft());
    EXPECT_FALSE(rig.store->hands()->drawHidesBoxes());
    EXPECT_EQ(rig.misTouches(), 1);
    EXPECT_FALSE(record.hasPending()) << "the drop lets the held box go";
    EXPECT_TRUE(rig.store->hands()->boxes().isEmpty());
}

TEST(PinchBoxIntake, CoachingNeverOverwritesOtherTexts)
{
    struct Case {
        const char *name;
        QString before;
        QList<Hand21> hands;
        QString after;
    };
    // A visible hand may replace the idle text or a drawing text, while an empty picture replaces
    // only a drawing text. The network error has to stay readable, so coaching leaves it alone.
    const Case cases[] = {
        {"one pinching hand", QStringLiteral("空闲"), twoHands("P-"), QStringLiteral("画框: 看到1只手，请双手拇指+食指捏合")},
        {"two open hands", QStringLiteral("画框: 画面里还看不到手"), twoHands("OO"),
         QStringLiteral("画框: 看到2只手，请双手拇指+食指捏合")},
        {"no hand after a drawing text", QStringLiteral("画框: 看到1只手，请双手拇指+食指捏合"), {},
         QStringLiteral("画框: 画面里还看不到手")},
        {"no hand after idle", QStringLiteral("空闲"), {}, QStringLiteral("空闲")},
        {"a network error stays", QStringLiteral("网络请求失败。请再试一次。"), twoHands("P-"),
         QStringLiteral("网络请求失败。请再试一次。")},
        {"both hands pinching: no coaching", QStringLiteral("空闲"), twoHands("PP"), QStringLiteral("空闲")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case, so that the text comes from this single picture and not from
        // hands seen before.
        PinchRig rig;
        rig.store->chat()->setStatusLine(c.before);
        rig.hands(c.hands, 10);
        EXPECT_EQ(rig.store->chat()->statusLine(), c.after);
    }
}

TEST(PinchBoxIntake, DrawingSwitchedOffDropsTheDraftAndAimsOnly)
{
    PinchRig rig;
    rig.hands(twoHands("OO"), 10);
    for (int i = 1; i <= 12; ++i)
        rig.hands(twoHands("PP"), 10 + i * dt);
    ASSERT_TRUE(rig.store->hands()->draft());
    EXPECT_EQ(rig.store->chat()->statusLine(), PinchBoxIntake::drawingLine);

    // Switched off in the middle of a drawing, with a draft on show and the boxes hidden, so both
    // have to be undone without a commit.
    rig.store->hands()->setDrawEnabled(false);
    // The effects are looked for after one more picture has gone in with drawing off.
    rig.hands(twoHands("PP"), 10 + 13 * dt);
    EXPECT_FALSE(rig.store->hands()->draft());
    EXPECT_FALSE(rig.store->hands()->drawHidesBoxes());
    EXPECT_EQ(rig.store->chat()->statusLine(), PinchBoxIntake::drawOffLine);
    // The engine starts afresh: pinching on with drawing back on frames nothing at once.
    rig.store->hands()->setDrawEnabled(true);
    // After twelve pinching pictures, leftover engine state would bring the draft straight back;
    // from a fresh start one picture must not.
    rig.hands(twoHands("PP"), 10 + 14 * dt);
    EXPECT_FALSE(rig.store->hands()->draft());
}

TEST(PinchBoxIntake, HandCountTraceAndLaser)
{
    PinchRig rig;
    rig.hands({}, 10);
    rig.hands({}, 10.1);
    EXPECT_TRUE(rig.trace(QStringLiteral("hands ")).isEmpty()) << "a first count of 0 is kept silently";
    const Hand21 pointing = HandScript::hand({0.5, 0.4}, HandScript::Pose{0.8, 1.6, 0.9, 0.9, 0.9});
    // Four pictures with the same count leave a single trace line, because only a change is
    // traced: 1 when the hand appears and 0 when it goes.
    for (int i = 0; i < 4; ++i)
        rig.hands({pointing}, 10.2 + i * dt);
    rig.hands({}, 10.4);
    EXPECT_EQ(rig.trace(QStringLiteral("hands ")), (QStringList{QStringLiteral("hands 1"), QStringLiteral("hands 0")}));
    EXPECT_EQ(rig.store->hands()->handCount(), 0);
    // Once the hand has gone, neither the laser nor its trail may stay on the board.
    EXPECT_FALSE(rig.store->hands()->laser());
    EXPECT_TRUE(rig.store->hands()->laserTrail().isEmpty());
}

TEST(PinchBoxIntake, TheLegacyEnginesHandsDropCommit)
{
    const QPointF a(0.3, 0.3), b(0.5, 0.45);
    struct Case {
        const char *name;
        QList<Hand21> afterLeaving; // the picture shown before the delay runs out
        bool committed;
    };
    const Case cases[] = {
        {"both hands gone: committed", {}, true},
        {"the hands come back pinching: cancelled", legacyHands(a, b), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PinchRig rig;
        useLegacyEngine(rig);
        rig.store->records()->editSettings([](DeskSettings &s) { s.boxAutoSend = false; });
        // Nine pinching pictures arm the engine. Only then does it matter that the hands vanish,
        // so the test makes sure of it before taking them away.
        for (int i = 0; i <= 8; ++i)
            rig.hands(legacyHands(a, b), 10 + i * dt);
        ASSERT_TRUE(rig.store->engine().isArmed());
        // The hands disappear while pinching, without opening to send the box. That schedules a
        // commit but does not carry it out yet.
        rig.hands({}, 10 + 9 * dt);
        EXPECT_TRUE(rig.trace().contains(QStringLiteral("gesture hands-drop schedule")));
        // The scheduled commit waits in the rig's delays until runAll, which leaves room for one
        // more picture to confirm or cancel it.
        ASSERT_EQ(rig.delays.waiting.size(), 1u);
        rig.hands(c.afterLeaving, 10 + 10 * dt);
        rig.delays.runAll();
        EXPECT_EQ(rig.store->hands()->boxes().size(), c.committed ? 1 : 0);
        EXPECT_EQ(rig.trace().contains(QStringLiteral("gesture force-commit hands-drop")), c.committed);
        if (c.committed) {
            // The box runs straight from tip to tip, (0.3, 0.3) to (0.5, 0.45), without the margin
            // that the rule-driven engine adds.
            EXPECT_TRUE(GeometryNear::near(rig.store->hands()->boxes().first().rect, {0.3, 0.3, 0.2, 0.15}, 1e-9));
            EXPECT_FALSE(rig.store->hands()->draft());
            EXPECT_TRUE(rig.trace().contains(QStringLiteral("gesture box staged send=0 via=hands-drop")));
            EXPECT_TRUE(rig.trace().contains(
                QStringLiteral("gesture box preview-space norm=0.300,0.300 0.200x0.150 flipH=0 flipV=0")));
            EXPECT_EQ(rig.stagings().size(), 1);
        }
    }
}

TEST(PinchBoxIntake, AddBoxReplacesTheBoxesAndDropsTheCutOutline)
{
    PinchRig rig;
    HandsState &hands = *rig.store->hands();
    rig.store->link()->setUsingSample(false);
    hands.setBoxes({QuestionBox::make({0.1, 0.1, 0.2, 0.1}, QStringLiteral("auto"), 1)});
    // This outline is worked out from the cut box, so it loses its meaning once addBox has
    // replaced that box.
    hands.setPaperQuad(PaperHints::unionExpanded({QRectF(0.1, 0.1, 0.2, 0.1)}, PaperHints::autoUnionExpand));
    rig.intake->addBox({0.3, 0.3, 0.2, 0.2}, QStringLiteral("mouse"));
    ASSERT_EQ(hands.boxes().size(), 1);
    EXPECT_EQ(hands.boxes().first().label, QStringLiteral("手绘题框"));
    EXPECT_EQ(hands.selected(), hands.boxes().first().id);
    EXPECT_FALSE(hands.paperQuad());

    // A live outline stays.
    PaperQuad live = PaperQuad::axisAligned(0.05);
    // Unlike the first outline this one does not come from the cut boxes, so replacing the boxes
    // must not remove it.
    live.confidence = 0.8;
    hands.setPaperQuad(live);
    rig.intake->addBox({0.3, 0.3, 0.2, 0.2}, QStringLiteral("air"));
    EXPECT_EQ(hands.paperQuad(), live);
}

TEST(PinchBoxIntake, ACommittedBoxReplaysFromItsClip)
{
    // The desk's clip recorder writes a clip around the send; its pictures, fed to a fresh
    // desk as detections, send the same box.
    QRectF first;
    QString clipPath;
    {
        PinchRig rig;
        rig.store->records()->editSettings([](DeskSettings &s) { s.boxAutoSend = false; });
        // Declared outside the loop, because the pictures after the send carry on from the same
        // index and their times have to keep rising.
        int i = 0;
        for (; i < 20; ++i)
            rig.hands(twoHands(frameAndSend(i)), 10 + i * dt);
        ASSERT_EQ(rig.store->hands()->boxes().size(), 1);
        first = rig.store->hands()->boxes().first().rect;
        // Another 41 open pictures, about 1.3 s, give the recorder what follows the send, so that
        // the clip can be completed.
        for (int k = 0; k <= 40; ++k, ++i)
            rig.hands(twoHands("OO"), 10 + i * dt);
        // Searches every folder below the rig's root, hidden files included, so the test need not
        // know where the clip is kept, only how its name ends.
        QDirIterator it(rig.kit.env.root(), {QStringLiteral("*_send.json")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        ASSERT_TRUE(it.hasNext()) << "no clip written";
        clipPath = it.next();
        const QByteArray bytes = Files::readAll(clipPath).bytes;
        ASSERT_FALSE(bytes.isEmpty());
        const QJsonObject clip = Json::parseObject(bytes).value_or(QJsonObject());
        const QJsonArray frames = clip.value("frames").toArray();
        ASSERT_GT(frames.size(), 10);

        // A second rig with an engine and a box list of its own, so the box found at the end can
        // only come from the clip.
        PinchRig replay;
        replay.store->records()->editSettings([](DeskSettings &s) { s.boxAutoSend = false; });
        for (const QJsonValue &f : frames) {
            const QJsonObject frame = f.toObject();
            QList<Hand21> detected;
            for (const QJsonValue &value : frame.value("hands").toArray()) {
                const QJsonArray p = value.toObject().value("p").toArray();
                const QJsonArray c = value.toObject().value("c").toArray();
                QHash<VisionJointName, HandJoint> joints;
                // The index in the clip's arrays is the joint's number in VisionJointName: p holds
                // x and y, and c the third value of HandJoint. Changing the order of that enum
                // would put old clips' points on the wrong joints.
                for (int j = 0; j < VisionJointNames::count; ++j)
                    joints.insert(VisionJointName(j), {p.at(j).toArray().at(0).toDouble(),
                                                       p.at(j).toArray().at(1).toDouble(), c.at(j).toDouble()});
                detected.append(*Hand21::fromJoints(joints, QStringLiteral("unknown")));
            }
            // The clip stores Unix time. Taking off the offset to 2001 and then the replay clock's
            // start gives the seconds that hands() expects.
            const double t = frame.value("t").toDouble() - double(Epoch::unixOf2001)
                - Epoch::secondsSince2001(replay.wall.start);
            replay.hands(detected, t);
        }
        ASSERT_EQ(replay.store->hands()->boxes().size(), 1);
        // A tolerance of 1e-3 leaves room for positions and times that have been through the
        // clip's JSON; directly fed hands are held to 1e-9 above.
        EXPECT_TRUE(GeometryNear::near(replay.store->hands()->boxes().first().rect, first, 1e-3));
        EXPECT_TRUE(replay.trace().contains(QStringLiteral("gesture box staged send=0")));
    }
}

TEST(PinchBoxIntake, TwoRaisedHandsScrollTheOpenDrawer)
{
    struct Case {
        const char *name;
        bool open;
        qint64 steps;
    };
    const Case cases[] = {{"drawer open", true, 1}, {"drawer closed", false, 0}};
    // y grows downwards, so lift is subtracted: twoV(0.1) puts both hands at 0.6 instead of 0.7,
    // which is higher in the picture.
    const auto twoV = [](double lift) {
        return QList<Hand21>{DrawnHand::hand({0.3, 0.7 - lift}, DrawnHand::vSign, QStringLiteral("left")),
                             DrawnHand::hand({0.7, 0.7 - lift}, DrawnHand::vSign, QStringLiteral("right"))};
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PinchRig rig;
        ChatState &chat = *rig.store->chat();
        chat.setChatOpen(c.open);
        // Three pictures at rest over 0.45 s come before the lift, so the movement has a settled
        // height to be measured from.
        for (const double t : {10.0, 10.4, 10.45})
            rig.hands(twoV(0), t);
        rig.hands(twoV(0.1), 10.5);
        EXPECT_EQ(chat.chatGestureScrollToken(), c.steps);
        // The lift of 0.1 arrives as one step of 0.28. With the drawer closed the same hands leave
        // the token and the delta at 0 and trace nothing.
        EXPECT_NEAR(chat.chatGestureScrollDelta(), c.steps ? 0.28 : 0, 1e-9);
        EXPECT_EQ(rig.trace(QStringLiteral("chat gesture scroll")).size(), c.steps);
    }
}

TEST(PinchBoxIntake, TwoQuickCommitsLeaveTheFirstStagedCropStale)
{
    PinchRig rig;
    rig.store->records()->editSettings([](DeskSettings &s) {
        s.boxAutoSend = false;
        s.rotation = 0;
    });
    rig.showLivePicture(PinchPictures::textPage({1280, 720}));
    // The commits fall at about 10.59 s and 12.59 s, far enough apart for the gate to let both
    // through.
    for (const double start : {10.0, 12.0}) {
        for (int i = 0; i < 20; ++i)
            rig.hands(twoHands(frameAndSend(i)), start + i * dt);
    }
    ASSERT_EQ(rig.stagings().size(), 2) << rig.trace().join('\n').toStdString();
    // The phone answers the newer still request; the older one ends at its time limit.
    Q_EMIT rig.store->events().stillArrived(PinchPictures::jpegOf(PinchPictures::textPage({4032, 2268})), false);
    rig.delays.runAll();
    // The first box's crop is finished when the second is already staged, so it is traced as stale
    // and must not take the newer one's place.
    ASSERT_TRUE(runUntil([&] { return rig.trace().contains(QStringLiteral("shot stage stale")); }, patienceMs));
    // Staging comes before its picture is ready, so the test waits for the picture and only then
    // reads which generation it belongs to.
    ASSERT_TRUE(runUntil([&] { return !rig.store->chat()->pendingShot().jpeg.isEmpty(); }, patienceMs));
    EXPECT_EQ(rig.store->chat()->pendingShot().generation, 2);
    EXPECT_TRUE(rig.asks().isEmpty());
}
