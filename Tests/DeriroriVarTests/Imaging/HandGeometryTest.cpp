/*
 * Checks the arithmetic that carries a hand between a picture, a detector's letterboxed input and
 * a turned square crop, using numbers small enough to work out by hand, so no model is loaded. The
 * tests follow the data: anchors and letterbox first, then decoding and thinning palms, then boxes
 * built from a palm or from joints, and last the choice between a right and a left hand. Detector
 * outputs are hand-made rows of palmValues floats per anchor, and hands are made-up joints and
 * depths. The tests share constants and helpers but no changing state, so their order does not
 * matter.
 */
#include "Support/Printers.h"

#include "Imaging/HandGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace HandGeometry;

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// Compares each axis on its own, so the tolerance is in pixels of whichever space the points are
// in, not a distance between them.
void expectNear(cv::Point2f actual, cv::Point2f expected, float tolerance = 1e-3f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// A detector output where every anchor is sure there is no palm.
std::vector<float> emptyOutput(const Letterbox &letterbox)
{
    // One row of palmValues floats per anchor, so the length depends on the letterbox: 1840 rows
    // for a 256x160 input, 2944 for 256x256. The first float of a row is the score before the
    // sigmoid. Leaving it at zero would mean a score of 0.5, which passes the 0.5 threshold used
    // below, so it is set to -20, a score of about 2e-9.
    std::vector<float> raw(size_t(letterbox.anchorCount()) * palmValues, 0.0f);
    for (int i = 0; i < letterbox.anchorCount(); ++i)
        raw[size_t(i) * palmValues] = -20;
    return raw;
}

}

