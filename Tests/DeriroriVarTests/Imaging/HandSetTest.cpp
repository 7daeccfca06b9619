#include "Support/Printers.h"

#include "Imaging/HandDetector.h"
#include "LabelledDesks.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

// The detector over the labelled desk set, as the gesture engine sees its hands: every hand
// found on its place with its side, sides that hold still on a still hand and differ between
// the two hands of a pair, and nothing found where no hand is.

namespace {

using namespace LabelledDesks;

constexpr double frameStep = 1.0 / 30;

HandDetector::Options options()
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
    QStringList faults;  // scene and frame of each miss, wrong side, flip and false hand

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

// Each scene as a clip of its own, through a detector that has seen nothing before.
void run(const QList<Scene> &scenes, Tally &tally)
{
    for (const Scene &scene : scenes) {
        HandDetector detector(options());
        const QImage picture = scene.draw();
        QList<QString> lastSide(scene.hands.size());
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
                if (hand.chirality() == (right ? u"right" : u"left"))
                    ++tally.rightSide;
                else
                    tally.faults.append(where + QStringLiteral("hand %1 taken for a %2 hand").arg(place).arg(hand.chirality()));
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
            if (scene.hands.size() == 2 && !sides.at(0).isEmpty() && !sides.at(1).isEmpty()) {
                ++tally.pairFrames;
                if (sides.at(0) != sides.at(1))
                    ++tally.pairsApart;
            }
        }
    }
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
