#include "Support/Printers.h"

#include "Imaging/HandDetector.h"
#include "LabelledDesks.h"

#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

// The detector over the labelled desk set, as the gesture engine sees its hands: every hand
// found on its place with its side, sides that hold still on a still hand and differ between
// the two hands of a pair, and nothing found where no hand is.

namespace {

using namespace LabelledDesks;

constexpr double frameStep = 1.0 / 30;

HandDetector::Options setOptions()
{
    HandDetector::Options o;
    o.modelFolder = QStringLiteral(VOZE_HAND_MODELS_DIR);
    o.threads = 2;
    return o;
}

struct Tally {
    int handFrames = 0;  // hands shown, counted once per frame
    int found = 0;       // of those, found on their place
    int rightSide = 0;   // of those, with the side they are
    int flips = 0;       // a found hand's side changing from one frame to the next
    int pairFrames = 0;  // frames of a pair with both hands found
    int pairsApart = 0;  // of those, with different sides
    int emptyFrames = 0; // frames without a hand
    int falseHands = 0;  // hands found where no hand is, or far from any hand shown
    int rightFound = 0;  // found right hands, and of those the ones taken for right hands
    int rightKept = 0;
    int leftFound = 0;
    int leftKept = 0;
    int pairsSwapped = 0; // pair frames with both hands on the other's side
    int longestSwap = 0;  // the most such frames in a row in one clip
    QStringList faults;  // scene and frame of each miss, wrong side, flip and false hand

    void add(const Tally &other)
    {
        handFrames += other.handFrames;
        found += other.found;
        rightSide += other.rightSide;
        flips += other.flips;
        pairFrames += other.pairFrames;
        pairsApart += other.pairsApart;
        emptyFrames += other.emptyFrames;
        falseHands += other.falseHands;
        rightFound += other.rightFound;
        rightKept += other.rightKept;
        leftFound += other.leftFound;
        leftKept += other.leftKept;
        pairsSwapped += other.pairsSwapped;
        longestSwap = std::max(longestSwap, other.longestSwap);
        faults += other.faults;
    }
    // One line of figures: found, side right overall and for right and left hands, pairs.
    [[nodiscard]] QString line() const
    {
        return QStringLiteral("found %1/%2 (%3 %), side %4 % (right hands %5 %, left hands %6 %), flips %7, "
                              "pair frames apart %8/%9, swapped %10 (at most %11 in a row), false hands %12 in %13 frames")
            .arg(found)
            .arg(handFrames)
            .arg(100 * share(found, handFrames), 0, 'f', 1)
            .arg(100 * share(rightSide, found), 0, 'f', 1)
            .arg(100 * share(rightKept, rightFound), 0, 'f', 1)
            .arg(100 * share(leftKept, leftFound), 0, 'f', 1)
            .arg(flips)
            .arg(pairsApart)
            .arg(pairFrames)
            .arg(pairsSwapped)
            .arg(longestSwap)
            .arg(falseHands)
            .arg(emptyFrames);
    }

    [[nodiscard]] double share(int part, int whole) const { return whole > 0 ? double(part) / whole : 1.0; }
    [[nodiscard]] QString report() const
    {
        return QStringLiteral("hands found %1/%2, right side %3/%4 (%5 %), flips %6, pairs apart %7/%8, "
                              "false hands %9 in %10 frames")
            .arg(found)
            .arg(handFrames)
            .arg(rightSide)
            .arg(found)
            .arg(100 * share(rightSide, found), 0, 'f', 1)
            .arg(flips)
            .arg(pairsApart)
            .arg(pairFrames)
            .arg(falseHands)
            .arg(emptyFrames)
            + u'\n' + faults.join(u'\n');
    }
};

// The shown hand whose glyph holds the found hand's middle, if any.
qsizetype placeOf(const Hand21 &hand, const Scene &scene)
{
    double x = 0, y = 0;
    for (const VisionJointName j : VisionJointNames::allCases()) {
        x += hand.stored(j).x * 1280 / VisionJointNames::count;
        y += hand.stored(j).y * 720 / VisionJointNames::count;
    }
    for (qsizetype i = 0; i < scene.hands.size(); ++i) {
        const PlacedHand &shown = scene.hands.at(i);
        if (std::hypot(x - shown.centre.x(), y - shown.centre.y()) < 0.6 * shown.size)
            return i;
    }
    return -1;
}

// A scene as a clip of its own, through a detector that has seen nothing before.
void run(const Scene &scene, Tally &tally)
{
    HandDetector detector(setOptions());
    const QImage picture = scene.draw();
    QList<QString> lastSide(scene.hands.size());
    int swapRun = 0;
    for (int f = 0; f < scene.frames; ++f) {
        QImage frame = cameraFrame(picture, f);
        const cv::Mat rgb(frame.height(), frame.width(), CV_8UC3, frame.bits(), size_t(frame.bytesPerLine()));
        const QList<Hand21> hands = HandDetector::toHands(detector.detect(rgb, f * frameStep), rgb.cols, rgb.rows);
        tally.handFrames += int(scene.hands.size());
        if (scene.hands.isEmpty())
            ++tally.emptyFrames;
        QList<QString> sides(scene.hands.size());
        const QString where = QStringLiteral("%1, frame %2: ").arg(scene.name).arg(f);
        for (const Hand21 &hand : hands) {
            const qsizetype place = placeOf(hand, scene);
            if (place < 0 || !sides.at(place).isEmpty()) {
                ++tally.falseHands;
                tally.faults.append(where + QStringLiteral("a false hand"));
                continue;
            }
            sides[place] = hand.chirality();
            ++tally.found;
            const bool right = scene.hands.at(place).side == Side::Right;
            const bool kept = hand.chirality() == (right ? u"right" : u"left");
            ++(right ? tally.rightFound : tally.leftFound);
            if (kept) {
                ++tally.rightSide;
                ++(right ? tally.rightKept : tally.leftKept);
            } else {
                tally.faults.append(where + QStringLiteral("hand %1 taken for a %2 hand").arg(place).arg(hand.chirality()));
            }
            if (!lastSide.at(place).isEmpty() && lastSide.at(place) != hand.chirality()) {
                ++tally.flips;
                tally.faults.append(where + QStringLiteral("hand %1 turned %2").arg(place).arg(hand.chirality()));
            }
            lastSide[place] = hand.chirality();
        }
        for (qsizetype place = 0; place < sides.size(); ++place) {
            if (sides.at(place).isEmpty())
                tally.faults.append(where + QStringLiteral("hand %1 missed").arg(place));
        }
        bool swapped = false;
        if (scene.hands.size() == 2 && !sides.at(0).isEmpty() && !sides.at(1).isEmpty()) {
            ++tally.pairFrames;
            if (sides.at(0) != sides.at(1))
                ++tally.pairsApart;
            const bool firstRight = scene.hands.at(0).side == Side::Right;
            swapped = sides.at(0) != sides.at(1) && sides.at(0) != (firstRight ? u"right" : u"left");
        }
        swapRun = swapped ? swapRun + 1 : 0;
        tally.pairsSwapped += swapped ? 1 : 0;
        tally.longestSwap = std::max(tally.longestSwap, swapRun);
    }
}

void run(const QList<Scene> &scenes, Tally &tally)
{
    for (const Scene &scene : scenes)
        run(scene, tally);
}

}