TEST(HandGeometry, AnchorsFollowTheThreeGrids)
{
    // 32x32 cells of 2, 16x16 of 2 and 8x8 of 6: 2048 + 512 + 384. The anchors of one cell share
    // its centre and lie next to each other, so the index steps by 2 per cell on the first two
    // grids and by 6 on the last.
    EXPECT_EQ(anchors(256, 256).size(), 2944u);
    // A 256x160 input: 32x20x2 + 16x10x2 + 8x5x6.
    EXPECT_EQ(anchors(256, 160).size(), 1840u);
    // 1280x720 shrinks by 0.2 to 256x144, and the height is rounded up to 160, which gives the
    // 1840 anchors counted above. Anchors and letterbox must agree here, or decoding would pair
    // rows with the wrong centres.
    EXPECT_EQ(Letterbox::fit(1280, 720).anchorCount(), 1840);
    struct Case { const char *name; int width, height, index; cv::Point2f centre; };
    // A centre is the cell's column and row plus a half, times the stride: index 2566 is six past
    // 2560, so column 1 of the stride-32 grid, at 1.5 x 32 = 48.
    const Case cases[] = {
        {"first cell of the stride-8 grid", 256, 256, 0, {4, 4}},
        {"its second anchor", 256, 256, 1, {4, 4}},
        {"next cell to the right", 256, 256, 2, {12, 4}},
        {"second row starts after 32 cells", 256, 256, 64, {4, 12}},
        {"last stride-8 anchor", 256, 256, 2047, {252, 252}},
        {"first stride-16 anchor", 256, 256, 2048, {8, 8}},
        {"last stride-16 anchor", 256, 256, 2559, {248, 248}},
        {"first stride-32 anchor", 256, 256, 2560, {16, 16}},
        {"sixth anchor of that cell", 256, 256, 2565, {16, 16}},
        {"seventh is the next cell", 256, 256, 2566, {48, 16}},
        {"last anchor", 256, 256, 2943, {240, 240}},
        {"wide: second row starts after 32 cells", 256, 160, 64, {4, 12}},
        {"wide: last stride-8 anchor", 256, 160, 1279, {252, 156}},
        {"wide: first stride-16 anchor", 256, 160, 1280, {8, 8}},
        {"wide: first stride-32 anchor", 256, 160, 1600, {16, 16}},
        {"wide: last anchor", 256, 160, 1839, {240, 144}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(anchors(c.width, c.height).at(size_t(c.index)), c.centre, 1e-6f);
    }
}

TEST(HandGeometry, LetterboxMarginPadsTheShortSideOnly)
{
    struct Case { const char *name; int width, height, margin, inputWidth, inputHeight; float padX, padY; };
    // The margin is asked for on both sides of the short side before rounding up to 32: 144 + 2 x
    // 32 = 208 becomes 224, and the padding is (224 - 144) / 2 = 40. For 640x480 the sum 192 + 128
    // = 320 is held at 256, which leaves 32 on each side instead of 64.
    const Case cases[] = {
        {"landscape", 1280, 720, 32, 256, 224, 0, 40},
        {"portrait", 720, 1280, 32, 224, 256, 40, 0},
        {"no room left under the long side", 640, 480, 64, 256, 256, 0, 32},
        {"square", 512, 512, 32, 256, 256, 0, 0},
        {"a negative margin is none", 1280, 720, -8, 256, 160, 0, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Letterbox box = Letterbox::fit(c.width, c.height, c.margin);
        EXPECT_EQ(box.width, c.inputWidth);
        EXPECT_EQ(box.height, c.inputHeight);
        EXPECT_NEAR(box.padX, c.padX, 1e-4);
        EXPECT_NEAR(box.padY, c.padY, 1e-4);
        // The padding is where the picture's top-left corner lands in the input, so mapping it
        // back must give the origin whatever the margin.
        expectNear(box.toPicture({box.padX, box.padY}), {0, 0});
    }
}

TEST(HandGeometry, LetterboxFitsThePictureInTheFewestRowsOf32)
{
    struct Case {
        const char *name;
        int width, height;
        int inputWidth, inputHeight;
        float scale, padX, padY;
        cv::Point2f input, picture;
    };
    // The long side becomes 256 and the short side is rounded up to a multiple of 32, with the
    // spare rows split evenly. The thin strip is 10 x 0.256 = 2.56 pixels high, so it still takes
    // 32 rows, padded by (32 - 2.56) / 2 = 14.72, a fraction that must not be rounded away.
    const Case cases[] = {
        {"landscape pads above and below", 1280, 720, 256, 160, 0.2f, 0, 8, {128, 80}, {640, 360}},
        {"landscape top-left corner", 1280, 720, 256, 160, 0.2f, 0, 8, {0, 8}, {0, 0}},
        {"cut down to 960 first", 960, 540, 256, 160, 256 / 960.f, 0, 8, {256, 152}, {960, 540}},
        {"four by three", 640, 480, 256, 192, 0.4f, 0, 0, {128, 96}, {320, 240}},
        {"portrait pads left and right", 720, 1280, 160, 256, 0.2f, 8, 0, {152, 256}, {720, 1280}},
        {"square fills it", 512, 512, 256, 256, 0.5f, 0, 0, {64, 192}, {128, 384}},
        {"a thin strip keeps one row", 1000, 10, 256, 32, 0.256f, 0, 14.72f, {0, 14.72f}, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Letterbox box = Letterbox::fit(c.width, c.height);
        EXPECT_EQ(box.width, c.inputWidth);
        EXPECT_EQ(box.height, c.inputHeight);
        EXPECT_FLOAT_EQ(box.scale, c.scale);
        EXPECT_NEAR(box.padX, c.padX, 1e-3);
        EXPECT_NEAR(box.padY, c.padY, 1e-3);
        expectNear(box.toPicture(c.input), c.picture, 1e-2f);
    }
    // A picture without width falls back to a 256 wide input at scale 1, not the 256/720 its
    // height alone would give.
    const Letterbox none = Letterbox::fit(0, 720);
    EXPECT_EQ(none.width, 256);
    EXPECT_FLOAT_EQ(none.scale, 1);
}

TEST(HandGeometry, DecodesOnePalmRelativeToItsAnchor)
{
    // A 512 x 512 picture: two picture pixels per input pixel.
    const Letterbox letterbox = Letterbox::fit(512, 512);
    // Every other anchor is kept far below the threshold, so the single palm that comes out can be
    // traced to the row filled in here.
    std::vector<float> raw = emptyOutput(letterbox);
    // Anchor 2566 sits at (48, 16) input pixels.
    float *row = raw.data() + 2566 * palmValues;
    row[0] = 2;                 // score 0.881
    row[1] = 16; row[2] = 32;   // centre moved to (64, 48)
    row[3] = 40; row[4] = 20;   // 40 x 20 input pixels
    // Keypoints are offsets from the anchor, not from the moved box centre. The x and y get
    // opposite signs so that swapped axes would show: keypoint 6 is (48 + 6, 16 - 6) = (54, 10) in
    // the input, (108, 20) in the picture.
    for (int k = 0; k < palmKeypoints; ++k) {
        row[5 + 2 * k] = float(k);
        row[6 + 2 * k] = -float(k);
    }
    const auto palms = decodePalms(raw.data(), letterbox, 0.5f);
    ASSERT_EQ(palms.size(), 1u);
    // Box values are centre and size in the row but corner and size in the result: x is (64 - 40 /
    // 2) x 2 = 88 and y is (48 - 20 / 2) x 2 = 76.
    EXPECT_NEAR(palms[0].score, 1 / (1 + std::exp(-2.0f)), 1e-6);
    EXPECT_NEAR(palms[0].box.x, 88, 1e-3);
    EXPECT_NEAR(palms[0].box.y, 76, 1e-3);
    EXPECT_NEAR(palms[0].box.width, 80, 1e-3);
    EXPECT_NEAR(palms[0].box.height, 40, 1e-3);
    expectNear(palms[0].keypoints[0], {96, 32});
    expectNear(palms[0].keypoints[6], {108, 20});

    // The same output row in a 1280x720 frame's 256x160 input: anchor 1600 sits at (16, 16),
    // 8 input pixels below the picture's top.
    const Letterbox wide = Letterbox::fit(1280, 720);
    std::vector<float> wideRaw = emptyOutput(wide);
    // The row has to move, since index 2566 lies beyond this input's 1840 anchors. Its numbers
    // stay the same because they are relative to the anchor.
    std::copy(row, row + palmValues, wideRaw.data() + 1600 * palmValues);
    const auto widePalms = decodePalms(wideRaw.data(), wide, 0.5f);
    ASSERT_EQ(widePalms.size(), 1u);
    // Centre (32, 48) in the input: (160, 200) in the frame, 200 x 100 frame pixels.
    EXPECT_NEAR(widePalms[0].box.x, 60, 1e-3);
    // The vertical padding comes off before scaling: (48 - 8) / 0.2 = 200 for the centre, less
    // half the height of 100. Forgetting the padding would put the box 40 frame pixels too low.
    EXPECT_NEAR(widePalms[0].box.y, 150, 1e-3);
    EXPECT_NEAR(widePalms[0].box.width, 200, 1e-3);
    EXPECT_NEAR(widePalms[0].box.height, 100, 1e-3);
}

TEST(HandGeometry, DecodingSkipsWeakAndBrokenScores)
{
    struct Case { const char *name; float logit; size_t expected; };
    // A logit of 0 is a score of exactly 0.5, so the threshold itself counts as a palm, while
    // -0.01 gives about 0.4975 and is dropped. The huge value catches a sigmoid written as exp(x)
    // / (1 + exp(x)), which would be infinity over infinity.
    const Case cases[] = {
        {"just under the threshold", -0.01f, 0},
        {"at the threshold", 0, 1},
        {"huge logit stays finite", 1e30f, 1},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Letterbox letterbox = Letterbox::fit(256, 256);
        std::vector<float> raw = emptyOutput(letterbox);
        raw[100 * palmValues] = c.logit;
        const auto palms = decodePalms(raw.data(), letterbox, 0.5f);
        // Must stop the case on a wrong count; the loop below would pass without checking anything
        // if the list were empty.
        ASSERT_EQ(palms.size(), c.expected);
        for (const Palm &p : palms)
            EXPECT_TRUE(std::isfinite(p.score));
    }
}

TEST(HandGeometry, OverlappingPalmsKeepTheStrongest)
{
    auto palm = [](float score, cv::Rect2f box) {
        Palm p;
        p.score = score;
        p.box = box;
        return p;
    };
    // The palms go in unsorted and must come out strongest first. The 0.6 palm comes before the
    // 0.9 one that removes it, so going through the list in the order given would keep the wrong
    // palm.
    const auto kept = suppressOverlaps({palm(0.6f, {0, 0, 100, 100}), palm(0.9f, {10, 10, 100, 100}),
                                        palm(0.7f, {300, 0, 100, 100}), palm(0.8f, {60, 60, 100, 100})},
                                       0.3f);
    // 0.6 overlaps 0.9 by IoU 0.68; 0.8 overlaps it by 0.15 and stays.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_FLOAT_EQ(kept[0].score, 0.9f);
    EXPECT_FLOAT_EQ(kept[1].score, 0.8f);
    EXPECT_FLOAT_EQ(kept[2].score, 0.7f);
    // The boxes are apart on both axes, by -10 and -10 if the overlap is not clamped, and their
    // product would be a false area of 100. The empty pair below has a union of 0 and must give 0,
    // not a division by zero.
    EXPECT_FLOAT_EQ(overlap({0, 0, 10, 10}, {20, 20, 10, 10}), 0);
    EXPECT_FLOAT_EQ(overlap({0, 0, 0, 0}, {0, 0, 0, 0}), 0);
}

TEST(HandGeometry, PalmBoxTurnsAndGrowsTowardsTheFingers)
{
    struct Case { const char *name; cv::Point2f wrist, fingers; float rotation; cv::Point2f centre; };
    // Palm box 40 x 60 centred at (200, 200): side 2.6 x 60 = 156, moved 30 px fingerwards.
    const Case cases[] = {
        {"fingers up", {200, 230}, {200, 170}, 0, {200, 170}},
        {"fingers right", {170, 200}, {230, 200}, pi / 2, {230, 200}},
        {"fingers down", {200, 170}, {200, 230}, pi, {200, 230}},
        {"fingers left", {230, 200}, {170, 200}, -pi / 2, {170, 200}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Palm palm;
        palm.box = {180, 170, 40, 60};
        palm.keypoints[0] = c.wrist;
        palm.keypoints[2] = c.fingers;
        const HandBox box = HandBox::fromPalm(palm);
        // The remainder folds the difference into -pi..pi, so a half turn reported as -pi matches
        // the expected pi.
        EXPECT_NEAR(std::remainder(box.rotation - c.rotation, 2 * pi), 0, 1e-5);
        expectNear(box.center, c.centre);
        // Side and shift both come from the longer edge of the palm box, whichever way the fingers
        // point. With the fingers to the right the shift is still 30, half of 60, although the box
        // is 40 wide in that direction.
        EXPECT_FLOAT_EQ(box.side, 156);
    }
}

TEST(HandGeometry, CropMapsBackOntoThePicture)
{
    struct Case { const char *name; HandBox box; cv::Point2f crop, picture; };
    // The crop is 224 pixels square with its centre at (112, 112), so one crop pixel covers side /
    // 224 picture pixels. In the last case that is 2: the corner is (112, 112) from the centre,
    // (224, 224) in the picture, and the half turn makes it (300 - 224, 200 - 224). A result
    // outside the picture is kept, not clamped.
    const Case cases[] = {
        {"upright centre", {{300, 200}, 224, 0}, {112, 112}, {300, 200}},
        {"upright top edge is fingerwards", {{300, 200}, 224, 0}, {112, 0}, {300, 88}},
        {"half scale", {{300, 200}, 112, 0}, {0, 0}, {244, 144}},
        {"turned right: crop top points right", {{300, 200}, 224, pi / 2}, {112, 0}, {412, 200}},
        {"turned right: crop left points up", {{300, 200}, 224, pi / 2}, {0, 112}, {300, 88}},
        {"upside down", {{300, 200}, 448, pi}, {224, 224}, {76, -24}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(apply(c.box.cropToPicture(), c.crop), c.picture, 1e-2f);
        expectNear(apply(c.box.pictureToCrop(), c.picture), c.crop, 1e-2f);
    }
    // Any point survives the round trip at any angle.
    for (float rotation : {-2.5f, -0.3f, 0.7f, 3.0f}) {
        // The odd centre, side and angles have no symmetry that could hide a swapped sign or a
        // transposed matrix.
        const HandBox box{{421, 97}, 133, rotation};
        const cv::Point2f p(17, 201);
        expectNear(apply(box.cropToPicture(), apply(box.pictureToCrop(), p)), p, 1e-2f);
    }
}

TEST(HandGeometry, JointBoxFollowsTheHandsOwnAxis)
{
    // An upright hand 40 wide and 100 tall: wrist at the bottom, middle knuckle above it.
    std::array<cv::Point2f, jointCount> joints;
    for (int j = 0; j < jointCount; ++j)
        joints[size_t(j)] = {180 + float(j % 5) * 10, 150 + float(j) * 5};
    // The loop put the wrist at the top, so it is moved to the bottom, and joint 1 goes up to 150
    // to keep the hand's height at 100. Joint 9 goes straight above the wrist, which makes the
    // axis upright. The box is centred on the joints' extent, and its side is 1.5 times the longer
    // edge.
    joints[0] = {200, 250};
    joints[1] = {190, 150};
    joints[9] = {200, 200};
    const HandBox upright = HandBox::fromJoints(joints);
    EXPECT_NEAR(upright.rotation, 0, 1e-5);
    expectNear(upright.center, {200, 200});
    EXPECT_NEAR(upright.side, 150, 1e-3);

    // The same hand turned a quarter to the right around (0, 0) gets the same box, turned.
    std::array<cv::Point2f, jointCount> turned;
    // With y pointing down, (x, y) to (-y, x) is a clockwise quarter turn: up (0, -1) becomes
    // right (1, 0). The centre (200, 200) therefore moves to (-200, 200).
    for (int j = 0; j < jointCount; ++j)
        turned[size_t(j)] = {-joints[size_t(j)].y, joints[size_t(j)].x};
    const HandBox box = HandBox::fromJoints(turned);
    EXPECT_NEAR(box.rotation, pi / 2, 1e-5);
    expectNear(box.center, {-200, 200});
    EXPECT_NEAR(box.side, 150, 1e-3);
    // A square turned by 45 degrees is as wide as its diagonal, 100 x 1.414, and reaches half of
    // that to the left of its centre.
    const cv::Rect2f bounds = HandBox{{0, 0}, 100, pi / 4}.bounds();
    EXPECT_NEAR(bounds.width, 100 * std::sqrt(2.0f), 1e-3);
    EXPECT_NEAR(bounds.x, -50 * std::sqrt(2.0f), 1e-3);
}

TEST(HandGeometry, ContainmentMeasuresTheSmallerRectangle)
{
    struct Case { const char *name; cv::Rect2f a, b; float expected; };
    // The shared area is divided by the smaller rectangle's area: 20 x 40 of 40 x 40 is 0.5. The
    // first pair gives 1, where intersection over union would give 0.09.
    const Case cases[] = {
        {"small box inside a large one", {0, 0, 100, 100}, {20, 20, 30, 30}, 1},
        {"half of the smaller one shared", {0, 0, 100, 100}, {80, 0, 40, 40}, 0.5f},
        {"apart", {0, 0, 10, 10}, {20, 20, 10, 10}, 0},
        {"empty", {0, 0, 0, 0}, {0, 0, 10, 10}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Checked both ways round, since the answer must not depend on which rectangle is passed
        // first.
        EXPECT_NEAR(containment(c.a, c.b), c.expected, 1e-6);
        EXPECT_NEAR(containment(c.b, c.a), c.expected, 1e-6);
    }
}

namespace {

// A right hand's back, fingers up, in picture pixels around (300, 300): the thumb on the left.
std::array<cv::Point2f, jointCount> rightBack()
{
    // Offsets from the wrist with y downward, in joint order: the wrist, then four joints from
    // base to tip for the thumb and each finger. They are doubled below, so the middle fingertip
    // (-3, -90) lands at (294, 120).
    const float xy[jointCount][2] = {
        {0, 0},      {-17, -8},  {-29, -20}, {-37, -31}, {-43, -41}, {-13, -45}, {-16, -62},
        {-17, -73},  {-18, -83}, {-3, -47},  {-3, -67},  {-3, -79},  {-3, -90},  {7, -45},
        {9, -63},    {10, -74},  {11, -84},  {16, -40},  {20, -53},  {22, -61},  {24, -69},
    };
    std::array<cv::Point2f, jointCount> joints;
    for (int j = 0; j < jointCount; ++j)
        joints[size_t(j)] = {300 + 2 * xy[j][0], 300 + 2 * xy[j][1]};
    return joints;
}

std::array<cv::Point2f, jointCount> mirrored(std::array<cv::Point2f, jointCount> joints)
{
    // Flips about x = 300, the wrist's own column, so the wrist stays put and the turning below
    // still pivots on it.
    for (cv::Point2f &p : joints)
        p.x = 600 - p.x;
    return joints;
}

std::array<cv::Point2f, jointCount> turned(std::array<cv::Point2f, jointCount> joints, float radians)
{
    // A positive angle turns clockwise on the picture, since y points down: a fingertip straight
    // above the wrist goes to its right at pi / 2.
    for (cv::Point2f &p : joints) {
        const cv::Point2f d = p - cv::Point2f(300, 300);
        p = cv::Point2f(300, 300)
            + cv::Point2f(d.x * std::cos(radians) - d.y * std::sin(radians), d.x * std::sin(radians) + d.y * std::cos(radians));
    }
    return joints;
}

// Depths as the joint model gives them: a back keeps its thumb and fingertips near the
// knuckles' depth, a palm reaches them towards the camera (smaller values).
std::array<float, jointCount> depths(float reach)
{
    // Joints other than the tips stay at depth 0, so the reach is measured against knuckles at 0.
    std::array<float, jointCount> z{};
    for (int tip : {4, 8, 12, 16, 20})
        z[size_t(tip)] = reach;
    return z;
}

std::array<float, jointCount> depths(bool palm)
{
    // The float literals pick the overload above. Since there is also one for bool, a plain int or
    // double argument would be ambiguous and not compile.
    return depths(palm ? -17.0f : -5.0f);
}

}

TEST(HandGeometry, SideFollowsTheJointsOrderAndFacing)
{
    struct Case {
        const char *name;
        std::array<cv::Point2f, jointCount> joints;
        float reach; // the depths' facing: -17 a palm, -5 a back
        float plainScore; // the joint model's right-hand scores for the hand and for it
        float mirroredScore; // mirrored, as the model gave them: here often only its lean
        bool right;
    };
    // A right back and a left palm use the very same joints, so their order alone cannot settle
    // the side; the depths must tell them apart. Equal scores for the hand and its mirror image
    // cancel out, which is why the leaning cases must still follow the joints. In the last two
    // cases the scores differ and have to outweigh depths nearer to a back's -5 than to a palm's
    // -17.
    const Case cases[] = {
        {"right back", rightBack(), -5, 0.5f, 0.5f, true},
        {"left back", mirrored(rightBack()), -5, 0.5f, 0.5f, false},
        {"right palm", mirrored(rightBack()), -17, 0.5f, 0.5f, true},
        {"left palm", rightBack(), -17, 0.5f, 0.5f, false},
        {"right back the model leans to call left", rightBack(), -5, 0.1f, 0.1f, true},
        {"left back the model leans to call right", mirrored(rightBack()), -5, 0.9f, 0.9f, false},
        {"right back turned upside down", turned(rightBack(), pi), -5, 0.3f, 0.3f, true},
        {"left palm turned a quarter", turned(rightBack(), pi / 2), -17, 0.3f, 0.4f, false},
        {"left back pointing right", turned(mirrored(rightBack()), -pi / 2), -5, 0.6f, 0.5f, false},
        // A drawn palm whose depths look more like a back's: the model, calling it right
        // plain and left mirrored, sees the palm.
        {"right palm with unsure depths", mirrored(rightBack()), -9, 0.75f, 0.2f, true},
        {"left palm with unsure depths", rightBack(), -9, 0.25f, 0.8f, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const float order = thumbOnLeft(c.joints);
        // The order must be clear for the turned hands too, or a case could pass on the model's
        // scores alone.
        EXPECT_GT(std::abs(order), 0.5f);
        const float model = modelOdds(scoreOdds(c.plainScore), scoreOdds(c.mirroredScore));
        // Above zero means right, below zero left.
        EXPECT_EQ(rightOdds(order, palmOdds(depths(c.reach)), model) > 0, c.right);
    }
    EXPECT_GT(palmOdds(depths(true)), 0);
    EXPECT_LT(palmOdds(depths(false)), 0);
}

TEST(HandGeometry, AHandSeenEdgeOnLeavesTheSideToTheModel)
{
    // Every knuckle on the line from the wrist: no order to read.
    std::array<cv::Point2f, jointCount> joints;
    // Joint j sits 5j pixels straight above the wrist, so nothing lies to either side of the line.
    for (int j = 0; j < jointCount; ++j)
        joints[size_t(j)] = {300, 300 - 5 * float(j)};
    EXPECT_NEAR(thumbOnLeft(joints), 0, 1e-6);
    // The depths are the same in both checks and the two scores merely swap places, so the change
    // of sign can come from the model alone.
    EXPECT_GT(rightOdds(thumbOnLeft(joints), palmOdds(depths(false)), modelOdds(scoreOdds(0.9f), scoreOdds(0.1f))), 0);
    EXPECT_LT(rightOdds(thumbOnLeft(joints), palmOdds(depths(false)), modelOdds(scoreOdds(0.1f), scoreOdds(0.9f))), 0);
    // A model that says the same of the hand and of its mirror image says nothing of its side.
    EXPECT_EQ(modelOdds(scoreOdds(0.9f), scoreOdds(0.9f)), 0);
    // Joints all in one place, and depths that are not numbers, say nothing either.
    std::array<cv::Point2f, jointCount> heap;
    // A hand with no extent has no length to measure the order against, so the result must be
    // exactly 0 and not a division by zero.
    heap.fill({10, 10});
    EXPECT_EQ(thumbOnLeft(heap), 0);
    std::array<float, jointCount> broken{};
    broken.fill(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(palmOdds(broken), 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN that got through would make every comparison with 0 false, and the hand would read as
    // not right whatever the joints say.
    EXPECT_TRUE(std::isfinite(rightOdds(1, 0, modelOdds(scoreOdds(nan), scoreOdds(0.5f)))));
}
