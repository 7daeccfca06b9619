#pragma once
#include <opencv2/core/types.hpp>
#include <opencv2/core/matx.hpp>
#include <array>
#include <vector>

// The geometry around the two hand models: the palm detector's anchors and output decoding,
// the square it looks at, and the turned square a hand is cut out of for the joint model.
// Everything is in picture pixels (origin top-left, y downward) unless a name says otherwise.
namespace HandGeometry {

inline constexpr int palmInput = 256;      // the palm detector's long input side (it was trained on 256x256)
inline constexpr int palmGrid = 32;        // its input sides are multiples of its coarsest stride
// The joint model was trained on 224x224 cut-outs and gives its joints (and depths) in that
// square's pixels whatever size it is handed. A 192x192 cut-out costs about 60 % of the time
// and places the joints as well, but its depths say less of which way a drawn hand faces.
inline constexpr int jointInput = 224;     // the cut-out a hand's side is judged in
inline constexpr int quickJointInput = 192; // the cut-out a hand whose side is settled is followed in
inline constexpr int jointSpace = 224;     // the square the joints come back in
inline constexpr int palmValues = 19;      // score, box (4), 7 keypoints (x, y)
inline constexpr int palmKeypoints = 7;
inline constexpr int jointCount = 21;

// Anchor centres in pixels of a palm detector input of that size: strides 8, 16 and 32 with
// 2, 2 and 6 anchors per cell, row by row, each cell's anchors together. The first is (4, 4);
// a 256x256 input has 32x32x2 + 16x16x2 + 8x8x6 = 2944.
[[nodiscard]] std::vector<cv::Point2f> anchors(int width, int height);

// How a picture sits in the palm detector's input: scaled so its long side fills 256 pixels,
// the short side rounded up to a multiple of 32, centred, the rest padded. The detector is
// convolutional, so a 1280x720 frame goes in as 256x160 rather than as a mostly padded square.
// A margin pads the short side by at least that many input pixels on either side: the
// detector was trained on padded squares and finds hands more surely with some of it.
struct Letterbox {
    int width = palmInput;  // the input's size
    int height = palmInput;
    float scale = 1;        // input pixels per picture pixel
    float padX = 0;         // input pixels left of the picture
    float padY = 0;         // input pixels above it
    [[nodiscard]] static Letterbox fit(int width, int height, int margin = 0);
    // A point in input pixels back in picture pixels.
    [[nodiscard]] cv::Point2f toPicture(cv::Point2f input) const;
    [[nodiscard]] int anchorCount() const;
};

struct Palm {
    float score = 0;                                 // 0..1
    cv::Rect2f box;                                  // picture pixels
    std::array<cv::Point2f, palmKeypoints> keypoints{}; // picture pixels; 0 wrist, 2 middle finger base
};

// Palms whose score passes threshold, from the detector's raw [letterbox.anchorCount() x 19] output.
[[nodiscard]] std::vector<Palm> decodePalms(const float *raw, const Letterbox &letterbox, float threshold);
// Strongest first; a palm overlapping a stronger one by more than the given IoU is dropped.
[[nodiscard]] std::vector<Palm> suppressOverlaps(std::vector<Palm> palms, float iou);
[[nodiscard]] float overlap(const cv::Rect2f &a, const cv::Rect2f &b); // intersection over union
// Intersection over the smaller area: 1 when one rectangle lies inside the other.
[[nodiscard]] float containment(const cv::Rect2f &a, const cv::Rect2f &b);

// A turned square around a hand. Rotation 0 means the fingers point up in the picture; a hand
// pointing right has rotation +pi/2. The crop shows the hand fingers-up.
struct HandBox {
    cv::Point2f center;
    float side = 0;
    float rotation = 0; // radians

    // Turned so wrist -> middle finger base points up, the palm keypoints' box scaled 2.6 and
    // moved half its height towards the fingers.
    [[nodiscard]] static HandBox fromPalm(const Palm &palm);
    // Turned so wrist -> middle knuckle points up, around all joints with a margin.
    [[nodiscard]] static HandBox fromJoints(const std::array<cv::Point2f, jointCount> &joints);

    // Crop pixels (0..cropSide) -> picture pixels, and back.
    [[nodiscard]] cv::Matx23f cropToPicture(int cropSide = jointSpace) const;
    [[nodiscard]] cv::Matx23f pictureToCrop(int cropSide = jointSpace) const;
    // The upright rectangle holding the turned square.
    [[nodiscard]] cv::Rect2f bounds() const;
};

// Which hand the joints are, from how they lie rather than from how the hand looks. With the
// fingers up, a thumb on the picture's left is a right hand's back or a left hand's palm: the
// order of thumb, index and little finger around the wrist gives that, the way the hand faces
// the rest. A hand on a desk, seen from above, shows its back; the joint model's depths say
// when it shows its palm instead (the thumb and the fingertips then reach towards the camera).

// +1 when the thumb is on the left with the fingers up, -1 on the right, near 0 for a hand
// seen edge on. Joints in picture pixels, y downward.
[[nodiscard]] float thumbOnLeft(const std::array<cv::Point2f, jointCount> &joints);
// Log-odds that the palm faces the camera, from the joint model's depths (its third value per
// joint, smaller towards the camera, in pixels of its 224-pixel square).
[[nodiscard]] float palmOdds(const std::array<float, jointCount> &depths);
// Log-odds of a right hand from the joints' order and the way the hand faces.
[[nodiscard]] float geometryOdds(float thumbLeft, float palmOdds);
// The joint model's right-hand score as log-odds, kept short of certainty.
[[nodiscard]] float scoreOdds(float score);
// The joint model's say on the side from its look at a hand and at the same hand mirrored:
// half the difference of their scoreOdds, the mirrored one as the model gave it. What both
// looks share is the model's lean rather than the hand (it calls many drawn hands "left"
// whichever way round they are), and cancels out.
[[nodiscard]] float modelOdds(float plainOdds, float mirroredOdds);
// What the model's modelOdds say on a right hand, in log-odds.
[[nodiscard]] float modelSay(float modelOdds);
// Log-odds of a right hand: the geometry and the model's say together.
[[nodiscard]] float rightOdds(float thumbLeft, float palmOdds, float modelOdds);

// Wrist -> middle finger base turned to point up: the rotation of a HandBox.
[[nodiscard]] float uprightRotation(cv::Point2f wrist, cv::Point2f fingers);
[[nodiscard]] cv::Point2f apply(const cv::Matx23f &m, cv::Point2f p);

}