TEST(HandSet, HandsAreFoundWithTheirSideAndNothingElseIs)
{
    Tally tally;
    run(singleHands(), tally);
    run(handPairs(), tally);
    run(withoutHands(), tally);
    std::printf("labelled desks: %s\n", qPrintable(tally.report()));

    EXPECT_GE(tally.share(tally.found, tally.handFrames), 0.85) << tally.report().toStdString();
    EXPECT_GE(tally.share(tally.rightSide, tally.found), 0.95) << tally.report().toStdString();
    EXPECT_EQ(tally.flips, 0);
    EXPECT_GT(tally.pairFrames, 0);
    EXPECT_EQ(tally.pairsApart, tally.pairFrames);
    EXPECT_EQ(tally.falseHands, 0);
}

// The broader set, style by style: a style the detector fails on shows in its own figures.
// Hands drawn as bare lines (the outline emoji font, outlines and skeletons) are rarely taken
// for hands by the palm detector at all; what it does find of them must still get its side.
TEST(HandSet, EveryStyleOfHandGetsItsSide)
{
    QMap<QString, Tally> styles;
    const QList<Scene> scenes = Styled::singles() + Styled::pairs() + withoutHands();
    for (const Scene &scene : scenes)
        run(scene, styles[scene.style.isEmpty() ? QStringLiteral("no hand") : scene.style]);
    Tally all;
    for (auto it = styles.cbegin(); it != styles.cend(); ++it) {
        std::printf("%-9s %s\n", qPrintable(it.key()), qPrintable(it.value().line()));
        all.add(it.value());
    }
    std::printf("%-9s %s\n", "all", qPrintable(all.line()));
    // Misses are many where the palm detector does not take a drawing for a hand; the rest tell.
    const QStringList faults = all.faults.filter(QRegularExpression(QStringLiteral("(?<!missed)$")));
    if (!faults.isEmpty())
        std::printf("%s\n", qPrintable(faults.join(u'\n')));

    for (auto it = styles.cbegin(); it != styles.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const Tally &t = it.value();
        EXPECT_GE(t.share(t.rightSide, t.found), 0.95) << t.line().toStdString();
        EXPECT_EQ(t.flips, 0);
        EXPECT_EQ(t.pairsApart, t.pairFrames);
        EXPECT_LE(t.longestSwap, 2);
        EXPECT_EQ(t.falseHands, 0);
    }
    // Hands filled in are found: the colour font's nearly always, drawn ones in skin in three
    // of four frames (the palm detector scores some of them low, and its threshold is low for that).
    struct Filled { const char *style; double found; };
    for (const Filled &f : {Filled{"noto", 0.85}, Filled{"skin", 0.7}}) {
        const Tally &t = styles[QLatin1String(f.style)];
        EXPECT_GE(t.share(t.found, t.handFrames), f.found) << f.style << ": " << t.line().toStdString();
    }
    EXPECT_LE(std::abs(all.share(all.rightKept, all.rightFound) - all.share(all.leftKept, all.leftFound)), 0.03)
        << all.line().toStdString();
    EXPECT_EQ(all.emptyFrames, 2 * int(withoutHands().size()));
}
